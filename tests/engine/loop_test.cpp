// The frame loop: why run() stops, frame services, time scale, key input,
// the screen settings, the wall clock's pacing, the work that brings a frame
// early, and when milestones are stamped.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "engine/FrameWake.h"
#include "engine/Milestones.h"
#include "engine/WebRequest.h"

#include "engine/Input.h"
#include "engine/Screen.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Recorder;
using Lines = std::vector<std::string>;

namespace {

class LoopTest : public EngineTest {};

struct RunCase {
  const char* name;
  int64_t maxFrames;
  double timeout;
  int untilFrame;  // until() holds once this many frames ran; -1: never
  int quitFrame;   // Application::Quit during this frame; -1: never
  RunResult result;
  int64_t frames;
};

class RunCases : public LoopTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunCases, StopsForTheFirstReason) {
  const RunCase& tc = GetParam();
  useStep(0.25);
  Recorder* r = GameObject::Create("G")->AddComponent<Recorder>(journal, "g");
  r->onUpdate = [&](Recorder&) {
    if (Time::frameCount() == tc.quitFrame) Application::Quit(0);
  };
  std::function<bool()> until;
  if (tc.untilFrame >= 0) until = [&] { return Time::frameCount() >= tc.untilFrame; };
  EXPECT_EQ(Engine::instance().run(tc.maxFrames, tc.timeout, until), tc.result);
  EXPECT_EQ(Time::frameCount(), tc.frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunCases,
                         ::testing::Values(RunCase{"MaxFrames", 5, 0, -1, -1, RunResult::MaxFrames, 5},
                                           RunCase{"ZeroFrames", 0, 0, -1, -1, RunResult::MaxFrames, 0},
                                           RunCase{"Timeout", 100, 1.0, -1, -1, RunResult::Timeout, 4},
                                           RunCase{"Until", 100, 0, 3, -1, RunResult::Until, 3},
                                           RunCase{"Quit", 100, 0, -1, 4, RunResult::Quit, 4},
                                           RunCase{"QuitBeatsUntil", 100, 0, 4, 4, RunResult::Quit, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopTest, TimeScaleZeroFreezesScaledTimeOnly) {
  useStep(0.5);
  step(2);
  Time::setTimeScale(0);
  step(4);
  EXPECT_DOUBLE_EQ(Time::time(), 1.0);
  EXPECT_FLOAT_EQ(Time::deltaTime(), 0);
  EXPECT_DOUBLE_EQ(Time::unscaledTime(), 3.0);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.5f);
  EXPECT_EQ(Time::frameCount(), 6);
}

class CountingService : public FrameService {
 public:
  explicit CountingService(enginetest::Journal& j, std::string name) : journal(j), name(std::move(name)) {}
  void onFrameBegin() override {
    journal.add(name);
    if (onCall) onCall();
  }
  enginetest::Journal& journal;
  std::string name;
  std::function<void()> onCall;
};

TEST_F(LoopTest, FrameServicesRunFirstInRegistrationOrder) {
  CountingService web(journal, "web"), net(journal, "net");
  Engine& e = Engine::instance();
  e.addFrameService(&web);
  e.addFrameService(&net);
  e.addFrameService(&web);  // once only
  GameObject::Create("G")->AddComponent<Recorder>(journal, "g");
  journal.take();
  step();
  EXPECT_EQ(journal.take(), (Lines{"web", "net", "g.Start", "g.Update", "g.LateUpdate", "g.OnGUI"}));

  // A service may take itself and others out while called.
  web.onCall = [&] {
    e.removeFrameService(&web);
    e.removeFrameService(&net);
  };
  step();
  EXPECT_EQ(journal.take(), (Lines{"web", "g.Update", "g.LateUpdate", "g.OnGUI"}));
}

TEST_F(LoopTest, KeyDownLastsOneFrame) {
  std::vector<bool> seen;
  Recorder* r = GameObject::Create("G")->AddComponent<Recorder>(journal, "g");
  r->onUpdate = [&](Recorder&) { seen.push_back(Input::GetKeyDown(KeyCode::Escape)); };
  Input::pressKey(KeyCode::Escape);
  step(2);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  // Pressed during a frame: seen in the next one.
  seen.clear();
  r->onLateUpdate = [&](Recorder& self) {
    self.onLateUpdate = nullptr;
    Input::pressKey(KeyCode::Escape);
  };
  step(3);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Home));
}

TEST_F(LoopTest, StepInsideAFrameIsIgnored) {
  Recorder* r = GameObject::Create("G")->AddComponent<Recorder>(journal, "g");
  r->onUpdate = [](Recorder&) { Engine::instance().step(); };
  LogCapture log;
  step();
  EXPECT_EQ(Time::frameCount(), 1);
  EXPECT_TRUE(log.contains("Engine::step called during a frame"));
}

struct ScreenCase {
  const char* text;
  bool ok;
  int width, height;
};

class ScreenSizeText : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSizeText, Parses) {
  Screen::reset();
  EXPECT_EQ(Screen::setSizeFromText(GetParam().text), GetParam().ok);
  EXPECT_EQ(Screen::width(), GetParam().width);
  EXPECT_EQ(Screen::height(), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenSizeText,
                         ::testing::Values(ScreenCase{"1920x1080", true, 1920, 1080},
                                           ScreenCase{"800X600", true, 800, 600},
                                           ScreenCase{"1920", false, 1334, 750},
                                           ScreenCase{"x1080", false, 1334, 750},
                                           ScreenCase{"0x100", false, 1334, 750},
                                           ScreenCase{"-5x100", false, 1334, 750},
                                           ScreenCase{"100x100x3", false, 1334, 750},
                                           ScreenCase{"", false, 1334, 750}));

TEST(WallClockTest, PacesFramesAtTheTargetRate) {
  WallClock clock(100);
  clock.tick();
  auto start = std::chrono::steady_clock::now();
  double total = 0;
  for (int i = 0; i < 3; ++i) total += clock.tick();
  double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Only lower bounds: a loaded machine may be slower, never faster.
  EXPECT_GE(measured, 0.025);
  EXPECT_GE(total, 0.025);
}

TEST(WallClockTest, FollowsTheApplicationsTargetFrameRateWhileItIsSet) {
  WallClock clock(1000, Pacing::Strict);  // the wait budget follows the period only when strict
  clock.tick();
  Application::setTargetFrameRate(50);
  double total = 0;
  for (int i = 0; i < 3; ++i) total += clock.tick();
  EXPECT_GE(total, 0.05);  // a lower bound again: three frames of 20 ms
  EXPECT_DOUBLE_EQ(clock.waitBudget(), 0.02 / 4);
  Application::setTargetFrameRate(-1);  // back to the runner's rate
  clock.tick();
  EXPECT_DOUBLE_EQ(clock.waitBudget(), 0.001 / 4);
  Application::reset();
}

// A wake-up (a writer through, a copy with files left) brings the next frame
// at once, up to the cap of extra frames; then, and with strict pacing
// always, the frame waits for its turn. At 2 fps a frame that waited would
// take half a second: counted, not timed.
TEST(WallClockTest, WorkWaitingBringsTheNextFrameUpToTheCapStrictPacingNever) {
  FrameWake::reset();
  WallClock clock(2, Pacing::Responsive, 2);
  clock.tick();
  FrameWake::signal();
  clock.tick();
  EXPECT_EQ(clock.extraFrames(), 1);
  FrameWake::signal();
  clock.tick();
  EXPECT_EQ(clock.extraFrames(), 2);
  FrameWake::signal();
  clock.tick();  // over the cap: the paced frame
  EXPECT_EQ(clock.extraFrames(), 0);
  EXPECT_TRUE(FrameWake::take()) << "the wake-up is left for the frame that runs";
  EXPECT_EQ(clock.waitBudget(), 0) << "the writers wake the loop; no frame waits for them";

  WallClock strict(1000, Pacing::Strict);
  strict.tick();
  for (int i = 0; i < 3; ++i) {
    FrameWake::signal();
    strict.tick();
    EXPECT_EQ(strict.extraFrames(), 0);
  }
  EXPECT_GT(strict.waitBudget(), 0);
  FrameWake::reset();
}

class HandOverService : public FrameService {
 public:
  void onFrameBegin() override {}
  bool expectsHandOver() const override { return !arrived; }
  void waitForHandOver(std::chrono::steady_clock::time_point deadline) override {
    waiting = true;
    while (!arrived && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  std::atomic<bool> waiting{false};
  std::atomic<bool> arrived{false};
};

// What waits for the next frame: a local read (done at the next poll), a
// wake-up, a service's expected hand-over once it came in; and nothing else.
TEST_F(LoopTest, WaitingWorkIsSeenAndWaitedFor) {
  Engine& engine = Engine::instance();
  FrameWake::reset();
  EXPECT_FALSE(engine.workWaiting());
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(10);

  const std::string path = ::testing::TempDir() + "/loop_test_ready.txt";
  std::ofstream(path) << "ready";
  auto request = WebRequest::Get("file://" + path);
  request->SendWebRequest();
  EXPECT_TRUE(engine.workWaiting());
  EXPECT_TRUE(engine.waitForWork(far));
  WebRequest::PollAll();
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(engine.workWaiting());

  FrameWake::signal();
  EXPECT_TRUE(engine.workWaiting());
  EXPECT_FALSE(engine.workWaiting()) << "taken by the frame it brought";

  HandOverService service;
  engine.addFrameService(&service);
  std::thread server([&] {
    // The reply comes while the loop waits for it (bounded: the wait's slices are a millisecond).
    for (int i = 0; i < 100000 && !service.waiting; ++i) std::this_thread::yield();
    service.arrived = true;
  });
  EXPECT_TRUE(engine.waitForWork(far));  // returns once the hand-over is in, long before the deadline
  server.join();
  EXPECT_FALSE(engine.waitForWork(std::chrono::steady_clock::now())) << "nothing else waits";
  engine.removeFrameService(&service);
}

// A stage's wall-clock moment is taken when it is reached, inside the frame,
// not when the frame began; its frame time stays the frame's.
TEST_F(LoopTest, MilestonesAreStampedWhenReached) {
  Milestones::reset();
  Engine::instance().step();
  const double frameTime = Time::unscaledTime();
  const auto before = std::chrono::steady_clock::now();
  Milestones::reach("first");
  const auto between = std::chrono::steady_clock::now();
  Milestones::reach("second");
  const auto after = std::chrono::steady_clock::now();
  Milestones::reach("first");  // reached again: the first moment stays
  EXPECT_EQ(Milestones::reachedAt("first"), frameTime);
  EXPECT_EQ(Milestones::reachedAt("second"), frameTime);
  const auto first = Milestones::reachedAtWall("first");
  const auto second = Milestones::reachedAtWall("second");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(before <= *first && *first <= between);
  EXPECT_TRUE(between <= *second && *second <= after);
  EXPECT_FALSE(Milestones::reachedAtWall("never"));
  Milestones::reset();
}

}  // namespace
