// The frame loop: why run() stops, frame services, time scale, key input,
// the screen settings and the wall clock's pacing.
#include <chrono>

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
  WallClock clock(1000);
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

}  // namespace
