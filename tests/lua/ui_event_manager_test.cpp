// The UI event bridge as scripts use it: the shared click debounce, sounds,
// listener lists that change while they are called, hooks made once per
// control, argument positions, trigger functions, and EventTriggerBehaviour.
#include <string>
#include <vector>

#include "engine/EventTrigger.h"
#include "engine/UIButton.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "core/Facade.h"
#include "lua/UIEventManager.h"
#include "core/HostLog.h"
#include "lua/bind/Stack.h"
#include "lua_fixture.h"

using engine::EventTriggerType;
using engine::GameObject;

namespace {

// Notes the sounds of accepted clicks instead of playing them.
class QuietBridge : public UIEventManager {
 public:
  std::vector<std::string> sounds;
  size_t clears() const { return Clears.size(); }

 protected:
  void PlayButtonSound(const std::string& name) override { sounds.push_back(name); }
};

// Gives each test a new bridge, which scripts know as the global `ui`. Scripts report through
// note(), and the C++ side collects the text with seen().
class Bridge : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    Facade::ClearManagers();
    lua::RegisterEngineClasses(*state);
    lua::RegisterEngineUIClasses(*state);
    lua::RegisterUIEvents(*state);
    GameObject* managers = GameObject::Create("GameManager");
    ui = managers->AddComponent<QuietBridge>();
    AppFacade::Instance().AddManager("UIEventManager", ui);
    setGlobal("ui", ui);
    // note() counts its arguments with select('#', ...), so a nil argument is written out and not
    // lost. For example note('f', true, false) adds "f true false" to `seen`. names() joins the
    // entries with "|" and starts a new table.
    run(R"(
      seen = {}
      function note(...) local parts = {} for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
        seen[#seen + 1] = table.concat(parts, ' ') end
      function names() local s = table.concat(seen, '|') seen = {} return s end
    )");
    step(5);  // game time 0.5: past the first click interval
  }

  void TearDown() override {
    Facade::ClearManagers();
    LuaFixture::TearDown();
  }

  void setGlobal(const char* name, const engine::Object* object) {
    lua::PushObject(state->L(), object);
    lua_setglobal(state->L(), name);
  }

  // A control on a new object, known to scripts under `name`.
  template <class T>
  T* control(const char* name) {
    GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
    T* c = g->AddComponent<T>();
    setGlobal(name, c);
    return c;
  }

  // What the scripts noted since the last call, "|"-separated.
  std::string seen() {
    auto r = state->DoString("return names()");
    return r && !r->empty() && (*r)[0].text() ? *(*r)[0].text() : "<none>";
  }

  QuietBridge* ui = nullptr;
};

const std::string kDefault = "common/u_000_001-1";

// One clock serves both buttons. The click on `a` at 0.5 s is accepted, the one on `b` at 0.6 s is
// dropped, sound included, although `b` was not clicked before, and the one at 0.8 s passes.
TEST_F(Bridge, TheClickDebounceIsSharedByAllButtonsAndSkippedWhilePaused) {
  engine::UIButton* a = control<engine::UIButton>("a");
  engine::UIButton* b = control<engine::UIButton>("b");
  run(R"(ui:AddEventListener(a, function() note('a') end)
         ui:AddEventListener(b, function() note('b') end)
         ui:SetButtonSound(b, 'u_click'))");
  a->Click();
  step();  // 0.1 s later
  b->Click();
  EXPECT_EQ(seen(), "a");
  EXPECT_EQ(ui->sounds, std::vector<std::string>{kDefault});
  step(2);  // 0.3 s after the accepted click
  b->Click();
  EXPECT_EQ(seen(), "b");
  EXPECT_EQ(ui->sounds.back(), "common/u_click");

  // Game time stands still at scale 0, so no interval could run out. The bridge lets the clicks
  // through instead, even two in a row on one button.
  engine::Time::setTimeScale(0);
  a->Click();
  a->Click();
  b->Click();
  EXPECT_EQ(seen(), "a|a|b");
  EXPECT_EQ(ui->sounds.size(), 5u);
}

TEST_F(Bridge, ASoundNameMustNotBeEmptyAndARemovedSoundFallsBackToTheDefault) {
  engine::UIButton* b = control<engine::UIButton>("b");
  // The second SetButtonSound is refused with a log line and leaves 'x' in place, as the first
  // click below shows.
  run("ui:AddClick(b.gameObject, function() end) ui:SetButtonSound(b, 'x') ui:SetButtonSound(b, '')");
  EXPECT_TRUE(log.contains("sound must not be empty!"));
  b->Click();
  run("ui:RemoveButtonSound(b)");
  // Moves 0.3 s on; without it the debounce would drop the second click and no sound would be
  // noted.
  step(3);
  b->Click();
  EXPECT_EQ(ui->sounds, (std::vector<std::string>{"common/x", kDefault}));
}

// A list may change while it is being called: later listeners are still reached, and the removed
// function stays valid until the step, because it may be the one running.
TEST_F(Bridge, AListenerRemovingItselfDoesNotStopTheClickAndIsReleasedAtTheEndOfTheFrame) {
  engine::UIButton* b = control<engine::UIButton>("b");
  // `first` is a global so that it can name itself when it asks to be removed. The failing
  // listener stands in front to show that its error does not end the round.
  run(R"(function first() note('first') ui:RemoveEventListener(b, first) end
         ui:AddEventListener(b, function() error('boom') end)
         ui:AddEventListener(b, first)
         ui:AddEventListener(b, function() note('last') end))");
  b->Click();
  EXPECT_EQ(seen(), "first|last");  // the failing listener is logged, the others run
  ASSERT_EQ(ui->clears(), 1u);
  // This copy of the reference outlives the entry in Clears and turns invalid with it, so the
  // release can be checked after the list is empty.
  const lua::LuaRef removed = ui->Clears[0].luaf;
  EXPECT_TRUE(removed.valid());
  step();
  EXPECT_EQ(ui->clears(), 0u);
  EXPECT_FALSE(removed.valid());
  step(3);
  b->Click();
  EXPECT_EQ(seen(), "last");
}

// Adding a known function takes out its old entry and appends a new one, so [f, g] becomes [g, f].
// AddClick with the object and AddEventListener with the control reach the same list.
TEST_F(Bridge, RegisteringAFunctionAgainMovesItToTheEndAndKeepsItWorking) {
  engine::UIButton* b = control<engine::UIButton>("b");
  run(R"(function f() note('f') end
         ui:AddClick(b.gameObject, f)
         ui:AddClick(b.gameObject, function() note('g') end)
         ui:AddEventListener(b, f))");
  ASSERT_EQ(ui->Behaviours.begin()->second.size(), 2u);
  step();  // the replaced entry is released
  b->Click();
  EXPECT_EQ(seen(), "g|f");
  run("assert(ui:HasEventListener(b, f)) assert(ui:HasEventListener(b))");

  // The same reference twice from host code: releasing the old entry must not empty the new one.
  lua::LuaRef h = state->GetFunction("f");
  ui->AddEventListener(b, h);
  ui->AddEventListener(b, h);
  // Does two jobs: the 0.3 s carry the click past the debounce, and the replaced entries are
  // released, which is when a reference shared with the live entry could be lost.
  step(3);
  b->Click();
  EXPECT_EQ(seen(), "g|f");
}

TEST_F(Bridge, RemovingAnUnknownFunctionChangesNothing) {
  engine::UIButton* b = control<engine::UIButton>("b");
  // The second function is a new value, equal to no registered one, so nothing is removed and
  // nothing is queued for release.
  run("ui:AddEventListener(b, function() note('kept') end) ui:RemoveEventListener(b, function() end)");
  EXPECT_EQ(ui->clears(), 0u);
  b->Click();
  EXPECT_EQ(seen(), "kept");
}

// The bridge puts one hook on the control's event however many Lua listeners share it. The count
// goes from 1 to 0 with the last listener, then back to 1 for two listeners; a second hook would
// call both of them twice.
TEST_F(Bridge, ATogglesLastListenerUnhooksItAndANewOneHooksItOnce) {
  engine::Toggle* t = control<engine::Toggle>("t");
  run("function f(c, on) note('f', c == t, on) end ui:AddEventListener(t, f)");
  EXPECT_EQ(t->onValueChanged.listenerCount(), 1u);
  run("ui:RemoveEventListener(t, f) assert(not ui:HasEventListener(t))");
  EXPECT_EQ(t->onValueChanged.listenerCount(), 0u);
  run("ui:AddEventListener(t, f) ui:AddEventListener(t, function(c, on) note('g', on) end)");
  EXPECT_EQ(t->onValueChanged.listenerCount(), 1u);
  // The toggle starts on, so the first click reports false and the second true. Listeners get the
  // control first, then the new value.
  t->Click();
  t->Click();  // value events have no debounce
  EXPECT_EQ(seen(), "f true false|g false|f true true|g true");
  EXPECT_TRUE(ui->sounds.empty());
}

TEST_F(Bridge, ValueControlsReportTheirValues) {
  engine::ScrollRect* s = control<engine::ScrollRect>("s");
  engine::Dropdown* d = control<engine::Dropdown>("d");
  d->AddOptions({"a", "b", "c"});
  // Without a table the arguments are control and value; with one, the table comes first and the
  // others move back one place. The dropdown's value is a zero-based index.
  run(R"(ui:AddEventListener(s, function(c, p) note(c == s, p.x, p.y) end)
         ui:AddEventListener(d, function(tbl, c, i) note(tbl.name, c == d, i) end, {name = 'T'}))");
  s->setNormalizedPosition({0.5f, 0.25f});
  d->Select(2);
  EXPECT_EQ(seen(), "true 0.5 0.25|T true 2");
}

// A control listener gets its table as the first argument, a trigger listener as the fourth, after
// trigger, type and data. Without a table the trigger listener is called with three arguments and
// no trailing nil.
TEST_F(Bridge, TablesComeFirstForControlsAndLastForTriggers) {
  engine::UIButton* b = control<engine::UIButton>("b");
  engine::EventTrigger* t = control<engine::EventTrigger>("t");
  run(R"(local self = {name = 'P'}
         ui:AddClick2(b.gameObject, function(...) note(select('#', ...), (...).name, select(2, ...) == b) end, self)
         ui:AddEventTriggerListenerEx(t, EventTriggerType.PointerClick, function(...)
           local trig, kind, data, tbl = ...
           note(select('#', ...), trig == t, kind, data.clickCount, tbl.name) end, self)
         ui:AddEventTriggerListener(t.gameObject, EventTriggerType.PointerUp, function(...)
           note(select('#', ...), (select(2, ...))) end))");
  b->Click();
  // A tap raises PointerUp (3) before PointerClick (4), so the notes come in that order although
  // the click function was registered first.
  t->Tap();
  EXPECT_EQ(seen(), "2 P true|3 3|4 true 4 1 P");
}

// Presses of both triggers share one clock: `ta` at 0.5 s passes, `tb` at 0.6 s is dropped, `tb`
// at 0.9 s passes. Releases skip the check, even `tb`'s after its dropped press, and even twice in
// a row.
TEST_F(Bridge, PointerDownIsDebouncedAcrossTriggersButPointerUpNever) {
  engine::EventTrigger* a = control<engine::EventTrigger>("ta");
  engine::EventTrigger* b = control<engine::EventTrigger>("tb");
  run(R"(for _, t in ipairs({ta, tb}) do
           ui:AddEventTriggerListener(t, EventTriggerType.PointerDown, function(trig) note('down', trig == ta) end)
           ui:AddEventTriggerListener(t, EventTriggerType.PointerUp, function(trig) note('up', trig == ta) end)
         end)");
  a->Fire(EventTriggerType::PointerDown);
  step();
  b->Fire(EventTriggerType::PointerDown);
  a->Fire(EventTriggerType::PointerUp);
  b->Fire(EventTriggerType::PointerUp);
  b->Fire(EventTriggerType::PointerUp);
  EXPECT_EQ(seen(), "down true|up true|up false|up false");
  step(3);
  b->Fire(EventTriggerType::PointerDown);
  EXPECT_EQ(seen(), "down false");
}

// An input field has one hook, and the Add call that comes first picks its event: AddEventListener
// the end of editing, AddInputListener the change of text. Later calls join the list and follow
// that choice, so `late`'s input listener stays silent during typing.
TEST_F(Bridge, TheFirstRegistrationChoosesTheInputFieldsHook) {
  engine::InputField* late = control<engine::InputField>("late");
  engine::InputField* live = control<engine::InputField>("live");
  run(R"(ui:AddEventListener(late, function(c, text) note('end', text) end)
         ui:AddInputListener(late, function(c, text) note('input', text) end)
         ui:AddInputListener(live, function(c, text) note('key', text) end))");
  late->Type("hi");
  EXPECT_EQ(seen(), "");
  late->EndEdit();
  EXPECT_EQ(seen(), "end hi|input hi");
  live->Type("ok");
  live->EndEdit();
  EXPECT_EQ(seen(), "key o|key ok");
  // With no function given, the call removes both listeners of the field, and the hook goes with
  // them.
  run("ui:RemoveEventListener(late)");
  EXPECT_EQ(late->onEndEdit.listenerCount() + late->onValueChanged.listenerCount(), 0u);
}

TEST_F(Bridge, ObjectsWithoutTheControlRegisterNothing) {
  control<engine::Toggle>("plain");  // no button, no trigger
  run(R"(ui:AddClick(plain.gameObject, function() end)
         ui:AddClick(nil, function() end)
         ui:AddEventTriggerListener(plain.gameObject, 2, function() end)
         ui:AddEventListener(plain, nil)
         ui:RemoveClick(plain.gameObject)
         ui:RemoveEventTriggerListener(plain.gameObject, 2)
         assert(not ui:HasEventListener(nil)))");
  // The maps must not even gain a key with an empty list behind it.
  EXPECT_TRUE(ui->Behaviours.empty());
  EXPECT_TRUE(ui->TriggerHandlers.empty());
}

// A trigger keeps one function per event type, so a second registration replaces the first, where
// a button would call both. The replacement adds its own entry to `triggers`, and the old entry
// stays with its callback emptied.
TEST_F(Bridge, ATriggerFunctionIsReplacedPerTypeAndReleasedAtOnceWhenRemoved) {
  engine::EventTrigger* t = control<engine::EventTrigger>("t");
  run(R"(ui:AddEventTriggerListener(t, EventTriggerType.Drop, function() note('old') end)
         ui:AddEventTriggerListener(t, EventTriggerType.Drop, function() note('new') end))");
  t->Fire(EventTriggerType::Drop);
  EXPECT_EQ(seen(), "new");
  ASSERT_EQ(t->triggers.size(), 2u);
  EXPECT_EQ(t->triggers[0]->callback.listenerCount(), 0u);

  const lua::LuaRef fn = ui->TriggerHandlers.begin()->second.at(EventTriggerType::Drop).luaf;
  run("ui:RemoveEventTriggerListener(t, EventTriggerType.Drop)");
  // No step comes in between: a trigger function is released at once, while control listeners wait
  // in Clears.
  EXPECT_FALSE(fn.valid());
  EXPECT_EQ(t->triggers.size(), 2u);  // the entries stay, empty
  t->Fire(EventTriggerType::Drop);
  EXPECT_EQ(seen(), "");
}

TEST_F(Bridge, RemoveAllListenerUnhooksEveryControlAndTrigger) {
  engine::UIButton* b = control<engine::UIButton>("b");
  engine::Toggle* tg = control<engine::Toggle>("tg");
  engine::EventTrigger* t = control<engine::EventTrigger>("t");
  run(R"(ui:AddEventListener(b, function() note('b') end)
         ui:AddEventListener(tg, function() note('tg') end)
         ui:AddEventTriggerListener(t, 4, function() note('t') end)
         ui:RemoveAllListener())");
  EXPECT_TRUE(ui->Behaviours.empty());
  EXPECT_TRUE(ui->TriggerHandlers.empty());
  // The button's and the toggle's functions wait for their release; the trigger's is not queued
  // here.
  EXPECT_EQ(ui->clears(), 2u);
  EXPECT_EQ(b->onClick.listenerCount() + tg->onValueChanged.listenerCount(), 0u);
  b->Click();
  tg->Click();
  t->Tap();
  EXPECT_EQ(seen(), "");
  step();
  EXPECT_EQ(ui->clears(), 0u);
}

// ---- EventTriggerBehaviour ----

class TriggerBehaviour : public Bridge {};

TEST_F(TriggerBehaviour, ItAddsATriggerAndCallsHandlersWithDataAndItsObject) {
  GameObject* slot = GameObject::Create("Slot", engine::TransformKind::Rect);
  auto* behaviour = slot->AddComponent<EventTriggerBehaviour>();
  engine::EventTrigger* trigger = slot->GetComponent<engine::EventTrigger>();
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(behaviour->trigger.get(), trigger);
  setGlobal("etb", behaviour);
  setGlobal("slot", slot);
  // These handlers get the event data and then the GameObject, unlike the bridge's trigger
  // listeners, which start with trigger and type.
  run(R"(etb:AddEventTriggerHandler(EventTriggerType.BeginDrag, function(...)
           local data, obj = ... note(select('#', ...), data.dragging, obj == slot) end)
         etb:AddEventTriggerHandler(EventTriggerType.PointerDown, function() note('down') end))");
  trigger->Drag({0, 0}, {5, 5});
  EXPECT_EQ(seen(), "down|2 true true");  // a drag presses first
}

TEST_F(TriggerBehaviour, PointerDownLogsTheLastTimeAndIsDebouncedOnItsOwnClock) {
  HostLog::EnableLog = true;
  GameObject* slot = GameObject::Create("Slot");
  slot->AddComponent<engine::EventTrigger>();
  auto* behaviour = slot->AddComponent<EventTriggerBehaviour>();
  setGlobal("etb", behaviour);
  run("etb:AddEventTriggerHandler(2, function() note('down') end)");
  engine::EventTrigger* trigger = behaviour->trigger.get();
  ASSERT_EQ(slot->GetComponents<engine::EventTrigger>().size(), 1u);
  // The bridge's own pointer-down clock does not affect this one.
  ui->lastTriggerTime = engine::Time::time();
  // The behaviour's clock starts at -100, far enough back for this first press at 0.5 s to pass.
  // The press at 0.6 s logs the stored 0.5 and is dropped, so the line is written whether or not
  // the handler runs.
  trigger->Fire(EventTriggerType::PointerDown);
  EXPECT_TRUE(log.contains("lastTriggerTime:-100"));
  step();
  trigger->Fire(EventTriggerType::PointerDown);
  EXPECT_TRUE(log.contains("lastTriggerTime:0.5"));
  EXPECT_EQ(seen(), "down");
}

TEST_F(TriggerBehaviour, ReplacingRemovingAndDestroyingLeaveNoCallbacks) {
  GameObject* slot = GameObject::Create("Slot");
  auto* behaviour = slot->AddComponent<EventTriggerBehaviour>();
  setGlobal("etb", behaviour);
  run(R"(etb:AddEventTriggerHandler(6, function() note('old') end)
         etb:AddEventTriggerHandler(6, function() note('new') end)
         etb:AddEventTriggerHandler(7, function() note('scroll') end))");
  engine::EventTrigger* trigger = behaviour->trigger.get();
  trigger->Fire(EventTriggerType::Drop);
  EXPECT_EQ(seen(), "new");
  const lua::LuaRef scroll = behaviour->TriggerHandlers.at(EventTriggerType::Scroll).luaf;
  run("etb:RemoveEventTriggerHandler(7)");
  EXPECT_FALSE(scroll.valid());
  trigger->Fire(EventTriggerType::Scroll);
  EXPECT_EQ(seen(), "");

  // The trigger stays on the object but loses the entries made for this behaviour, while a plain
  // removal above just released the function. `behaviour` must not be used after this line.
  engine::DestroyImmediate(behaviour);
  EXPECT_TRUE(trigger->triggers.empty());
  trigger->Fire(EventTriggerType::Drop);
  EXPECT_EQ(seen(), "");
}

}  // namespace

// ---- the engine's UI classes as scripts see them ----

namespace {

class UIClasses : public Bridge {};

TEST_F(UIClasses, ScriptsReadAndSetControlValuesAndListenersHearTheChanges) {
  engine::Toggle* t = control<engine::Toggle>("t");
  engine::Slider* sl = control<engine::Slider>("sl");
  engine::Dropdown* d = control<engine::Dropdown>("d");
  [[maybe_unused]] engine::InputField* f = control<engine::InputField>("f");
  [[maybe_unused]] engine::ScrollRect* s = control<engine::ScrollRect>("s");
  auto* label = control<engine::Text>("label");
  // Order matters in two pairs. maxValue goes before value, or 25 would be cut to the earlier
  // maximum and not to 10. characterLimit goes before text, so 'abc' is heard as 'ab'. The second
  // isOn = false changes nothing and calls no listener. Lua counts options from 1, so options[2]
  // is 'b', while the dropdown's value for 'b' is 1.
  run(R"(ui:AddEventListener(t, function(c, on) note('toggle', on) end)
         ui:AddInputListener(f, function(c, text) note('input', text) end)
         ui:AddEventListener(s, function(c, p) note('scroll', p.x, p.y) end)
         t.isOn = false
         t.isOn = false
         sl.maxValue = 10 sl.value = 25
         d:AddOptions({'a', 'b'}) d.value = 1
         f.characterLimit = 2 f.text = 'abc'
         s.normalizedPosition = Vector2.New(0.5, 0)
         label.text = 'hi' label.color = {r = 1, g = 0, b = 0, a = 0.5}
         assert(sl.value == 10 and sl.normalizedValue == 1)
         assert(#d.options == 2 and d.options[2] == 'b')
         assert(t.interactable and not t.isOn and f.text == 'ab'))");
  EXPECT_EQ(seen(), "toggle false|input ab|scroll 0.5 0");
  EXPECT_FALSE(t->isOn());
  EXPECT_EQ(sl->value(), 10);
  EXPECT_EQ(d->value(), 1);
  EXPECT_EQ(label->text, "hi");
  EXPECT_EQ(label->color, engine::Color(1, 0, 0, 0.5f));
}

TEST_F(UIClasses, EventTypesAndEventDataAreNamed) {
  engine::EventTrigger* t = control<engine::EventTrigger>("t");
  run(R"(assert(EventTriggerType.PointerEnter == 0 and EventTriggerType.PointerDown == 2)
         assert(EventTriggerType.InitializePotentialDrag == 12 and EventTriggerType.Cancel == 16)
         ui:AddEventTriggerListener(t, EventTriggerType.Drag, function(trig, kind, data)
           note(data.position.x, data.delta.y, data.dragging, data.button) data:Use() end))");
  // One drag event covers the whole way: position is the end point, so x is 4, and delta is end
  // minus start, so y is 8 - 2 = 6.
  t->Drag({1, 2}, {4, 8});
  EXPECT_EQ(seen(), "4 6 true 0");
}

}  // namespace

namespace {

// Scripts need not remove listeners of a destroyed object: the bridge drops its listener lists,
// trigger functions and button sounds, and keeps the entry of `kept`.
TEST_F(Bridge, ListenersOfDestroyedControlsAreReleasedAfterTheFrame) {
  engine::UIButton* b = control<engine::UIButton>("b");
  engine::EventTrigger* t = control<engine::EventTrigger>("t");
  engine::Toggle* kept = control<engine::Toggle>("kept");
  run(R"(ui:AddEventListener(b, function() end) ui:SetButtonSound(b, 'x')
         ui:AddEventTriggerListener(t, 4, function() end)
         ui:AddEventListener(kept, function() end))");
  const lua::LuaRef click = ui->Behaviours.at(UIEventManager::Control(b))[0].luaf;
  const lua::LuaRef trig = ui->TriggerHandlers.begin()->second.begin()->second.luaf;
  engine::Destroy(&b->gameObject());
  engine::Destroy(&t->gameObject());
  step(2);
  EXPECT_FALSE(click.valid());
  EXPECT_FALSE(trig.valid());
  EXPECT_EQ(ui->Behaviours.size(), 1u);
  EXPECT_TRUE(ui->TriggerHandlers.empty());
  EXPECT_TRUE(ui->buttonSounds.empty());
  EXPECT_TRUE(ui->HasEventListener(kept));
}

}  // namespace
