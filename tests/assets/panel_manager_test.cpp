// The panel manager: one panel per name whatever the spelling of its bundle
// and asset, the "Guanka" lock, closing on every layer, the canvas size it
// publishes, the template loader without behaviour and the layout helpers.
#include <string>
#include <vector>

#include "assets/AssetsFixture.h"
#include "assets/PanelManager.h"
#include "battle/BattleManager.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "core/Facade.h"
#include "core/NotiConst.h"
#include "lua/LuaBehaviour.h"
#include "startup/ScriptBindings.h"
#include "lua/bind/State.h"
#include "assets/SceneUtil.h"

namespace assetstest {
namespace {

using engine::GameObject;
using engine::Transform;

constexpr int kForwardLayer = 8;

// A UI canvas ("Canvas" > "UIRoot" tagged UIRoot, with "mapLayer" beside
// it), a forward layer, the bundles "main" (MainPanel), "guanka"
// (GuankaPanel) and "cells" (Cell), and a Lua state whose function `opened`
// records every object a callback receives.
class PanelManagerTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    engine::Tags::declare("UIRoot");
    engine::LayerMask::define("Forward", kForwardLayer);
    engine::Screen::setSize(1334, 750);

    canvas = GameObject::Create("Canvas", engine::TransformKind::Rect);
    canvasComponent = canvas->AddComponent<engine::Canvas>();
    scaler = canvas->AddComponent<engine::CanvasScaler>();
    scaler->uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1334, 750};
    scaler->matchWidthOrHeight = 1;
    uiRoot = GameObject::Create("UIRoot", engine::TransformKind::Rect);
    uiRoot->setTag("UIRoot");
    uiRoot->transform().SetParent(&canvas->transform(), false);
    mapLayer = GameObject::Create("mapLayer");
    mapLayer->transform().SetParent(&canvas->transform(), false);

    battle = GameObject::Create("Battle");
    forward = GameObject::Create("ForwardLayer");
    forward->transform().SetParent(&battle->transform(), false);
    // The battle manager finds the forward layer by its tag, as in the shipped scene.
    engine::Tags::declare("ForwardRoot");
    forward->setTag("ForwardRoot");

    const std::string offset =
        R"({"name": "%N", "transform": {"position": [10, 20, 30], "euler": [0, 0, 45], "scale": [2, 2, 2]},
            "children": [{"name": "Inner"}]})";
    auto panel = [&](const std::string& name) {
      std::string json = offset;
      json.replace(json.find("%N"), 2, name);
      return templ(name, json);
    };
    storeManifest({{"main.varn3d", {}}, {"guanka.varn3d", {}}, {"cells.varn3d", {}}});
    storeBundle("main.varn3d", {panel("MainPanel")});
    storeBundle("guanka.varn3d", {panel("GuankaPanel")});
    storeBundle("cells.varn3d", {panel("Cell")});
    ASSERT_TRUE(initialize());

    lua = std::make_unique<lua::State>();
    lua->setRoutineHost(resources);
    ASSERT_TRUE(lua->Start());
    lua::RegisterAll(*lua);
    auto made = lua->DoString(R"(
      received = {}
      return function(go, extra) received[#received + 1] = {go = go, extra = extra} end)");
    ASSERT_TRUE(made && made->size() == 1 && made->front().is<lua::LuaRef>());
    opened = *made->front().get<lua::LuaRef>();
  }

  void TearDown() override {
    opened = {};
    lua.reset();
    engine::LayerMask::reset();
    engine::Tags::reset();
    engine::Screen::reset();
    AssetsTest::TearDown();
  }

  PanelManager* addManager() { return host->AddComponent<PanelManager>(); }

  // How many objects the Lua callback has received.
  int receivedCount() {
    auto r = lua->DoString("return #received");
    return r && !r->empty() && r->front().number() ? static_cast<int>(*r->front().number()) : -1;
  }
  // The object of the n-th call (1-based) and its second argument as text.
  GameObject* receivedObject(int n) {
    auto r = lua->DoString("return received[" + std::to_string(n) + "].go");
    if (!r || r->empty()) return nullptr;
    const auto* handle = r->front().get<lua::Value::Object>();
    return handle ? dynamic_cast<GameObject*>(handle->get()) : nullptr;
  }
  std::string receivedExtra(int n) {
    auto r = lua->DoString("local e = received[" + std::to_string(n) + "].extra return e and e.tag or 'none'");
    return r && !r->empty() && r->front().text() ? *r->front().text() : "?";
  }

  static std::vector<GameObject*> childrenNamed(GameObject* parent, const std::string& name) {
    std::vector<GameObject*> out;
    for (Transform* child : parent->transform().children())
      if (child->gameObject().name() == name) out.push_back(&child->gameObject());
    return out;
  }

  bool logged(const std::string& text) const {
    for (const auto& line : capture->lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }

  GameObject* canvas = nullptr;
  engine::Canvas* canvasComponent = nullptr;
  engine::CanvasScaler* scaler = nullptr;
  GameObject* uiRoot = nullptr;
  GameObject* mapLayer = nullptr;
  GameObject* battle = nullptr;
  GameObject* forward = nullptr;
  std::unique_ptr<lua::State> lua;
  lua::LuaRef opened;
};

TEST_F(PanelManagerTest, EitherSpellingOfBundleAndAssetAddressesOnePanel) {
  PanelManager* panels = addManager();
  panels->CreatePanel("Main", "Main", opened);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 1; }));

  auto found = childrenNamed(uiRoot, "MainPanel");
  ASSERT_EQ(found.size(), 1u);
  GameObject* panel = found[0];
  EXPECT_EQ(receivedObject(1), panel);
  auto* behaviour = panel->GetComponent<LuaBehaviour>();
  ASSERT_NE(behaviour, nullptr);
  EXPECT_EQ(behaviour->abName, "main");
  EXPECT_EQ(panel->layer(), engine::LayerMask::NameToLayer("UI"));
  EXPECT_EQ(panel->transform().GetChild(0)->gameObject().layer(), engine::LayerMask::NameToLayer("UI"));
  EXPECT_EQ(panel->transform().localPosition(), engine::Vector3::zero());
  EXPECT_EQ(panel->transform().localScale(), engine::Vector3::one());
  EXPECT_EQ(panel->transform().localRotation(), engine::Quaternion::identity());
  EXPECT_TRUE(logged("CreatePanel::>> MainPanel"));

  // The same panel by the lower-case bundle and the suffixed asset name: nothing new.
  panels->CreatePanel("main", "MainPanel", opened);
  panels->CreatePanel("MAIN", opened);
  step(10);
  EXPECT_EQ(childrenNamed(uiRoot, "MainPanel").size(), 1u);
  EXPECT_EQ(receivedCount(), 1);
}

TEST_F(PanelManagerTest, TwoRequestsBeforeTheLoadAnswersOpenOnePanel) {
  struct Case {
    const char* name;
    bool topLayer;
  };
  const std::vector<Case> cases = {{"ui root", false}, {"forward layer", true}};
  // As at start-up: a closing panel reaches the resource manager by name.
  AppFacade::Instance().AddManager(ManagerName::Resource, resources);
  PanelManager* panels = addManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = receivedCount();
    GameObject* place = c.topLayer ? forward : uiRoot;
    // Both ask before the bundle is there: the second finds no panel yet.
    panels->CreatePanel("Main", "Main", opened, c.topLayer);
    panels->CreatePanel("main", "MainPanel", opened, c.topLayer);
    ASSERT_TRUE(stepUntil([&] { return receivedCount() > before; }));
    step(10);
    auto found = childrenNamed(place, "MainPanel");
    ASSERT_EQ(found.size(), 1u);
    // The one panel goes to the first caller; the later request stops, as
    // one made while the panel is open does.
    EXPECT_EQ(receivedCount(), before + 1);
    EXPECT_EQ(receivedObject(before + 1), found[0]);

    // The dropped request gave its hold on the bundle back: closing the
    // panel leaves the bundle unused.
    auto task = LoadManager::loadTaskDict.at("main.varn3d");
    EXPECT_EQ(task->useCount, 1);
    panels->ClosePanel("Main");
    step();
    EXPECT_EQ(task->useCount, 0);
  }
}

TEST_F(PanelManagerTest, GuankaIsIgnoredWhileAnotherRequestIsInFlight) {
  PanelManager* panels = addManager();
  step();  // the clock leaves 0, so the lock can take hold

  // Another panel in flight locks out "Guanka".
  panels->CreatePanel("main", "Main", opened);
  panels->CreatePanel("guanka", "Guanka", opened);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 1; }));
  step(5);
  EXPECT_EQ(receivedCount(), 1);
  EXPECT_TRUE(childrenNamed(uiRoot, "GuankaPanel").empty());

  // Once that request completed, the same request proceeds (well within 3 s).
  panels->CreatePanel("guanka", "Guanka", opened);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 2; }));
  EXPECT_EQ(childrenNamed(uiRoot, "GuankaPanel").size(), 1u);
}

TEST_F(PanelManagerTest, FailedLoadKeepsTheGuankaLockForThreeSeconds) {
  PanelManager* panels = addManager();
  step();
  // A bundle that is nowhere: the load never answers and the lock stays set.
  panels->CreatePanel("missing", "Guanka", opened);
  step(5);
  EXPECT_GT(panels->lockTime, 0);

  panels->CreatePanel("guanka", "Guanka", opened);
  step(10);
  EXPECT_EQ(receivedCount(), 0);

  step(static_cast<int>(3.0 / delta) + 1);
  panels->CreatePanel("guanka", "Guanka", opened);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 1; }));
  EXPECT_EQ(childrenNamed(uiRoot, "GuankaPanel").size(), 1u);
}

TEST_F(PanelManagerTest, TopLayerPanelOpensOnTheForwardLayerAndClosesWithoutSuffix) {
  PanelManager* panels = addManager();
  panels->CreatePanel("main", "Main", opened, true);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 1; }));
  auto found = childrenNamed(forward, "MainPanel");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(childrenNamed(uiRoot, "MainPanel").empty());
  EXPECT_EQ(found[0]->layer(), kForwardLayer);
  EXPECT_EQ(found[0]->transform().GetChild(0)->gameObject().layer(), kForwardLayer);

  engine::Handle<GameObject> panel(found[0]);
  panels->ClosePanel("Main");
  step();
  EXPECT_FALSE(panel.alive());
}

TEST_F(PanelManagerTest, ClosePanelLooksUnderUiRootThenForwardLayerThenItsParent) {
  struct Case {
    const char* name;
    std::vector<int> places;  // 0 UI root, 1 forward layer, 2 the forward layer's parent
    int closed;               // which of them goes
  };
  const std::vector<Case> cases = {
      {"ui root only", {0}, 0},
      {"forward layer only", {1}, 1},
      {"forward parent only", {2}, 2},
      {"ui root first", {2, 1, 0}, 0},
      {"forward layer before its parent", {2, 1}, 1},
  };
  PanelManager* panels = addManager();
  GameObject* placesOf[] = {uiRoot, forward, battle};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, engine::Handle<GameObject>> made;
    for (int p : c.places) {
      GameObject* g = GameObject::Create("ShopPanel");
      g->transform().SetParent(&placesOf[p]->transform(), false);
      made[p] = engine::Handle<GameObject>(g);
    }
    panels->ClosePanel("Shop");
    step();
    for (const auto& [p, handle] : made) EXPECT_EQ(handle.alive(), p != c.closed) << "place " << p;
    for (const auto& [p, handle] : made) engine::Destroy(handle.get());
    step();
  }
  // Nothing of that name: nothing happens.
  panels->ClosePanel("Nothing");
  step();
}

TEST_F(PanelManagerTest, CanvasSizeFollowsTheScreenAspect) {
  struct Case {
    int width, height;
    float match;  // the scaler's match value afterwards
    float canvasWidth, canvasHeight;
  };
  const std::vector<Case> cases = {
      // narrower than 1334/750: match width
      {1000, 750, 0, 1334, 1334.0f * 750 / 1000},
      {1024, 768, 0, 1334, 1334.0f * 768 / 1024},
      // wider: the scaler keeps matching height
      {2000, 750, 1, 750.0f * 2000 / 750, 750},
      {1334, 750, 1, 1334, 750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    engine::Screen::setSize(c.width, c.height);
    scaler->matchWidthOrHeight = 1;
    canvasComponent->overrideSorting = false;
    canvasComponent->sortingOrder = 0;
    PanelManager* panels = addManager();
    EXPECT_EQ(PanelManager::Instance.get(), panels);
    EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, c.match);
    EXPECT_NEAR(SceneUtil::CanvasWidth, c.canvasWidth, 0.01);
    EXPECT_NEAR(SceneUtil::CanvasHeight, c.canvasHeight, 0.01);
    EXPECT_TRUE(canvasComponent->overrideSorting);
    EXPECT_EQ(canvasComponent->sortingOrder, 2);
    engine::DestroyImmediate(panels);
  }
}

TEST_F(PanelManagerTest, CreatePrefabFromAbPlacesTheCopyAsItIs) {
  PanelManager* panels = addManager();
  auto table = lua->DoString("return {tag = 'row'}");
  ASSERT_TRUE(table && table->front().is<lua::LuaRef>());
  panels->CreatePrefabFromAB("Cell", "cells", opened, *table->front().get<lua::LuaRef>(), false);
  panels->CreatePrefabFromAB("Cell", "cells", opened, {}, true);
  ASSERT_TRUE(stepUntil([&] { return receivedCount() == 2; }));

  auto underUi = childrenNamed(uiRoot, "Cell");
  auto onForward = childrenNamed(forward, "Cell");
  ASSERT_EQ(underUi.size(), 1u);
  ASSERT_EQ(onForward.size(), 1u);
  EXPECT_EQ(receivedObject(1), underUi[0]);
  EXPECT_EQ(receivedExtra(1), "row");
  EXPECT_EQ(receivedExtra(2), "none");
  for (GameObject* g : {underUi[0], onForward[0]}) {
    EXPECT_EQ(g->GetComponent<LuaBehaviour>(), nullptr);
    EXPECT_EQ(g->transform().localPosition(), engine::Vector3(0, 0, 3));
    EXPECT_EQ(g->transform().localScale(), engine::Vector3(2, 2, 2));  // left as instantiated
  }
  EXPECT_EQ(onForward[0]->layer(), kForwardLayer);
  // Only the copy's own layer changes.
  EXPECT_EQ(onForward[0]->transform().GetChild(0)->gameObject().layer(), 0);
}

TEST_F(PanelManagerTest, ClearChildEmptiesUiRootAndMapLayerButNotTheForwardLayer) {
  PanelManager* panels = addManager();
  std::vector<engine::Handle<GameObject>> cleared;
  for (GameObject* parent : {uiRoot, mapLayer}) {
    GameObject* g = GameObject::Create("Something");
    g->transform().SetParent(&parent->transform(), false);
    cleared.emplace_back(g);
  }
  GameObject* kept = GameObject::Create("KeptPanel");
  kept->transform().SetParent(&forward->transform(), false);
  kept->AddComponent<LuaBehaviour>();
  EXPECT_EQ(panels->MapLayer(), &mapLayer->transform());

  panels->ClearChild();
  step();
  for (const auto& h : cleared) EXPECT_FALSE(h.alive());
  EXPECT_EQ(forward->transform().childCount(), 1);
}

TEST_F(PanelManagerTest, ResizeAutoFitsByAspect) {
  struct Case {
    engine::Vector2 size;
    engine::Vector3 scale;
    engine::Vector2 sizeAfter;
  };
  PanelManager* panels = addManager();  // 1334 x 750: canvas 1334 x 750
  const std::vector<Case> cases = {
      // wider than the screen: scaled to the canvas height
      {{3000, 1000}, {0.75f, 0.75f, 1}, {3000, 1000}},
      // narrower: as wide as the canvas, keeping its aspect
      {{1000, 1000}, {1, 1, 1}, {1334, 1334}},
  };
  for (const auto& c : cases) {
    GameObject* g = GameObject::Create("Bg", engine::TransformKind::Rect);
    engine::RectTransform* rect = g->rectTransform();
    rect->setSizeDelta(c.size);
    panels->ResizeAuto(rect);
    EXPECT_EQ(rect->localScale(), c.scale);
    EXPECT_EQ(rect->rect().size(), c.sizeAfter);
  }

  GameObject* g = GameObject::Create("Cover", engine::TransformKind::Rect);
  g->transform().SetParent(&uiRoot->transform(), false);
  engine::RectTransform* rect = g->rectTransform();
  rect->setLocalScale({3, 3, 3});
  panels->ResizeCovered(rect);
  EXPECT_EQ(rect->localScale(), engine::Vector3::one());
  EXPECT_EQ(rect->anchorMin(), engine::Vector2(0, 0));
  EXPECT_EQ(rect->anchorMax(), engine::Vector2(1, 1));
  EXPECT_EQ(rect->offsetMin(), engine::Vector2(0, 0));
  EXPECT_EQ(rect->offsetMax(), engine::Vector2(0, 0));
}

TEST_F(PanelManagerTest, WorldToScreenPointUsesTheGuiCameraOrTheOneAboveTheUiRoot) {
  PanelManager* panels = addManager();
  GameObject* g = GameObject::Create("Marker", engine::TransformKind::Rect);
  g->transform().setPosition({100, 50, 7});

  // No camera at all: zero, and an error line.
  EXPECT_EQ(panels->WorldToScreenPoint(g->rectTransform()), engine::Vector3::zero());

  // The camera on the canvas, orthographic over the screen (half height 375);
  // a world-space canvas stays where it is put, at the origin.
  canvasComponent->renderMode = engine::RenderMode::WorldSpace;
  canvas->transform().setPosition(engine::Vector3::zero());
  canvas->transform().setLocalScale(engine::Vector3::one());
  auto* above = canvas->AddComponent<engine::Camera>();
  above->orthographic = true;
  above->orthographicSize = 375;
  EXPECT_EQ(panels->WorldToScreenPoint(g->rectTransform()), engine::Vector3(767, 425, 0));

  // The GUI camera wins, wherever it is.
  engine::Tags::declare("GuiCamera");
  GameObject* gui = GameObject::Create("GuiCamera");
  gui->setTag("GuiCamera");
  gui->transform().setPosition({100, 0, -10});
  auto* camera = gui->AddComponent<engine::Camera>();
  camera->orthographic = true;
  camera->orthographicSize = 375;
  EXPECT_EQ(panels->WorldToScreenPoint(g->rectTransform()), engine::Vector3(667, 425, 0));
}

}  // namespace
}  // namespace assetstest
