// LuaBehaviour: module calls by the panel's name (missing ones skipped
// quietly), the release of the panel's bundle, language-bound labels, the
// font refresh on creation, the listener operations forwarded to the UI
// event bridge, and the shared font table as scripts see it.
#include <memory>
#include <string>

#include "support/HostReset.h"
#include "assets/ResourceManager.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/EventTrigger.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "core/Facade.h"
#include "core/AppConst.h"
#include "lua/LuaBehaviour.h"
#include "lua/LuaManager.h"
#include "lua/UIEventManager.h"
#include "lua/Util.h"
#include "lua/bind/Stack.h"
#include "lua/bind/State.h"
#include "ui/LangManager.h"

#include <gtest/gtest.h>

using engine::GameObject;

namespace {

// Gives each test a started Lua host, a UI event bridge and a log capture, with both managers
// registered in the facade. A test usually creates a panel, defines the Lua module of the same
// name, triggers something from C++ or from a script, and then reads the outcome through eval, the
// components or the log. Some tests clear the facade and put back only the Lua manager, to see how
// a panel behaves without the other services.
class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    testsupport::resetHostState();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    managers = GameObject::Create("GameManager");
    host = managers->AddComponent<LuaManager>();
    ASSERT_TRUE(host && host->lua && host->lua->Start());
    AppFacade::Instance().AddManager("LuaManager", host);
    events = managers->AddComponent<UIEventManager>();
    AppFacade::Instance().AddManager("UIEventManager", events);
    // Five steps of the 0.1 clock move time on by about half a second.
    for (int i = 0; i < 5; ++i) engine::Engine::instance().step();  // past the first click interval
    // Start-up messages are dropped, so tests that search the log see only their own.
    log.clear();
  }

  void TearDown() override {
    Facade::ClearManagers();
    // The font table is static and would otherwise carry its entries into the next test.
    FontTable::fonts.clear();
    engine::Engine::instance().reset();
    engine::Log::setStderrEnabled(true);
  }

  void run(const std::string& code) {
    // The log size is taken before the call, so a failure prints only the lines this snippet
    // added, including the Lua error.
    const size_t before = log.texts().size();
    const bool ran = host->lua->DoString(code, "=snippet").has_value();
    std::string errors;
    const auto lines = log.texts();
    for (size_t i = before; i < lines.size(); ++i) errors += lines[i] + "\n";
    ASSERT_TRUE(ran) << code << "\n" << errors;
  }
  // Values are compared as text, so a nil global reads as "nil". A chunk that fails gives
  // "<error>".
  std::string eval(const std::string& expr) {
    auto r = host->lua->DoString("return tostring(" + expr + ")", "=probe");
    return r && !r->empty() && (*r)[0].text() ? *(*r)[0].text() : "<error>";
  }
  // lua_setglobal pops the pushed object, so the Lua stack stays balanced.
  void setGlobal(const char* name, const engine::Object* object) {
    lua::PushObject(host->lua->L(), object);
    lua_setglobal(host->lua->L(), name);
  }
  // The object's name selects the Lua module whose functions are called. The global panel is
  // overwritten each time, so scripts address the newest panel.
  LuaBehaviour* panel(const std::string& name) {
    GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
    LuaBehaviour* b = g->AddComponent<LuaBehaviour>();
    setGlobal("panel", b);
    return b;
  }
  // An object under `parent` with a clickable button.
  engine::UIButton* button(LuaBehaviour* parent, const char* name) {
    GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
    g->transform().SetParent(&parent->transform());
    engine::UIButton* b = g->AddComponent<engine::UIButton>();
    setGlobal(name, g);
    return b;
  }
  // Info lines are allowed. Only warnings and errors count as noise.
  bool loggedProblems() const {
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Warning || l.level == engine::LogLevel::Error) return true;
    return false;
  }

  engine::LogCapture log;
  GameObject* managers = nullptr;
  LuaManager* host = nullptr;
  UIEventManager* events = nullptr;
};

TEST_F(Panel, MomentsCallTheModuleNamedAfterThePanelAndMissingOnesAreSkippedQuietly) {
  // select('#', ...) counts the arguments passed, which tells a call without arguments from one
  // that passes nil. OnClick gives "click/0/nil", and OnClickEvent passes the game object, giving
  // "click/1/ShopPanel". Bare is a module with no functions, and Nobody has no module at all.
  run(R"(ShopPanel = {
           OnClick = function(...) seen = 'click/' .. select('#', ...) .. '/' .. tostring(((...) or {}).name) end,
           Destroy = function(...) seen = 'destroy/' .. select('#', ...) end }
         Bare = {})");
  struct Case {
    const char* panel;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*act)(LuaBehaviour&);
    const char* seen;
  } cases[] = {
      {"ShopPanel", [](LuaBehaviour& b) { b.OnClick(); }, "click/0/nil"},
      {"ShopPanel", [](LuaBehaviour& b) { b.OnClickEvent(&b.gameObject()); }, "click/1/ShopPanel"},
      {"ShopPanel", [](LuaBehaviour& b) { b.Destroy(); }, "destroy/0"},
      {"Bare", [](LuaBehaviour& b) { b.OnClick(); }, "nil"},
      {"Nobody", [](LuaBehaviour& b) { b.OnClick(); }, "nil"},
      {"Nobody", [](LuaBehaviour& b) { b.Destroy(); }, "nil"},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a call that is skipped reads as nil and not as the previous result.
    run("seen = nil");
    LuaBehaviour* b = panel(c.panel);
    // Cleared after the panel exists, so messages from its creation do not count against the call
    // being tested.
    log.clear();
    c.act(*b);
    EXPECT_EQ(eval("seen"), c.seen) << c.panel;
    EXPECT_FALSE(loggedProblems()) << c.panel;
  }
}

TEST_F(Panel, DestroyingThePanelReleasesItsBundleThenCallsOnDestroy) {
  ResourceManager* resources = managers->AddComponent<ResourceManager>();
  AppFacade::Instance().AddManager("ResourceManager", resources);
  auto bundle = std::make_shared<AssetBundleInfo>(nullptr);
  // Starts at 2, so a single release leaves a visible 1 and a second, unwanted release would show
  // as 0.
  bundle->m_ReferencedCount = 2;
  // The key has to be the mapped asset path, not the short name that the panel carries in abName.
  resources->m_LoadedAssetBundles.add(resources->GetRealAssetPath("ui/shop"), bundle);
  run(R"(order = {}
         ShopPanel = {OnDestroy = function() order[#order + 1] = 'shop' end}
         BagPanel = {OnDestroy = function() order[#order + 1] = 'bag' end})");

  LuaBehaviour* shop = panel("ShopPanel");
  shop->abName = "ui/shop";
  engine::DestroyImmediate(&shop->gameObject());
  // DestroyImmediate finishes the release before it returns, so no engine step is needed.
  EXPECT_EQ(bundle->m_ReferencedCount, 1);

  LuaBehaviour* bag = panel("BagPanel");  // no bundle of its own
  engine::DestroyImmediate(&bag->gameObject());
  // With an empty abName there is nothing to release, so the count stays where the first panel
  // left it, yet OnDestroy still runs.
  EXPECT_EQ(bundle->m_ReferencedCount, 1);
  EXPECT_EQ(eval("table.concat(order, ',')"), "shop,bag");
  // The bundle was put in by hand around a null asset, so it is also taken out by hand before the
  // resource manager goes away.
  resources->WaitForUnLoads.clear();
  resources->m_LoadedAssetBundles.clear();

  // Without a bundle manager the panel still says goodbye.
  Facade::ClearManagers();
  // Only the Lua manager comes back. The lookup of the bundle manager now finds nothing, and that
  // must not stop the OnDestroy call.
  AppFacade::Instance().AddManager("LuaManager", host);
  LuaBehaviour* last = panel("BagPanel");
  last->abName = "ui/bag";
  engine::DestroyImmediate(&last->gameObject());
  EXPECT_EQ(eval("table.concat(order, ',')"), "shop,bag,bag");
}

TEST_F(Panel, BindLangTextShowsKnownIdsAndRemembersTheLastOne) {
  // Each line is an id and its text, separated by a bar.
  LangManager::Init(std::vector<std::string>{"title|Shop", "buy|Buy now"});
  LuaBehaviour* b = panel("ShopPanel");
  auto* label = b->gameObject().AddComponent<engine::Text>();
  label->text = "placeholder";

  // An unknown id leaves the label's text alone and records no binding.
  b->BindLangText(label, "missing");
  EXPECT_EQ(label->text, "placeholder");
  EXPECT_TRUE(b->LangTexts.empty());

  b->BindLangText(label, "title");
  b->BindLangText(label, "buy");
  // A null label is ignored and adds no entry, which the size check below confirms.
  b->BindLangText(nullptr, "title");
  EXPECT_EQ(label->text, "Buy now");
  // LangTexts holds one entry per label, so binding the same label to "buy" replaces "title" and
  // does not add a second entry.
  ASSERT_EQ(b->LangTexts.size(), 1u);
  EXPECT_EQ(b->LangTexts.begin()->second, "buy");

  setGlobal("label", label);
  // The same operation from a script, where the label arrives as a Lua value.
  run("panel:BindLangText(label, 'title')");
  EXPECT_EQ(label->text, "Shop");
}

TEST_F(Panel, ANewPanelGetsTheFontsOfTheCurrentLanguage) {
  AppConst::lang = "en";
  FontTable::fonts["en"] = {{"Bold", "en-bold"}, {"Regular", "en-regular"}};
  // Builds the labels without a LuaBehaviour, because the font refresh runs when that component is
  // added and must find them already in place. Returns the root, then the title and body labels.
  auto withLabels = [](const std::string& name) {
    GameObject* root = GameObject::Create(name, engine::TransformKind::Rect);
    GameObject* child = GameObject::Create("Title", engine::TransformKind::Rect);
    child->transform().SetParent(&root->transform());
    child->SetActive(false);  // inactive labels too
    auto* title = child->AddComponent<engine::Text>();
    title->font = "ArialBold";
    title->text = "template text";
    auto* body = root->AddComponent<engine::Text>();
    body->font = "Arial";
    return std::make_pair(root, std::make_pair(title, body));
  };
  auto [root, labels] = withLabels("ShopPanel");
  // Adding the component is what triggers the refresh. "ArialBold" becomes the language's Bold
  // font and "Arial" its Regular one, and the title's template text is blanked.
  ASSERT_NE(root->AddComponent<LuaBehaviour>(), nullptr);
  EXPECT_EQ(labels.first->font, "en-bold");
  EXPECT_EQ(labels.first->text, "");
  EXPECT_EQ(labels.second->font, "en-regular");

  // A language the font set lacks: logged, the labels keep their fonts, the panel still works.
  AppConst::lang = "th";
  auto [other, otherLabels] = withLabels("BagPanel");
  LuaBehaviour* b = other->AddComponent<LuaBehaviour>();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(log.contains("RefreshTextFont"));
  EXPECT_EQ(otherLabels.first->font, "ArialBold");
  // The module is defined only now, after the panel was created, and the click still finds it.
  run("BagPanel = {OnClick = function() clicked = true end}");
  b->OnClick();
  EXPECT_EQ(eval("clicked"), "true");
}

TEST_F(Panel, ListenerOperationsReachTheBridge) {
  LuaBehaviour* b = panel("ShopPanel");
  engine::UIButton* buy = button(b, "buy");
  GameObject* label = GameObject::Create("label");
  setGlobal("label", label);
  auto* trigger = label->AddComponent<engine::EventTrigger>();
  setGlobal("trigger", trigger);
  // The click on label is dropped because label has no button, and the nil callback on buy is
  // dropped too. AddClick2 hands its table to the callback as the first argument, so tbl.name is
  // "Shop". The trigger listener accepts either a game object or the EventTrigger itself.
  run(R"(seen = {}
         local self = {name = 'Shop'}
         function onBuy(tbl, btn) seen[#seen + 1] = tbl.name .. ':' .. btn.gameObject.name end
         panel:AddClick(label, function() seen[#seen + 1] = 'never' end)
         panel:AddClick(buy, nil)
         panel:AddClick2(buy, onBuy, self)
         panel:AddEventTriggerListener(label, EventTriggerType.PointerEnter, function(t, kind) seen[#seen + 1] = 'enter' .. kind end)
         panel:AddEventTriggerListener(trigger, EventTriggerType.PointerExit, function(t, kind) seen[#seen + 1] = 'exit' .. kind end))");
  // Only buy's click is counted here. The trigger listeners are not kept in Behaviours.
  EXPECT_EQ(events->Behaviours.size(), 1u);  // the label has no button
  buy->Click();
  trigger->Fire(engine::EventTriggerType::PointerEnter);
  trigger->Fire(engine::EventTriggerType::PointerExit);
  // The digits are the event kinds passed as the second argument: 0 for PointerEnter and 1 for
  // PointerExit.
  EXPECT_EQ(eval("table.concat(seen, ',')"), "Shop:buy,enter0,exit1");

  // The bare 0 is PointerEnter, so a script may pass the number in place of the named value.
  // ClearClick follows a RemoveClick that has already emptied the set, and must accept that.
  run("panel:RemoveEventTriggerListener(label, 0) panel:RemoveClick(buy) panel:ClearClick()");
  EXPECT_TRUE(events->Behaviours.empty());
  // Fired again after the removal: seen keeps its three entries.
  trigger->Fire(engine::EventTriggerType::PointerEnter);
  EXPECT_EQ(eval("#seen"), "3");
}

TEST_F(Panel, ControlListenersAreForwardedWithTheirArguments) {
  LuaBehaviour* b = panel("ShopPanel");
  engine::UIButton* buy = button(b, "buy");
  setGlobal("buyButton", buy);
  // f is a global so that add, query and remove all pass the same function value. A new closure
  // would be a different listener. Without a function, HasEventListener asks whether the control
  // has any listener at all.
  run(R"(function f() end
         panel:AddEventListener(buyButton, f)
         assert(panel:HasEventListener(buyButton, f))
         assert(panel:HasEventListener(buyButton))
         panel:RemoveEventListener(buyButton, f)
         assert(not panel:HasEventListener(buyButton)))");
  EXPECT_TRUE(events->Behaviours.empty());

  // Without the bridge nothing is registered and queries answer false.
  Facade::ClearManagers();
  AppFacade::Instance().AddManager("LuaManager", host);
  LuaBehaviour* lone = panel("LonePanel");
  run("panel:AddEventListener(buyButton, f) assert(not panel:HasEventListener(buyButton))");
  EXPECT_TRUE(events->Behaviours.empty());
  EXPECT_FALSE(lone->HasEventListener(buy));
}

TEST_F(Panel, ScriptsSeeTheSharedFontTableAndTheFreeSlots) {
  FontTable::fonts["en"] = {{"Bold", "b"}, {"Regular", "r"}};
  panel("ShopPanel");
  EXPECT_EQ(eval("LuaBehaviour.fonts.en.Bold"), "b");
  // Assigning from a script replaces the whole table and does not merge, so "en" is gone and one
  // language is left.
  run("LuaBehaviour.fonts = {ar = {Bold = 'ab', Regular = 'ar'}}");
  ASSERT_EQ(FontTable::fonts.size(), 1u);
  EXPECT_EQ(FontTable::fonts["ar"]["Regular"], "ar");
  // Both names refer to one object, so a change through either is seen through the other.
  EXPECT_EQ(&LuaBehaviour::fonts, &FontTable::fonts);
  run("panel.abName = 'ui/shop' panel.param3 = 7 panel.data = 'x'");
  // The pieces join as "ui/shop", 7, 0 and "x". The 0 is param1, which nothing has set.
  EXPECT_EQ(eval("panel.abName .. panel.param3 .. panel.param1 .. panel.data"), "ui/shop70x");
}

TEST_F(Panel, ACopiedPanelKeepsItsSlotsButNotItsLabelBindings) {
  LangManager::Init(std::vector<std::string>{"title|Shop"});
  LuaBehaviour* b = panel("ShopPanel");
  b->abName = "ui/shop";
  b->param2 = 4;
  // Gives the source panel one binding, so the empty LangTexts on the copy is a real difference.
  b->BindLangText(b->gameObject().AddComponent<engine::Text>(), "title");
  LuaBehaviour* copy = engine::Instantiate(*b);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->abName, "ui/shop");
  EXPECT_EQ(copy->param2, 4);
  // The bindings refer to the source panel's labels, so the copy starts without any, while the
  // source keeps its own.
  EXPECT_TRUE(copy->LangTexts.empty());
  EXPECT_EQ(b->LangTexts.size(), 1u);
}

}  // namespace
