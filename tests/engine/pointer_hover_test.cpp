// Pointers enter and leave what they are over: PointerEnter and PointerExit
// reach the object under the pointer and its parents, as it moves from one
// to another only those not shared; a finger lifted leaves everything (in
// the order entered), a mouse stays where it is; an object destroyed while
// entered is skipped.
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/EventTrigger.h"
#include "engine/Input.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "loop_fixture.h"
#include "ui_scene.h"

using namespace engine;
using enginetest::makeCanvas;
using enginetest::rectChild;

namespace {

class PointerHoverTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Screen::setSize(1334, 750);
    GameObject* canvas = GameObject::Create("Canvas", TransformKind::Rect);
    canvas->AddComponent<Canvas>()->UpdateLayout();
    // A row holding two 100 x 100 images: A at pixels 517..617, B at 717..817 (y 325..425).
    row = rectChild(canvas, "Row", {400, 100}, {0, 0});
    a = rectChild(row, "A", {100, 100}, {-100, 0});
    a->AddComponent<Image>();
    b = rectChild(row, "B", {100, 100}, {100, 0});
    b->AddComponent<Image>();
    for (GameObject* g : {row, a, b}) listen(g);
  }

  // "A+" for an enter on A, "A-" for an exit.
  void listen(GameObject* g) {
    auto* trigger = g->AddComponent<EventTrigger>();
    const std::string name = g->name();
    trigger->AddEntry(EventTriggerType::PointerEnter)->callback.AddListener([this, name](const auto&) {
      events.push_back(name + "+");
    });
    trigger->AddEntry(EventTriggerType::PointerExit)->callback.AddListener([this, name](const auto&) {
      events.push_back(name + "-");
    });
  }

  std::vector<std::string> take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }

  // One input of a table: what it does, where, and the events it must give.
  struct Move {
    const char* what;
    void (*input)(Vector2, int);
    Vector2 at;
    std::vector<std::string> events;
  };
  // Each move in turn, a frame each, checking its events.
  template <size_t N>
  void play(const Move (&moves)[N]) {
    for (const Move& m : moves) {
      SCOPED_TRACE(m.what);
      m.input(m.at, 0);
      step();
      EXPECT_EQ(take(), m.events);
    }
  }

  static constexpr Vector2 kOnA{567, 375}, kOnB{767, 375}, kOff{1000, 375};
  GameObject* row = nullptr;
  GameObject* a = nullptr;
  GameObject* b = nullptr;
  std::vector<std::string> events;
};

TEST_F(PointerHoverTest, AFingerEntersWhatItTouchesAndLeavesAllAsItLifts) {
  Application::setPlatform(Platform::Android);
  const Move moves[] = {
      {"down on A: A, then its row", Input::pointerDown, kOnA, {"A+", "Row+"}},
      {"held still", Input::pointerMove, kOnA, {}},
      {"over to B: the row stays entered", Input::pointerMove, kOnB, {"A-", "B+"}},
      // Leaving everything, the objects are left in the order they were entered.
      {"off everything", Input::pointerMove, kOff, {"Row-", "B-"}},
      {"back on A", Input::pointerMove, kOnA, {"A+", "Row+"}},
      {"lifted", Input::pointerUp, kOnA, {"A-", "Row-"}},
  };
  play(moves);
}

TEST_F(PointerHoverTest, AMouseEntersAsItMovesAndStaysOverWhatItReleases) {
  const Move moves[] = {
      {"moved onto A", Input::mouseMove, kOnA, {"A+", "Row+"}},
      {"moved off", Input::mouseMove, kOff, {"A-", "Row-"}},
      {"pressed on B", [](Vector2 p, int f) { Input::mouseDown(0, p, f); }, kOnB, {"B+", "Row+"}},
      {"dragged to A", Input::mouseMove, kOnA, {"B-", "A+"}},
      {"released on A", [](Vector2 p, int f) { Input::mouseUp(0, p, f); }, kOnA, {}},
      {"still there", Input::mouseMove, kOnA, {}},
  };
  play(moves);
}

TEST_F(PointerHoverTest, AnEnteredObjectDestroyedIsSkippedAndTheRestLeftBeforeEnteringAnew) {
  Application::setPlatform(Platform::Android);
  Input::pointerDown(kOnA);
  step();
  ASSERT_EQ(take(), (std::vector<std::string>{"A+", "Row+"}));
  Destroy(a);
  step();
  Input::pointerMove(kOnB);
  step();
  EXPECT_EQ(take(), (std::vector<std::string>{"Row-", "B+", "Row+"}));
  Input::pointerUp(kOnB);
  step();
  EXPECT_EQ(take(), (std::vector<std::string>{"B-", "Row-"}));
}

}  // namespace
