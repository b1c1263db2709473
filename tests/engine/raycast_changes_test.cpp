// The event system keeps the placed raycast targets between raycasts: a
// change made between two raycasts of one frame (a control moved, hidden,
// disabled, reordered, reparented, put under a canvas group, a screen of
// another size, a camera turned or zoomed, a canvas sorted anew) shows in
// the second one, as if the scene were walked afresh.
#include <functional>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/EventSystem.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "loop_fixture.h"
#include "ui_scene.h"

using namespace engine;
using enginetest::makeCanvas;
using enginetest::rectChild;

namespace {

class RaycastChangesTest : public enginetest::EngineTest {
 public:  // the cases' arrangements reach in
  void SetUp() override {
    EngineTest::SetUp();
    Screen::setSize(1334, 750);
    canvas = makeCanvas("Canvas", 0);
    // Two 100 x 100 images side by side: pixels 517..617 and 717..817 x 325..425.
    left = image(canvas, "Left", {-100, 0});
    right = image(canvas, "Right", {100, 0});
    // Over the right one, drawn after it: pixels 767..867.
    over = image(canvas, "Over", {150, 0});
  }

  static GameObject* image(GameObject* parent, const std::string& name, Vector2 at) {
    GameObject* g = GameObject::Create(name, TransformKind::Rect);
    g->transform().SetParent(&parent->transform(), false);
    g->rectTransform()->setSizeDelta({100, 100});
    g->rectTransform()->setAnchoredPosition(at);
    g->AddComponent<Image>();
    return g;
  }

  static std::string at(Vector2 p) {
    GameObject* g = EventSystem::ObjectAt(p);
    return g ? g->name() : "";
  }

  GameObject* canvas = nullptr;
  GameObject* left = nullptr;
  GameObject* right = nullptr;
  GameObject* over = nullptr;
};

TEST_F(RaycastChangesTest, AChangeBetweenTwoRaycastsOfAFrameShowsInTheSecond) {
  struct Case {
    const char* what;
    Vector2 point;
    std::string before, after;
    std::function<void(RaycastChangesTest&)> change;
  };
  const Case cases[] = {
      {"moved away", {567, 375}, "Left", "", [](RaycastChangesTest& t) { t.left->rectTransform()->setAnchoredPosition({-400, 0}); }},
      {"moved there", {267, 375}, "", "Left", [](RaycastChangesTest& t) { t.left->rectTransform()->setAnchoredPosition({-400, 0}); }},
      {"its parent moved", {567, 375}, "Left", "",
       [](RaycastChangesTest& t) { t.canvas->rectTransform()->setLocalPosition({0, 300, 0}); }},
      {"shrunk", {600, 375}, "Left", "", [](RaycastChangesTest& t) { t.left->transform().setLocalScale({0.5f, 0.5f, 1}); }},
      {"turned", {520, 330}, "Left", "",
       [](RaycastChangesTest& t) { t.left->transform().setLocalEulerAngles({0, 0, 45}); }},
      {"deactivated", {567, 375}, "Left", "", [](RaycastChangesTest& t) { t.left->SetActive(false); }},
      {"its image disabled", {567, 375}, "Left", "", [](RaycastChangesTest& t) { t.left->GetComponent<Image>()->setEnabled(false); }},
      {"no raycast target", {567, 375}, "Left", "",
       [](RaycastChangesTest& t) { t.left->GetComponent<Image>()->raycastTarget = false; }},
      {"reordered below", {790, 375}, "Over", "Right", [](RaycastChangesTest& t) { t.over->transform().SetAsFirstSibling(); }},
      {"reordered above", {790, 375}, "Over", "Right", [](RaycastChangesTest& t) { t.right->transform().SetSiblingIndex(5); }},
      {"reparented under the left", {790, 375}, "Over", "Right",
       [](RaycastChangesTest& t) { t.over->transform().SetParent(&t.left->transform(), false); }},
      {"a canvas group that lets points through", {567, 375}, "Left", "",
       [](RaycastChangesTest& t) { t.left->AddComponent<CanvasGroup>()->blocksRaycasts = false; }},
      {"a canvas group told to let points through", {567, 375}, "Left", "",
       [](RaycastChangesTest& t) {
         t.canvas->AddComponent<CanvasGroup>();
         EXPECT_EQ(at({567, 375}), "Left");
         t.canvas->GetComponent<CanvasGroup>()->blocksRaycasts = false;
       }},
      {"the canvas disabled", {567, 375}, "Left", "", [](RaycastChangesTest& t) { t.canvas->GetComponent<Canvas>()->setEnabled(false); }},
      {"a new image on top", {567, 375}, "Left", "Late", [](RaycastChangesTest& t) { image(t.canvas, "Late", {-100, 0}); }},
      {"a nested canvas sorting above", {790, 375}, "Over", "Right",
       [](RaycastChangesTest& t) {
         auto* nested = t.right->AddComponent<Canvas>();
         nested->overrideSorting = true;
         nested->sortingOrder = 1;
       }},
      {"a canvas sorted above", {790, 375}, "Over", "Right",
       [](RaycastChangesTest& t) {
         GameObject* top = makeCanvas("Top", -1);
         t.right->transform().SetParent(&top->transform(), false);
         EXPECT_EQ(at({790, 375}), "Over");
         top->GetComponent<Canvas>()->sortingOrder = 1;
       }},
      // The canvas lays itself out for the new size as each frame does.
      {"a smaller screen", {640, 375}, "", "Right",
       [](RaycastChangesTest& t) {
         Screen::setSize(1134, 750);
         t.canvas->GetComponent<Canvas>()->UpdateLayout();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    step();
    ASSERT_EQ(at(c.point), c.before);
    c.change(*this);
    EXPECT_EQ(at(c.point), c.after);
  }
}

TEST_F(RaycastChangesTest, ACameraCanvasFollowsItsCameraBetweenRaycasts) {
  GameObject* eye = GameObject::Create("GuiCamera");
  Camera* camera = eye->AddComponent<Camera>();
  camera->orthographic = true;
  camera->orthographicSize = 375;
  eye->transform().setPosition({0, 0, -100});
  GameObject* world = makeCanvas("World", 0);
  Canvas* c = world->GetComponent<Canvas>();
  c->renderMode = RenderMode::WorldSpace;
  c->setWorldCamera(camera);
  world->rectTransform()->setPosition({0, 0, 0});
  world->rectTransform()->setSizeDelta({1334, 750});
  canvas->SetActive(false);
  image(world, "Card", {0, 0});  // world -50..50: pixels 617..717 x 325..425
  ASSERT_EQ(at({667, 375}), "Card");
  EXPECT_EQ(at({700, 375}), "Card");
  camera->orthographicSize = 750;  // zoomed out: the card shows half as large
  EXPECT_EQ(at({700, 375}), "");
  EXPECT_EQ(at({690, 375}), "Card");
  eye->transform().setPosition({1000, 0, -100});  // looking elsewhere
  EXPECT_EQ(at({667, 375}), "");
}

// Many controls of all sizes, some turned, some large: the topmost holding
// each point of a lattice is the last of them in the hierarchy whose rect
// transform holds it, before and after they all move.
TEST_F(RaycastChangesTest, TheTopmostIsTheLastControlHoldingThePointAnywhere) {
  std::vector<GameObject*> controls{left, right, over};
  for (int i = 0; i < 60; ++i) {
    GameObject* g = image(canvas, "C" + std::to_string(i), {static_cast<float>((i * 137) % 1200 - 600),
                                                             static_cast<float>((i * 71) % 700 - 350)});
    g->rectTransform()->setSizeDelta({static_cast<float>(10 + (i * 53) % 400), static_cast<float>(8 + (i * 29) % 300)});
    if (i % 7 == 0) g->transform().setLocalEulerAngles({0, 0, static_cast<float>(i * 11)});
    controls.push_back(g);
  }
  auto expected = [&](Vector2 p) -> std::string {
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
      if (RectTransformUtility::RectangleContainsScreenPoint(*(*it)->rectTransform(), p, nullptr)) return (*it)->name();
    return "";
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as made" : "moved");
    int mismatches = 0;
    for (float y = 0.37f; y < 750; y += 11.3f)
      for (float x = 0.61f; x < 1334; x += 13.7f)
        if (at({x, y}) != expected({x, y}) && ++mismatches <= 5) ADD_FAILURE() << "at " << x << ", " << y;
    for (size_t i = 3; i < controls.size(); i += 2)
      controls[i]->rectTransform()->setAnchoredPosition(controls[i]->rectTransform()->anchoredPosition() + Vector2{37, -23});
  }
}

}  // namespace
