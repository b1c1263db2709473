// The per-frame tick list and the interval timer on the stepped clock.
#include <stdexcept>

#include "framework/FrameworkFixture.h"
#include "framework/TimerManager.h"

namespace {

using fwtest::FrameworkTest;

class TickTest : public FrameworkTest {};

// Each row fills the list, runs one pass and compares the order of the calls. The list holds
// actions in the order added and allows the same one more than once.
TEST_F(TickTest, ListSemantics) {
  std::vector<std::string> ran;
  auto a = TickManager::MakeAction([&] { ran.push_back("a"); });
  auto b = TickManager::MakeAction([&] { ran.push_back("b"); });
  auto never = TickManager::MakeAction([&] { ran.push_back("never"); });

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> expected;
  };
  // The second row traced: a, b, a with the first a removed leaves b, a. Removing by value
  // throughout would leave b alone, removing the last would leave a, b.
  const Case cases[] = {
      {"the same action twice runs twice", [&] { TickManager::AddTick(a); TickManager::AddTick(b); TickManager::AddTick(a); },
       {"a", "b", "a"}},
      {"remove takes the first occurrence only",
       [&] { TickManager::AddTick(a); TickManager::AddTick(b); TickManager::AddTick(a); TickManager::RemoveTick(a); },
       {"b", "a"}},
      {"removing what was never added does nothing", [&] { TickManager::AddTick(b); TickManager::RemoveTick(never); },
       {"b"}},
      {"a null action is ignored", [&] { TickManager::AddTick(nullptr); TickManager::AddTick(a); }, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tick list is shared by the whole process, so actions from the row before would run again
    // without this.
    TickManager::reset();
    ran.clear();
    c.arrange();
    TickManager::Update();
    EXPECT_EQ(ran, c.expected);
  }
}

TEST_F(TickTest, ActionsAddedDuringAPassRunInThatPass) {
  std::vector<std::string> ran;
  auto late = TickManager::MakeAction([&] { ran.push_back("late"); });
  auto adder = TickManager::MakeAction([&] {
    ran.push_back("adder");
    // The adder runs with one entry in the list, so it adds "late", and the same pass goes on to
    // reach it. The size check keeps the list from growing without end if more passes are run.
    if (TickManager::Size() < 3) TickManager::AddTick(late);
  });
  TickManager::AddTick(adder);
  TickManager::Update();
  EXPECT_EQ(ran, (std::vector<std::string>{"adder", "late"}));
}

TEST_F(TickTest, AnActionThatRemovesItselfOrThrowsLeavesTheOthersRunning) {
  std::vector<std::string> ran;
  // Declared before it is assigned so that the lambda can capture it by reference and remove
  // itself by the same handle that was added.
  TickManager::Action self;
  self = TickManager::MakeAction([&] {
    ran.push_back("self");
    TickManager::RemoveTick(self);
  });
  auto thrower = TickManager::MakeAction([&] { throw std::runtime_error("boom"); });
  auto after = TickManager::MakeAction([&] { ran.push_back("after"); });
  TickManager::AddTick(thrower);
  TickManager::AddTick(self);
  TickManager::AddTick(after);
  // First pass: slot 0 throws, slot 1 removes itself, "after" slides into slot 1 and the walk
  // moves on to slot 2, the end. The second pass finds thrower and after, so "after" runs once in
  // total.
  TickManager::Update();
  TickManager::Update();
  // The pass that removed "self" moves "after" into its slot: it waits a pass, as in a list walk.
  EXPECT_EQ(ran, (std::vector<std::string>{"self", "after"}));
  EXPECT_TRUE(log.contains("tick action failed: boom"));
}

TEST_F(TickTest, TheGameManagerRunsTheListEveryFrame) {
  engine::GameObject* host = makeGameManagerObject();
  host->AddComponent<GameManager>();
  int calls = 0;
  TickManager::AddTick(TickManager::MakeAction([&] { ++calls; }));
  // Five frames give five calls, so the list already runs in the component's first frame and once
  // per frame.
  step(5);
  EXPECT_EQ(calls, 5);
}

// A timer target that writes the time of each call.
struct Clocked : ITimerTarget {
  std::vector<double> at;
  // Optional hook, called after the time is stored, so at.size() inside it already counts the
  // current call.
  std::function<void()> also;
  void TimerUpdate() override {
    at.push_back(engine::Time::time());
    if (also) also();
  }
};

class TimerTest : public FrameworkTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, as the game object below is created in the engine it prepares.
    FrameworkTest::SetUp();
    auto* go = engine::GameObject::Create("Timers");
    timer = go->AddComponent<TimerManager>();
  }
  // Not owned: the component belongs to the "Timers" object.
  TimerManager* timer = nullptr;
};

TEST_F(TimerTest, StartsWithTheOneSecondIntervalAndCallsAtOnce) {
  auto target = std::make_shared<Clocked>();
  auto info = std::make_shared<TimerInfo>("Clocked", target);
  timer->AddTimerEvent(info);
  timer->AddTimerEvent(info);  // already present
  EXPECT_EQ(timer->objects().size(), 1u);

  // The calls fall at 0.1, 1.1, 2.1 and 3.1, which makes four; the frame at 3.1 is the last one
  // stepped.
  step(31);  // frames at 0.1 .. 3.1
  EXPECT_FLOAT_EQ(timer->Interval(), 1.0f);
  ASSERT_EQ(target->at.size(), 4u);
  EXPECT_NEAR(target->at[0], 0.1, 1e-6);  // the component's Start frame
  EXPECT_NEAR(target->at[1], 1.1, 1e-6);
  EXPECT_NEAR(target->at[3], 3.1, 1e-6);
  EXPECT_EQ(info->tick, 4);
}

TEST_F(TimerTest, ScheduleKeepsItsCadenceOnUnevenFrames) {
  auto target = std::make_shared<Clocked>();
  timer->AddTimerEvent(std::make_shared<TimerInfo>("Clocked", target));
  step();  // Start: first call at 0.1
  timer->StartTimer(0.5f);  // restart: a call now, then every 0.5 s
  // The fixture's frame length and the engine's clock are changed together, so that both step by
  // 0.3.
  delta = 0.3;
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.3));
  step(6);  // 0.4, 0.7, 1.0, 1.3, 1.6, 1.9
  // The second 0.1 is the restart's own call. Each due time is counted from the previous due time,
  // not from the late frame that served it. Counting from the frame would give 0.7, 1.3 and 1.9 in
  // place of 0.7, 1.3 and 1.6.
  std::vector<double> expected = {0.1, 0.1, 0.7, 1.3, 1.6};
  // due 0.6 -> 0.7; due 1.1 -> 1.3; due 1.6 -> 1.6; due 2.1 not yet
  ASSERT_EQ(target->at.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(target->at[i], expected[i], 1e-6) << i;
}

TEST_F(TimerTest, StoppedTimersKeepTheirCountAndDeletedOnesGoAtTheEndOfTheRun) {
  auto a = std::make_shared<Clocked>();
  auto b = std::make_shared<Clocked>();
  auto infoA = std::make_shared<TimerInfo>("A", a);
  auto infoB = std::make_shared<TimerInfo>("B", b);
  // A removes B during the run: B is skipped in that same run.
  a->also = [&] {
    // Acts on A's second call, so the first run shows both being called and the second shows the
    // removal taking effect midway.
    if (a->at.size() == 2) timer->RemoveTimerEvent(infoB);
  };
  timer->AddTimerEvent(infoA);
  timer->AddTimerEvent(infoB);
  // Stops the scheduled calls, so the explicit Run() calls below are the only ones counted.
  timer->StopTimer();

  timer->Run();
  EXPECT_EQ(infoA->tick, 1);
  EXPECT_EQ(infoB->tick, 1);
  timer->Run();
  EXPECT_EQ(infoB->tick, 1);
  // B's entry has left the list by the time the run returns, not just been skipped.
  EXPECT_EQ(timer->objects().size(), 1u);

  // A stopped entry stays in the list with its count: tick holds at 2 through the next run and
  // goes on to 3 after resuming.
  timer->StopTimerEvent(infoA);
  timer->Run();
  EXPECT_EQ(infoA->tick, 2);
  timer->ResumeTimerEvent(infoA);
  timer->Run();
  EXPECT_EQ(infoA->tick, 3);

  // Unknown infos change nothing.
  auto stranger = std::make_shared<TimerInfo>("S", nullptr);
  timer->StopTimerEvent(stranger);
  timer->RemoveTimerEvent(stranger);
  // Both flags stay unset because the info is not in the list; the calls must not mark an object
  // the timer does not hold.
  EXPECT_FALSE(stranger->stop);
  EXPECT_FALSE(stranger->delete_);
}

TEST_F(TimerTest, StopTimerEndsTheCallsAndTimeScaleZeroHoldsThem) {
  auto target = std::make_shared<Clocked>();
  timer->AddTimerEvent(std::make_shared<TimerInfo>("Clocked", target));
  step();
  ASSERT_EQ(target->at.size(), 1u);
  // The schedule follows scaled time, so three seconds of frames at scale 0 bring the next due
  // time no closer.
  engine::Time::setTimeScale(0);
  stepSeconds(3);
  EXPECT_EQ(target->at.size(), 1u);
  engine::Time::setTimeScale(1);
  // The next call is due one second after the first. The extra 0.05 gives room for rounding and
  // stays well short of the call after it.
  stepSeconds(1.05);
  EXPECT_EQ(target->at.size(), 2u);
  timer->StopTimer();
  EXPECT_FALSE(timer->running());
  stepSeconds(3);
  EXPECT_EQ(target->at.size(), 2u);
}

TEST_F(TimerTest, AThrowingTargetDoesNotStopTheOthers) {
  struct Thrower : ITimerTarget {
    void TimerUpdate() override { throw std::runtime_error("bad target"); }
  };
  auto good = std::make_shared<Clocked>();
  auto bad = std::make_shared<TimerInfo>("Thrower", std::make_shared<Thrower>());
  // Added before the good target, so the exception is thrown first and the other call depends on
  // it being caught.
  timer->AddTimerEvent(bad);
  timer->AddTimerEvent(std::make_shared<TimerInfo>("Clocked", good));
  timer->StopTimer();
  timer->Run();
  EXPECT_EQ(good->at.size(), 1u);
  EXPECT_TRUE(log.contains("timer Thrower failed: bad target"));
}

}  // namespace
