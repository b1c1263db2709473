// The UI's event system: a pointer fed to Input reaches the control drawn
// under it, on an overlay canvas and on one a turned camera draws; what lies
// on top (a later sibling, a canvas sorted higher) catches it unless it is
// no raycast target or a raycast filter lets the point through; a press
// released elsewhere clicks nothing; drags deliver the trigger's sequence,
// and a drop lands on the trigger under the finger.
#include <memory>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/EventTrigger.h"
#include "engine/Input.h"
#include "engine/InputScript.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "loop_fixture.h"
#include "ui_scene.h"

using namespace engine;
using enginetest::makeCanvas;
using enginetest::rectChild;

namespace {

// Lets pointers through on its left half (screen x below `edge`).
class LeftHalfHole final : public Component, public RaycastFilter {
 public:
  float edge = 0;
  bool IsRaycastLocationValid(Vector2 point, const Camera*) const override { return point.x >= edge; }
};

class EventSystemTest : public enginetest::EngineTest {
 public:  // the cases' arrangements reach in
  void SetUp() override {
    EngineTest::SetUp();
    clicks = 0;
    Screen::setSize(1334, 750);
    canvas = makeCanvas("Canvas", 0);
    // A 200 x 80 button 100 units below the centre: pixels 567..767 x 235..315.
    button = rectChild(canvas, "Button", {200, 80}, {0, -100});
    button->AddComponent<Image>();
    ui = button->AddComponent<UIButton>();
    ui->onClick.AddListener([this] { ++clicks; });
    GameObject* label = rectChild(button, "Label", {0, 0}, {0, 0});
    label->rectTransform()->setAnchorMin({0, 0});
    label->rectTransform()->setAnchorMax({1, 1});
    label->AddComponent<Text>();
  }

  // A full-screen image over everything else of `parent`.
  static GameObject* cover(GameObject* parent) {
    GameObject* g = rectChild(parent, "Cover", {0, 0}, {0, 0});
    g->rectTransform()->setAnchorMin({0, 0});
    g->rectTransform()->setAnchorMax({1, 1});
    g->AddComponent<Image>();
    return g;
  }

  // A tap through Input, and the frames it takes.
  void tap(Vector2 at) {
    Input::tap(at);
    step(3);
  }

  GameObject* canvas = nullptr;
  GameObject* button = nullptr;
  UIButton* ui = nullptr;
  int clicks = 0;
};

TEST_F(EventSystemTest, ATapClicksWhatIsDrawnUnderIt) {
  struct Case {
    const char* what;
    std::function<void(EventSystemTest&)> arrange;
    Vector2 at;
    int clicks;
  };
  const Case cases[] = {
      {"the button's centre", [](auto&) {}, {667, 275}, 1},
      {"its corner", [](auto&) {}, {568, 236}, 1},
      {"beside it", [](auto&) {}, {560, 275}, 0},
      {"far away", [](auto&) {}, {10, 10}, 0},
      {"on a phone, a finger", [](auto&) { Application::setPlatform(Platform::Android); }, {667, 275}, 1},
      {"a later sibling on top catches it", [](auto& t) { cover(t.canvas); }, {667, 275}, 0},
      {"unless it is no raycast target",
       [](auto& t) { cover(t.canvas)->template GetComponent<Image>()->raycastTarget = false; }, {667, 275}, 1},
      {"or its filter lets the point through",
       [](auto& t) { cover(t.canvas)->template AddComponent<LeftHalfHole>()->edge = 700; }, {667, 275}, 1},
      {"where the filter holds, it catches",
       [](auto& t) { cover(t.canvas)->template AddComponent<LeftHalfHole>()->edge = 600; }, {667, 275}, 0},
      {"a canvas sorted higher lies on top",
       [](auto& t) { cover(makeCanvas("Popup", 5)); }, {667, 275}, 0},
      {"a canvas sorted lower lies below",
       [](auto& t) { cover(makeCanvas("Backdrop", -5)); }, {667, 275}, 1},
      {"a hidden cover catches nothing", [](auto& t) { cover(t.canvas)->SetActive(false); }, {667, 275}, 1},
      {"a button that is not interactable does not click", [](auto& t) { t.ui->interactable = false; }, {667, 275}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange(*this);
    tap(c.at);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(EventSystemTest, AReleaseAwayFromThePressClicksNothing) {
  Input::pointerDown({667, 275});
  Input::pointerMove({900, 600}, 1);
  Input::pointerUp({900, 600}, 2);
  step(4);
  EXPECT_EQ(clicks, 0);

  // Moving within the button (no drag handler there) still clicks.
  Input::drag({600, 275}, {740, 275}, 4);
  step(7);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, ATapAndAReleaseInOneFrameStillClick) {
  Application::setPlatform(Platform::Android);
  Input::touchBegin(3, {667, 275});
  Input::touchEnd(3, {667, 275});
  step(2);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, TogglesFlipUnderATap) {
  GameObject* box = rectChild(canvas, "Box", {50, 50}, {300, 0});  // pixels 942..992 x 350..400
  box->AddComponent<Image>();
  Toggle* toggle = box->AddComponent<Toggle>();
  std::vector<bool> heard;
  toggle->onValueChanged.AddListener([&](bool on) { heard.push_back(on); });
  tap({967, 375});
  tap({967, 375});
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST_F(EventSystemTest, ATurnedCameraCanvasTakesTapsWhereItShowsItsControls) {
  GameObject* eye = GameObject::Create("GuiCamera");
  eye->transform().setPosition({10, 5, -20});
  eye->transform().setEulerAngles({10, 30, 0});
  Camera* camera = eye->AddComponent<Camera>();
  camera->fieldOfView = 60;
  GameObject* world = GameObject::Create("CameraCanvas", TransformKind::Rect);
  Canvas* c = world->AddComponent<Canvas>();
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->setWorldCamera(camera);
  c->planeDistance = 30;
  c->sortingOrder = 10;  // above the overlay's order, yet an overlay lies above any camera canvas
  c->UpdateLayout();
  GameObject* target = rectChild(world, "Target", {100, 100}, {-300, 200});  // centre at pixel (367, 575)
  target->AddComponent<Image>();
  int hits = 0;
  target->AddComponent<UIButton>()->onClick.AddListener([&] { ++hits; });

  const Vector3 centre = camera->WorldToScreenPoint(target->transform().position());
  EXPECT_NEAR(centre.x, 367, 0.5);
  EXPECT_NEAR(centre.y, 575, 0.5);
  tap({367, 575});
  tap({367, 630});  // 55 pixels up: outside its 100 x 100
  EXPECT_EQ(hits, 1);

  // An overlay over it wins, whatever the sorting orders.
  cover(canvas);
  tap({367, 575});
  EXPECT_EQ(hits, 1);
}

TEST_F(EventSystemTest, DragsDeliverTheTriggersSequenceAndDropOnTheTriggerBelow) {
  auto listen = [](EventTrigger* t, std::vector<int>& order) {
    for (int type = 0; type < kEventTriggerTypeCount; ++type)
      t->AddEntry(static_cast<EventTriggerType>(type))->callback.AddListener([&order, type](const auto&) {
        order.push_back(type);
      });
  };
  GameObject* card = rectChild(canvas, "Card", {100, 100}, {-400, 0});  // pixels 217..317 x 325..425
  card->AddComponent<Image>();
  GameObject* slot = rectChild(canvas, "Slot", {100, 100}, {400, 0});  // pixels 1017..1117
  slot->AddComponent<Image>();
  std::vector<int> cardEvents, slotEvents;
  listen(card->AddComponent<EventTrigger>(), cardEvents);
  listen(slot->AddComponent<EventTrigger>(), slotEvents);
  std::vector<Vector2> deltas;
  card->GetComponent<EventTrigger>()->AddEntry(EventTriggerType::Drag)->callback.AddListener([&](const auto& d) {
    deltas.push_back(static_cast<PointerEventData&>(*d).delta);
  });

  // Within the card (a mouse on the desktop, come there with the press):
  // 12 potential drag, 2 down, 0 enter, 13 begin, 5 drags, 3 up, 4 click,
  // 14 end; the mouse stays over the card.
  Input::drag({230, 375}, {290, 375}, 3);
  step(6);
  EXPECT_EQ(cardEvents, (std::vector<int>{12, 2, 0, 13, 5, 5, 5, 3, 4, 14}));
  EXPECT_EQ(deltas, (std::vector<Vector2>{{20, 0}, {20, 0}, {20, 0}}));
  EXPECT_TRUE(slotEvents.empty());

  // Onto the slot: the first move leaves the card (1 exit) before the drag
  // begins; no click; the slot is entered (0), then hears the drop.
  cardEvents.clear();
  Input::drag({267, 375}, {1067, 375}, 4);
  step(7);
  EXPECT_EQ(cardEvents, (std::vector<int>{12, 2, 1, 13, 5, 5, 5, 5, 3, 14}));
  EXPECT_EQ(slotEvents, (std::vector<int>{0, 6}));

  // A small move stays a press: no drag begins. The mouse comes back from
  // the slot with the press, so it enters the card after the down.
  cardEvents.clear();
  Input::drag({267, 375}, {272, 375}, 1);
  step(4);
  EXPECT_EQ(cardEvents, (std::vector<int>{12, 2, 0, 3, 4}));
  EXPECT_EQ(slotEvents, (std::vector<int>{0, 6, 1}));
}

TEST_F(EventSystemTest, RaycastsListTargetsTopmostFirst) {
  GameObject* top = cover(canvas);
  auto hits = EventSystem::RaycastAll({667, 275});
  ASSERT_EQ(hits.size(), 3u);  // the cover, the label, the button (the canvas draws nothing itself)
  EXPECT_EQ(&hits[0]->gameObject(), top);
  EXPECT_EQ(hits[1]->gameObject().name(), "Label");
  EXPECT_EQ(&hits[2]->gameObject(), button);
  EXPECT_EQ(EventSystem::ObjectAt({5, 5}), top);
}

TEST_F(EventSystemTest, TapsFocusInputFieldsThatTakeTheTyping) {
  // Two fields above the button: pixels 567..767 x 455..495 and 567..767 x 535..575 (y up).
  auto field = [&](const char* name, float y) {
    GameObject* g = rectChild(canvas, name, {200, 40}, {0, y});
    g->AddComponent<Image>();
    return g->AddComponent<InputField>();
  };
  InputField* first = field("First", 100);
  InputField* second = field("Second", 180);
  std::vector<std::string> ended;
  first->onEndEdit.AddListener([&](const std::string& t) { ended.push_back("first:" + t); });
  second->onEndEdit.AddListener([&](const std::string& t) { ended.push_back("second:" + t); });

  auto script = InputScript::Parse("1 tap 667 475\n3 type héllo wörld\n4 press backspace\n"
                                   "6 tap 667 555\n8 type 42\n9 press return\n10 type lost\n");
  ASSERT_TRUE(script.has_value());
  InputScript::Install(std::make_shared<InputScript>(std::move(*script)));
  step(5);
  EXPECT_EQ(first->text(), "héllo wörl") << "typed, then one character taken back";
  EXPECT_TRUE(first->isFocused());
  step(6);
  EXPECT_EQ(first->text(), "héllo wörl");
  EXPECT_EQ(second->text(), "42") << "typing after return reaches no field";
  EXPECT_EQ(ended, (std::vector<std::string>{"first:héllo wörl", "second:42"}));
  EXPECT_EQ(InputField::focusedField(), nullptr);

  // Typing with no field focused, and a tap on the button, change no field.
  Input::typeText("zz");
  Input::tap({667, 275});
  step(3);
  EXPECT_EQ(first->text(), "héllo wörl");
  EXPECT_EQ(clicks, 1);
  InputScript::Install(nullptr);
}

}  // namespace
