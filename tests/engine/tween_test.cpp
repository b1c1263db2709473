// The tween scheduler: the ease table, timing on scaled and unscaled time,
// delays, callbacks, kills, targets that die and tweens that run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Transform.h"
#include "engine/Tween.h"
#include "loop_fixture.h"

namespace {

using engine::Ease;
using engine::Evaluate;
using engine::TweenPtr;
using engine::TweenScheduler;
using engine::Vector3;

// Checks the ease curves as plain functions and then drives the tween scheduler frame by frame. In
// the scheduler tests moveX starts a linear tween on the fixture's object and watch makes its
// callbacks write to a journal, so after some steps the position and the journal together show
// what ran and in which order. A tween reads its start value when its delay is over, not when it
// is made, and leaves the active count once it completes, is killed or loses its target. The
// scheduler is a single shared instance, so tweens have to be gone before the next test.
TweenScheduler& tweens() { return TweenScheduler::instance(); }

TEST(EaseTable, EveryCodeStartsAtZeroAndEndsAtOne) {
  for (int code = 0; code < engine::kEaseCount; ++code) {
    const Ease e = engine::EaseFromCode(code);
    EXPECT_NEAR(Evaluate(e, 0), 0, 1e-5) << "code " << code;
    EXPECT_NEAR(Evaluate(e, 1), 1, 1e-5) << "code " << code;
  }
}

TEST(EaseTable, CodesFollowTheStandardOrder) {
  EXPECT_EQ(engine::EaseFromCode(1), Ease::Linear);
  EXPECT_EQ(engine::EaseFromCode(6), Ease::OutQuad);
  EXPECT_EQ(engine::EaseFromCode(27), Ease::OutBack);
  EXPECT_EQ(engine::EaseFromCode(35), Ease::InOutFlash);
  // Out of range falls back on the default ease.
  EXPECT_EQ(engine::EaseFromCode(36), engine::kDefaultEase);
  EXPECT_EQ(engine::EaseFromCode(-1), engine::kDefaultEase);
}

struct Point {
  Ease ease;
  float t;
  float expected;
};

TEST(EaseTable, KnownValues) {
  // Unset gives the same value as OutQuad. InExpo at one half is 2^(10 * (0.5 - 1)) = 2^-5 = 1/32,
  // and OutBounce first touches 1 at t = 1 / 2.75, where 7.5625 * t * t = 1. Flash at 1/6 is
  // halfway up its first rise.
  const Point points[] = {
      {Ease::Linear, 0.5f, 0.5f},       {Ease::Linear, 0.25f, 0.25f},    {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.5f, 0.75f},     {Ease::Unset, 0.5f, 0.75f},      {Ease::InCubic, 0.5f, 0.125f},
      {Ease::InQuart, 0.5f, 0.0625f},   {Ease::InQuint, 0.5f, 0.03125f}, {Ease::InSine, 0.5f, 1 - std::sqrt(0.5f)},
      {Ease::OutSine, 0.5f, std::sqrt(0.5f)}, {Ease::InExpo, 0.5f, 1.0f / 32}, {Ease::OutBounce, 1 / 2.75f, 1},
      {Ease::InOutQuad, 0.5f, 0.5f},    {Ease::InOutCubic, 0.5f, 0.5f},  {Ease::InOutSine, 0.5f, 0.5f},
      {Ease::InOutExpo, 0.5f, 0.5f},    {Ease::InOutCirc, 0.5f, 0.5f},   {Ease::InOutBack, 0.5f, 0.5f},
      {Ease::InOutBounce, 0.5f, 0.5f},  {Ease::InOutElastic, 0.5f, 0.5f},
      // Three flashes by default: up, down, up.
      {Ease::Flash, 1.0f / 3, 1},       {Ease::Flash, 2.0f / 3, 0},      {Ease::Flash, 1.0f / 6, 0.5f},
  };
  for (const auto& p : points)
    EXPECT_NEAR(Evaluate(p.ease, p.t), p.expected, 1e-4) << "ease " << static_cast<int>(p.ease) << " at " << p.t;
}

TEST(EaseTable, OutIsTheMirrorOfIn) {
  const std::pair<Ease, Ease> pairs[] = {
      {Ease::InSine, Ease::OutSine},   {Ease::InQuad, Ease::OutQuad},       {Ease::InCubic, Ease::OutCubic},
      {Ease::InQuart, Ease::OutQuart}, {Ease::InQuint, Ease::OutQuint},     {Ease::InExpo, Ease::OutExpo},
      {Ease::InCirc, Ease::OutCirc},   {Ease::InBack, Ease::OutBack},
      {Ease::InBounce, Ease::OutBounce},
  };
  for (const auto& [in, out] : pairs)
    for (int i = 1; i < 10; ++i) {
      const float t = i / 10.0f;
      // An Out curve is its In curve turned by half a turn about the middle. For the quadratic
      // pair at t = 0.3, Out gives 0.51 and In at 0.7 gives 0.49. The ends are left out because
      // the first test covers them.
      EXPECT_NEAR(Evaluate(out, t), 1 - Evaluate(in, 1 - t), 1e-4) << "ease " << static_cast<int>(out) << " at " << t;
    }
}

TEST(EaseTable, BackAndElasticLeaveTheRangeOthersStayInIt) {
  float backMax = 0, backInMin = 0, elasticMax = 0;
  for (int i = 0; i <= 100; ++i) {
    const float t = i / 100.0f;
    backMax = std::max(backMax, Evaluate(Ease::OutBack, t));
    backInMin = std::min(backInMin, Evaluate(Ease::InBack, t));
    elasticMax = std::max(elasticMax, Evaluate(Ease::OutElastic, t));
  }
  EXPECT_NEAR(backMax, 1.0998f, 2e-3);  // the classic 10 % overshoot of s = 1.70158
  // InBack dips as far below 0 as OutBack rises above 1, since the two mirror each other.
  EXPECT_NEAR(backInMin, -0.0998f, 2e-3);
  EXPECT_GT(elasticMax, 1.0f);
  const Ease bounded[] = {Ease::Linear,  Ease::InOutSine, Ease::OutQuad, Ease::InOutQuint, Ease::OutExpo,
                          Ease::InOutCirc, Ease::InBounce, Ease::InOutBounce, Ease::OutFlash, Ease::InOutFlash};
  for (Ease e : bounded)
    for (int i = 0; i <= 100; ++i) {
      const float v = Evaluate(e, i / 100.0f);
      // The small margin on both sides allows for float rounding at the ends of the curves.
      EXPECT_GE(v, -1e-5f) << static_cast<int>(e);
      EXPECT_LE(v, 1 + 1e-5f) << static_cast<int>(e);
    }
}

// A transform to animate and a journal of callbacks; 0.25 s frames keep sums exact.
class Tweening : public enginetest::EngineTest {
 protected:
  // The base set-up runs first, and the object is created afterwards in the engine it has
  // prepared. A test that needs finer frames calls useStep again.
  void SetUp() override {
    EngineTest::SetUp();
    useStep(0.25);
    object = engine::GameObject::Create("mover");
    mover = &object->transform();
  }

  // Duration is in seconds and a frame is 0.25 s, so moving to 8 in 1 s takes four frames of 2
  // units each. The linear ease replaces the default one so that the midpoints are easy to work
  // out.
  TweenPtr moveX(float to, float duration, const std::string& label = "m") {
    // The closures hold a handle, not the raw pointer, because some tests destroy the object while
    // the tween still exists. Once it is gone, the getter returns 0 and the setter does nothing.
    engine::Handle<engine::Transform> h(mover);
    auto t = tweens().To(
        mover, std::function<float()>([h] { return h ? h->localPosition().x : 0.0f; }),
        std::function<void(float)>([h](float x) {
          if (h) h->setLocalPosition({x, h->localPosition().y, h->localPosition().z});
        }),
        to, duration);
    t->SetEase(Ease::Linear);
    watch(*t, label);
    return t;
  }

  // The label is captured by value, since the callbacks run long after this call has returned.
  // They also hold the fixture through this, so they must not run once it is gone.
  void watch(engine::Tween& t, const std::string& label) {
    t.OnStart([this, label] { journal.add(label + ".start"); })
        .OnUpdate([this, label] { journal.add(label + ".update"); })
        .OnComplete([this, label] { journal.add(label + ".complete"); });
  }

  float x() const { return mover->localPosition().x; }
  size_t count(const std::string& line) { return std::count(journal.lines.begin(), journal.lines.end(), line); }

  engine::GameObject* object = nullptr;
  engine::Transform* mover = nullptr;
};

TEST_F(Tweening, LinearRunsEvenlyAndCallsBackInOrder) {
  moveX(8, 1);
  step(2);
  EXPECT_FLOAT_EQ(x(), 4);
  step(2);
  EXPECT_FLOAT_EQ(x(), 8);
  // Start comes in the same frame as the first update, and the frame that ends the tween still
  // calls update before complete, which makes four updates for four frames.
  const std::vector<std::string> expected = {"m.start", "m.update", "m.update", "m.update", "m.update", "m.complete"};
  EXPECT_EQ(journal.take(), expected);
  EXPECT_EQ(tweens().ActiveCount(), 0u);
  step(2);
  EXPECT_TRUE(journal.take().empty());
  EXPECT_FLOAT_EQ(x(), 8);
}

TEST_F(Tweening, OutBackOvershootsThenSettlesOnTheEnd) {
  useStep(0.05);
  auto t = moveX(100, 1);
  t->SetEase(27);
  float highest = 0;
  // The limit of 30 frames is 1.5 s for a 1 s tween, so one that never ends fails the check below
  // instead of hanging the loop.
  for (int i = 0; i < 30 && t->IsActive(); ++i) {
    step();
    highest = std::max(highest, x());
  }
  EXPECT_FALSE(t->IsActive());
  EXPECT_GT(highest, 105);
  // Steps of 0.05 do not add up exactly to 1, so the tween has to land on its end value rather
  // than on wherever the last sum falls.
  EXPECT_FLOAT_EQ(x(), 100);
}

TEST_F(Tweening, UnscaledRunsWhileTimeScaleIsZeroScaledWaits) {
  engine::Time::setTimeScale(0);
  auto real = moveX(8, 1, "real");
  // true puts this tween on unscaled time, so it goes on while the time scale is 0.
  real->SetUpdate(true);
  float scaledValue = 3;
  auto scaled = tweens().To(
      nullptr, std::function<float()>([&] { return scaledValue; }), std::function<void(float)>([&](float v) { scaledValue = v; }),
      10.0f, 1);
  // Three frames are 0.75 s of the 1 s duration; the fourth ends the unscaled tween, while the
  // scaled one has not moved from 3.
  step(3);
  EXPECT_TRUE(real->IsActive());
  step(1);
  EXPECT_FALSE(real->IsActive());
  EXPECT_FLOAT_EQ(x(), 8);
  EXPECT_EQ(count("real.complete"), 1u);
  EXPECT_TRUE(scaled->IsActive());
  EXPECT_FLOAT_EQ(scaledValue, 3);
  engine::Time::setTimeScale(1);
  // With the time scale back at 1 the waiting tween needs its full four frames, as none of the
  // frozen time was counted.
  step(4);
  EXPECT_FLOAT_EQ(scaledValue, 10);
}

TEST_F(Tweening, DelayWaitsThenStartsFromTheValueAtThatMoment) {
  auto t = moveX(10, 0.5f);
  t->SetDelay(0.5f);
  step();
  EXPECT_EQ(count("m.start"), 0u);
  EXPECT_FLOAT_EQ(x(), 0);
  mover->setLocalPosition({6, 0, 0});  // moved during the delay: the tween starts from here
  // The second frame brings the elapsed time to the 0.5 s delay exactly, so the tween starts here
  // with no progress and x stays 6. The next frame is half of the 0.5 s duration, 6 + (10 - 6) / 2
  // = 8, and the one after reaches 10.
  step();
  EXPECT_EQ(count("m.start"), 1u);
  EXPECT_FLOAT_EQ(x(), 6);
  step();
  EXPECT_FLOAT_EQ(x(), 8);
  step();
  EXPECT_FLOAT_EQ(x(), 10);
  EXPECT_EQ(count("m.start"), 1u);
  EXPECT_EQ(count("m.complete"), 1u);
}

TEST_F(Tweening, ZeroDurationCompletesOnItsFirstUpdate) {
  // With a duration of 0 there is no fraction of elapsed time to work out, so the first update
  // must go straight to the end value.
  moveX(5, 0);
  step();
  EXPECT_FLOAT_EQ(x(), 5);
  EXPECT_EQ(count("m.complete"), 1u);
}

// What to expect after a kill at the halfway point: the position stays at 4 or jumps to 8, and
// complete is called once only in the second case.
struct KillCase {
  bool complete;
  float expectedX;
  size_t completions;
};

TEST_F(Tweening, KillWithAndWithoutCompletion) {
  for (const KillCase& c : {KillCase{false, 4, 0}, KillCase{true, 8, 1}}) {
    mover->setLocalPosition({0, 0, 0});
    // Empties the journal so that the counts of this round do not include callbacks from the one
    // before.
    journal.take();
    auto t = moveX(8, 1);
    step(2);
    ASSERT_FLOAT_EQ(x(), 4);
    tweens().Kill(t, c.complete);
    EXPECT_FALSE(t->IsActive());
    EXPECT_FLOAT_EQ(x(), c.expectedX) << "complete=" << c.complete;
    EXPECT_EQ(count("m.complete"), c.completions) << "complete=" << c.complete;
    // Further frames must neither move the object nor call complete again.
    step(3);
    EXPECT_FLOAT_EQ(x(), c.expectedX) << "complete=" << c.complete;
    EXPECT_EQ(count("m.complete"), c.completions);
    tweens().Kill(t, true);  // a second kill does nothing
    EXPECT_EQ(count("m.complete"), c.completions);
  }
}

TEST_F(Tweening, KillWithCompletionBeforeItStartedJumpsToTheEnd) {
  auto t = moveX(8, 1);
  t->SetDelay(5);
  step();
  // The delay of 5 s is far from over. Completing still writes the end value and calls complete,
  // but start is not called, as the tween never began to run.
  t->Kill(true);
  EXPECT_FLOAT_EQ(x(), 8);
  EXPECT_EQ(count("m.complete"), 1u);
  EXPECT_EQ(count("m.start"), 0u);
}

TEST_F(Tweening, DestroyedTargetEndsTheTweenQuietly) {
  auto t = moveX(8, 1);
  step();
  engine::Destroy(object);
  step();  // still there during this frame; gone at its end
  // Drops what was logged while the object still existed, so that the journal shows only what
  // happens after its death.
  journal.take();
  step(5);
  EXPECT_FALSE(t->IsActive());
  // Losing the target ends the tween without completing it, so code that waits on a tween should
  // test IsActive and not only IsComplete.
  EXPECT_FALSE(t->IsComplete());
  EXPECT_EQ(tweens().ActiveCount(), 0u);
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(Tweening, KillWithCompletionOfADeadTargetRunsNothing) {
  auto t = moveX(8, 1);
  // Unlike Destroy, this removes the object at once, so the kill already finds a dead target:
  // completion is asked for, yet no callback may run.
  engine::DestroyImmediate(object);
  tweens().Kill(t, true);
  EXPECT_FALSE(t->IsActive());
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(Tweening, ParallelTweensOnOneTargetRunAndDieTogether) {
  auto move = moveX(8, 1, "move");
  engine::Handle<engine::Transform> h(mover);
  auto scale = tweens().To(
      mover, std::function<Vector3()>([h] { return h->localScale(); }),
      std::function<void(Vector3)>([h](Vector3 v) { h->setLocalScale(v); }), Vector3(3, 3, 3), 2);
  scale->SetEase(Ease::Linear);
  watch(*scale, "scale");
  auto other = engine::GameObject::Create("other");
  float otherValue = 0;
  auto unrelated = tweens().To(other, std::function<float()>([&] { return otherValue; }),
                               std::function<void(float)>([&](float v) { otherValue = v; }), 1.0f, 2);
  // After 0.5 s the move is half done, at 4. The scale tween lasts 2 s and is a quarter done: 1 +
  // (3 - 1) / 4 = 1.5.
  step(2);
  EXPECT_FLOAT_EQ(x(), 4);
  EXPECT_EQ(mover->localScale(), Vector3(1.5f, 1.5f, 1.5f));
  EXPECT_EQ(tweens().CountTarget(mover), 2);

  // The result is the number of tweens ended. Both tweens of mover jump to their ends, and the one
  // on another object goes on.
  EXPECT_EQ(tweens().KillTarget(mover, true), 2);
  EXPECT_FLOAT_EQ(x(), 8);
  EXPECT_EQ(mover->localScale(), Vector3(3, 3, 3));
  EXPECT_EQ(count("move.complete"), 1u);
  EXPECT_EQ(count("scale.complete"), 1u);
  EXPECT_EQ(tweens().CountTarget(mover), 0);
  EXPECT_TRUE(unrelated->IsActive());
}

TEST_F(Tweening, CallbacksMayKillAndCreateTweens) {
  auto first = moveX(8, 0.5f, "first");
  auto second = moveX(8, 1, "second");
  TweenPtr late;
  // first lasts two frames, so this runs inside the scheduler's walk in the second frame. It ends
  // one tween and adds another while the list is being visited, so the walk has to cope with both.
  first->OnComplete([&] {
    journal.add("first.complete");
    second->Kill(false);  // killed mid-walk: not advanced any more
    late = moveX(-4, 0.25f, "late");
  });
  step(2);
  EXPECT_FALSE(second->IsActive());
  ASSERT_TRUE(late);
  EXPECT_EQ(count("late.start"), 0u);  // made during the walk: first runs next frame
  // late lasts a single frame, so it starts and completes here. The final -4 also shows that
  // second no longer writes to x.
  step();
  EXPECT_EQ(count("late.complete"), 1u);
  EXPECT_EQ(count("second.complete"), 0u);
  EXPECT_FLOAT_EQ(x(), -4);
}

TEST_F(Tweening, KillTargetFromInsideAnUpdateCompletesEachOnce) {
  auto a = moveX(8, 1, "a");
  auto b = moveX(8, 1, "b");
  // The callback ends both tweens, the one being updated among them, in the middle of the walk.
  // When control returns, a must not complete a second time and b must not be advanced.
  a->OnUpdate([&] { tweens().KillTarget(mover, true); });
  step();
  EXPECT_EQ(count("a.complete"), 1u);
  EXPECT_EQ(count("b.complete"), 1u);
  EXPECT_EQ(tweens().ActiveCount(), 0u);
  step(4);
  EXPECT_EQ(count("a.complete"), 1u);
  EXPECT_EQ(count("b.complete"), 1u);
}

TEST_F(Tweening, RotationTakesTheShortWay) {
  // From 350 to 10 is 20 degrees through 0 but 340 the other way. Interpolating the plain angle
  // would be at 180 halfway, while the short way is at 0.
  mover->setRotation(engine::Quaternion::Euler(0, 0, 350));
  engine::Handle<engine::Transform> h(mover);
  auto t = tweens().To(mover, std::function<engine::Quaternion()>([h] { return h->rotation(); }),
                       std::function<void(engine::Quaternion)>([h](engine::Quaternion q) { h->setRotation(q); }),
                       engine::Quaternion::Euler(0, 0, 10), 1);
  t->SetEase(Ease::Linear);
  step(2);
  EXPECT_EQ(mover->rotation(), engine::Quaternion::identity());  // through 0, not through 180
  step(2);
  EXPECT_EQ(mover->rotation(), engine::Quaternion::Euler(0, 0, 10));
}

TEST_F(Tweening, EngineResetDropsTweensWithoutCallbacks) {
  auto t = moveX(8, 1);
  step();
  journal.take();
  engine::Engine::instance().reset();
  // The test's own TweenPtr keeps the tween available after the scheduler has dropped it, so its
  // state can still be asked for.
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(tweens().ActiveCount(), 0u);
  EXPECT_TRUE(journal.take().empty());
}

TEST_F(Tweening, ACallbackThatThrowsIsLoggedAndTheTweenGoesOn) {
  engine::LogCapture log;
  // The error is expected, so it is kept off stderr while the capture still records it. The
  // setting is global and has to be switched back on for later tests.
  engine::Log::setStderrEnabled(false);
  auto t = moveX(8, 1);
  // The exception comes from start, before any movement. It must be caught around that callback
  // alone, so that the update of the same frame and the later frames still bring x to 8.
  t->OnStart([] { throw std::runtime_error("boom"); });
  step(4);
  engine::Log::setStderrEnabled(true);
  EXPECT_TRUE(log.contains("tween callback failed: boom"));
  EXPECT_FLOAT_EQ(x(), 8);
  EXPECT_EQ(count("m.complete"), 1u);
}

}  // namespace
