// The engine's static classes from scripts, one table of Lua cases each,
// checked against what the engine does: Time (scaled and unscaled steps,
// the fixed step), Screen, Application, PlayerPrefs (also across two states
// on one store), Debug (not gated by Util's switches) and Mathf.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/HostLog.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/SystemLanguage.h"
#include "engine_lua_fixture.h"

namespace {

using luatest::EngineLua;

// Runs small Lua scripts against the engine's static classes and checks the outcome from both
// sides: the scripts assert what they read, and C++ then reads the engine to see what they wrote.
// Scripts that may wait for frames go through runCase as routines; one-off statements use run,
// single expressions truthy, and calls that must raise an error failure. The cases of one test
// share a state, a preferences store and a log, so their order matters and a changed setting lasts
// until something puts it back.
struct LuaCase {
  const char* what;
  const char* script;
};

// A new timeScale shows in deltaTime from the next frame, so the paused case lets one frame pass
// before it takes its readings. With a fixed step of 0.05 s in frames of 0.1 s, two frames give 2
// x 2 = 4 calls. A fixed step of 0 is not taken over; the value stays positive.
TEST_F(EngineLua, TimeFollowsTheEngineClock) {
  // The fixture's clock steps 0.1 s a frame.
  const LuaCase cases[] = {
      {"a frame advances every counter by its step", R"(
        local f, t, u, r = Time.frameCount, Time.time, Time.unscaledTime, Time.realtimeSinceStartup
        coroutine.step()
        assert(Time.frameCount == f + 1, Time.frameCount)
        assert(Time.deltaTime == 0.1 and Time.unscaledDeltaTime == 0.1, Time.deltaTime)
        assert(math.abs(Time.time - t - 0.1) < 1e-6 and math.abs(Time.unscaledTime - u - 0.1) < 1e-6)
        assert(Time.realtimeSinceStartup > r)
      )"},
      {"timeScale 0 stops deltaTime and time, not the unscaled ones", R"(
        Time.timeScale = 0
        assert(Time.timeScale == 0)
        coroutine.step()
        local t, u, r = Time.time, Time.unscaledTime, Time.realtimeSinceStartup
        coroutine.step()
        assert(Time.deltaTime == 0, Time.deltaTime)
        assert(Time.unscaledDeltaTime == 0.1, Time.unscaledDeltaTime)
        assert(Time.time == t, "time moved while paused")
        assert(Time.unscaledTime > u and Time.realtimeSinceStartup > r)
        Time.timeScale = 1
      )"},
      {"timeScale 0.5 halves the step from the next frame", R"(
        Time.timeScale = 0.5
        coroutine.step()
        assert(Time.deltaTime == 0.05 and Time.unscaledDeltaTime == 0.1, Time.deltaTime)
        Time.timeScale = 1
      )"},
      {"a negative timeScale is 0", R"(
        Time.timeScale = -3
        assert(Time.timeScale == 0)
        Time.timeScale = 1
      )"},
      {"the fixed step drives FixedUpdateBeat", R"(
        Time.fixedDeltaTime = 0.05
        assert(Time.fixedDeltaTime == 0.05)
        coroutine.step()
        local n, step = 0, nil
        local function count(dt) n = n + 1 step = dt end
        FixedUpdateBeat:Add(count)
        coroutine.step()
        coroutine.step()
        FixedUpdateBeat:Remove(count)
        assert(n == 4 and step == 0.05, n .. " fixed steps of " .. tostring(step))
        Time.fixedDeltaTime = 0
        assert(Time.fixedDeltaTime > 0)
        Time.fixedDeltaTime = 0.02
      )"},
  };
  // The cases run in one state, which is why those that change timeScale set it back to 1 at their
  // end: the next one may expect a plain step of 0.1.
  for (const auto& c : cases) runCase(c.what, c.script);
  // Confirms on the engine's side that no case left time slowed or stopped.
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_NE(failure("Time.frameCount = 3").find("Time.frameCount is read-only"), std::string::npos);
}

// Real time is read at the call on a wall clock, so it moves within a frame;
// on a stepped clock it is the clock's own, the frames' sum, and does not.
TEST_F(EngineLua, RealtimeSinceStartupIsReadAtTheCall) {
  step(3);
  // A failed chunk or a result that is not a number gives -1, a value real time cannot take.
  auto seconds = [&](const char* expression) {
    auto r = state->DoString(std::string("return ") + expression, "=read");
    return r && !r->empty() && r->front().is<double>() ? *r->front().get<double>() : -1.0;
  };
  const double stepped = seconds("Time.realtimeSinceStartup");
  // Wall time passes here without a frame being stepped. The stepped clock has to ignore it, so
  // the next reading must be exactly equal, not merely close.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(seconds("Time.realtimeSinceStartup"), stepped) << "a stepped clock's real time is its frames'";
  EXPECT_NEAR(stepped, seconds("Time.unscaledTime"), 1e-9);

  engine::Engine::instance().setClock(std::make_unique<engine::WallClock>(30));
  // One frame has to run on the new clock before the readings, so that the frame's time comes from
  // it.
  step();
  const double frame = seconds("Time.unscaledTime");
  const double first = seconds("Time.realtimeSinceStartup");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double second = seconds("Time.realtimeSinceStartup");
  // sleep_for blocks for at least the time asked, so 5 ms is a firm lower bound; an upper one
  // would depend on the machine's load.
  EXPECT_GE(second - first, 0.005) << "real time moves within a frame";
  EXPECT_EQ(seconds("Time.unscaledTime"), frame) << "the frame's time does not";
  EXPECT_GT(first, 0);
}

TEST_F(EngineLua, ScreenReadsAndSetsTheEngineScreen) {
  engine::Screen::setSize(800, 600);
  engine::Screen::setSafeArea(engine::Rect(44, 0, 712, 600));
  // The safe area is read back inset by 44 on the left and 44 on the right: 800 - 44 - 712 = 44.
  // The writes at the end are checked from C++ below.
  run(R"(
    assert(Screen.width == 800 and Screen.height == 600 and Screen.dpi == 320)
    local a = Screen.safeArea
    assert(a.x == 44 and a.y == 0 and a.width == 712 and a.height == 600, tostring(a.width))
    Screen.orientation = ScreenOrientation.LandscapeLeft
    assert(Screen.orientation == ScreenOrientation.LandscapeLeft)
    Screen.sleepTimeout = SleepTimeout.NeverSleep
    Screen.autorotateToPortrait = false
  )");
  EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::LandscapeLeft);
  EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
  EXPECT_FALSE(engine::Screen::autorotateToPortrait());

  // The safe area stays on the screen when it shrinks; unset, it is the whole screen.
  engine::Screen::setSize(700, 500);
  // The left inset stays while the width is cut to what still fits: 700 - 44 = 656. The height
  // drops from 600 to 500 with the screen.
  run("local a = Screen.safeArea assert(a.x == 44 and a.width == 656 and a.height == 500, a.width)");
  engine::Screen::clearSafeArea();
  run("local a = Screen.safeArea assert(a.x == 0 and a.width == 700 and a.height == 500)");

  // An orientation outside the known values raises an error instead of being stored.
  EXPECT_NE(failure("Screen.orientation = 9").find("no screen orientation 9"), std::string::npos);
  EXPECT_NE(failure("Screen.width = 5").find("Screen.width is read-only"), std::string::npos);
}

TEST_F(EngineLua, ApplicationReportsTheRunningProfile) {
  struct Profile {
    engine::Platform platform;
    const char* runtime;
    bool mobile;
    std::string streaming;
  };
  engine::Application::setDataPath(root + "/pkg");
  engine::Application::setPersistentDataPath(root + "/data");
  // The same data path leads to a different streaming folder per profile: inside the package
  // archive on Android, Raw on iOS, StreamingAssets on the other two. The streaming field is a
  // std::string because it is built from this run's temporary folder.
  const Profile profiles[] = {
      {engine::Platform::Android, "Android", true, "jar:file://" + root + "/pkg!/assets"},
      {engine::Platform::IOS, "IPhonePlayer", true, root + "/pkg/Raw"},
      {engine::Platform::Desktop, "LinuxPlayer", false, root + "/pkg/StreamingAssets"},
      {engine::Platform::Editor, "LinuxEditor", false, root + "/pkg/StreamingAssets"},
  };
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.runtime);
    engine::Application::setPlatform(p.platform);
    // The value read is passed as the assert message too, so a mismatch shows what the engine
    // gave.
    run(std::string("assert(Application.platform == RuntimePlatform.") + p.runtime + ", Application.platform)\n" +
        "assert(Application.isMobilePlatform == " + (p.mobile ? "true" : "false") + ")\n" +
        "assert(Application.streamingAssetsPath == '" + p.streaming + "', Application.streamingAssetsPath)");
  }

  engine::Application::setVersion("2.4.1");
  engine::Application::setIdentifier("com.example.battle");
  engine::DeviceInfo::setSystemLanguage(engine::SystemLanguage::Arabic);
  engine::Application::setInternetReachability(engine::NetworkReachability::ViaCarrierDataNetwork);
  // Hands the temporary folder to Lua, so that the scripts can build the paths they expect.
  run("root = '" + root + "'");
  // The OpenURL case has to stay last: runCase clears the log when it starts, and the log line of
  // this call is looked for after the loop.
  const LuaCase cases[] = {
      {"folders", R"(
        assert(Application.dataPath == root .. "/pkg")
        assert(Application.persistentDataPath == root .. "/data")
        assert(Application.temporaryCachePath == root .. "/data/cache")
      )"},
      {"the package's identity", R"(
        assert(Application.version == "2.4.1" and Application.identifier == "com.example.battle")
        assert(Application.isPlaying == true)
      )"},
      {"device state", R"(
        assert(Application.systemLanguage == SystemLanguage.Arabic, Application.systemLanguage)
        assert(Application.internetReachability == NetworkReachability.ReachableViaCarrierDataNetwork)
      )"},
      {"the frame rate asked for", R"(
        assert(Application.targetFrameRate == -1)
        Application.targetFrameRate = 60
        assert(Application.targetFrameRate == 60)
      )"},
      {"OpenURL opens nothing and is kept", R"(
        Application.OpenURL("https://example.com/shop?item=3")
      )"},
  };
  for (const auto& c : cases) runCase(c.what, c.script);
  // The test sets the path of the data folder but creates no cache folder itself, so finding one
  // shows that the engine made it.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/data/cache"));
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);
  // Comparing the whole list also proves that the address was recorded once and nothing else was.
  EXPECT_EQ(engine::Application::openedURLs(), std::vector<std::string>{"https://example.com/shop?item=3"});
  EXPECT_TRUE(log.containsExact("OpenURL: https://example.com/shop?item=3", engine::LogLevel::Info));

  EXPECT_FALSE(engine::Application::isQuitting());
  // Quit raises the flag and keeps the exit code but does not end the process, so the checks after
  // it still run.
  run("Application.Quit(3)");
  EXPECT_TRUE(engine::Application::isQuitting());
  EXPECT_EQ(engine::Application::exitCode(), 3);
}

TEST_F(EngineLua, PlayerPrefsKeepTypedValuesWithDefaults) {
  // The cases build on each other: the second stores level as the integer 42, the third replaces
  // it with text, and the last one checks that DeleteAll also removed name. Reading a key as
  // another type does not convert: level read as a float gives the default -1. A fraction passed
  // to SetInt is cut, not rounded, so 2.7 becomes 2.
  const LuaCase cases[] = {
      {"missing keys give the default", R"(
        assert(PlayerPrefs.GetInt("none") == 0 and PlayerPrefs.GetInt("none", 7) == 7)
        assert(PlayerPrefs.GetFloat("none") == 0 and PlayerPrefs.GetFloat("none", 1.5) == 1.5)
        assert(PlayerPrefs.GetString("none") == "" and PlayerPrefs.GetString("none", "x") == "x")
        assert(not PlayerPrefs.HasKey("none"))
      )"},
      {"a value is read as the type it was set with", R"(
        PlayerPrefs.SetInt("level", 42)
        PlayerPrefs.SetFloat("volume", 0.35)
        PlayerPrefs.SetString("name", "Héloïse")
        assert(PlayerPrefs.GetInt("level") == 42)
        assert(PlayerPrefs.GetFloat("volume") == 0.35, PlayerPrefs.GetFloat("volume"))
        assert(PlayerPrefs.GetString("name") == "Héloïse")
        assert(PlayerPrefs.GetFloat("level", -1) == -1 and PlayerPrefs.GetString("level", "d") == "d")
        assert(PlayerPrefs.GetInt("name", -2) == -2)
      )"},
      {"setting another type replaces the value", R"(
        PlayerPrefs.SetString("level", "ten")
        assert(PlayerPrefs.GetInt("level", -5) == -5 and PlayerPrefs.GetString("level") == "ten")
      )"},
      {"an integer is cut to its whole part", R"(
        PlayerPrefs.SetInt("coins", 2.7)
        assert(PlayerPrefs.GetInt("coins") == 2)
      )"},
      {"keys are deleted one by one or all at once", R"(
        PlayerPrefs.SetInt("a", 1)
        PlayerPrefs.SetInt("b", 2)
        PlayerPrefs.DeleteKey("a")
        assert(not PlayerPrefs.HasKey("a") and PlayerPrefs.HasKey("b"))
        PlayerPrefs.Save()
        PlayerPrefs.DeleteAll()
        assert(not PlayerPrefs.HasKey("b") and not PlayerPrefs.HasKey("name"))
      )"},
  };
  for (const auto& c : cases) runCase(c.what, c.script);

  // What scripts store is the engine's store: the host reads the same values.
  run(R"(PlayerPrefs.SetInt("Music", -1) PlayerPrefs.SetString("Language", "ar"))");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("Music"), -1);
  EXPECT_EQ(engine::PlayerPrefs::GetString("Language"), "ar");
}

TEST_F(EngineLua, PlayerPrefsWrittenByOneStateAreReadByTheNextOnTheSameStore) {
  // The count is read with a default of 0 and stored plus one, so a fresh store ends at 1. After
  // reopening, 1 means the value was kept; a lost write would read as 0.
  run(R"(
    PlayerPrefs.SetInt("UserStartLoadCount", PlayerPrefs.GetInt("UserStartLoadCount", 0) + 1)
    PlayerPrefs.SetString("lastServer", "s17")
    PlayerPrefs.Save()
  )");
  // The engine goes away with its state and store; a new one opens the same file.
  const std::string store = engine::PlayerPrefs::path();
  // The path is copied before the store is closed. The state goes first, then the store it writes
  // to; in the other direction the store is opened before the new state exists.
  state.reset();
  engine::PlayerPrefs::close();
  testsupport::resetHostState();
  ASSERT_TRUE(engine::PlayerPrefs::open(store));
  // The new state goes into the fixture's own member, which run uses. It has to be started and
  // given its bindings before the script; no looper is attached, as the script waits for no frame.
  state = std::make_unique<lua::State>();
  ASSERT_TRUE(state->Start());
  lua::RegisterAll(*state);
  run(R"(
    assert(PlayerPrefs.GetInt("UserStartLoadCount") == 1, PlayerPrefs.GetInt("UserStartLoadCount"))
    assert(PlayerPrefs.GetString("lastServer") == "s17")
  )");
}

TEST_F(EngineLua, DebugWritesToTheEngineLogWhateverUtilsSwitchesSay) {
  struct DebugCase {
    const char* call;
    engine::LogLevel level;
    const char* line;
  };
  // Format items follow the .NET style: {1,3} pads 7 to three characters, doubled braces give
  // single ones, and an index with no argument stays as written. The context object passed to
  // Debug.Log leaves the line unchanged.
  const DebugCase cases[] = {
      {"Debug.Log('plain')", engine::LogLevel::Info, "plain"},
      {"Debug.LogWarning('careful')", engine::LogLevel::Warning, "careful"},
      {"Debug.LogError('broken')", engine::LogLevel::Error, "broken"},
      {"Debug.Log(nil)", engine::LogLevel::Info, "Null"},
      {"Debug.Log(12)", engine::LogLevel::Info, "12"},
      {"Debug.Log('with context', GameObject.Find('LuaHost'))", engine::LogLevel::Info, "with context"},
      {"Debug.LogFormat('{0} has {1,3} hp', 'orc', 7)", engine::LogLevel::Info, "orc has   7 hp"},
      {"Debug.LogWarningFormat('{0}{{}}', 'w')", engine::LogLevel::Warning, "w{}"},
      {"Debug.LogErrorFormat('{0}-{1}', 'e', true)", engine::LogLevel::Error, "e-true"},
      {"Debug.LogFormat('{2}', 'x')", engine::LogLevel::Info, "{2}"},
  };
  // All three switches are off for the whole test, so any line that still arrives has bypassed
  // them.
  HostLog::EnableLog = HostLog::EnableLogWarning = HostLog::EnableLogError = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    log.clear();
    run(c.call);
    // This must be an ASSERT: the lines after it index the first entry, which does not exist if
    // nothing was logged.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, c.line);
    EXPECT_EQ(log.lines()[0].level, c.level);
  }
  log.clear();
  // The counterpart: with the same switches off, Util writes nothing, which proves that they were
  // in force above.
  run("Util.Log('silenced') Util.LogWarning('silenced') Util.LogError('silenced')");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(EngineLua, MathfGivesTheEngineResults) {
  struct MathCase {
    const char* expression;
    const char* expected;
  };
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Repeat stays in the range
  // even for negative input, so -1 over 3 is 2. PingPong turns back at the length: 4 over 3 is 6 -
  // 4 = 2. LerpAngle takes the short way but does not wrap: from 350 halfway along a difference of
  // 20 is 360, not 0. Min and Max without arguments give 0, as does InverseLerp over an empty
  // range.
  const MathCase cases[] = {
      {"Mathf.Abs(-2)", "2"}, {"Mathf.Sign(0)", "1"}, {"Mathf.Sign(-3)", "-1"},
      {"Mathf.Min(3, 1)", "1"}, {"Mathf.Min(4, 2, 8, -1, 5)", "-1"}, {"Mathf.Min()", "0"},
      {"Mathf.Max(1, 5, 3)", "5"}, {"Mathf.Max(-2, -7)", "-2"}, {"Mathf.Max()", "0"},
      {"Mathf.Clamp(5, 0, 3)", "3"}, {"Mathf.Clamp(-1, 0, 3)", "0"}, {"Mathf.Clamp01(1.5)", "1"},
      {"Mathf.Clamp01(-0.5)", "0"}, {"Mathf.Lerp(0, 10, 0.25)", "2.5"}, {"Mathf.Lerp(0, 10, 2)", "10"},
      {"Mathf.LerpUnclamped(0, 10, 2)", "20"}, {"Mathf.InverseLerp(10, 20, 15)", "0.5"},
      {"Mathf.InverseLerp(10, 20, 30)", "1"}, {"Mathf.InverseLerp(5, 5, 3)", "0"},
      {"Mathf.MoveTowards(0, 10, 3)", "3"}, {"Mathf.MoveTowards(9, 10, 3)", "10"},
      {"Mathf.MoveTowards(0, -10, 4)", "-4"}, {"Mathf.Repeat(7, 3)", "1"}, {"Mathf.Repeat(-1, 3)", "2"},
      {"Mathf.PingPong(4, 3)", "2"}, {"Mathf.PingPong(7, 3)", "1"}, {"Mathf.DeltaAngle(10, 350)", "-20"},
      {"Mathf.LerpAngle(350, 10, 0.5)", "360"}, {"Mathf.SmoothStep(0, 10, 0.5)", "5"},
      {"Mathf.Round(2.5)", "2"}, {"Mathf.Round(3.5)", "4"}, {"Mathf.Round(-2.5)", "-2"}, {"Mathf.Round(-3.5)", "-4"},
      {"Mathf.Round(2.6)", "3"}, {"Mathf.RoundToInt(0.5)", "0"}, {"Mathf.RoundToInt(1.5)", "2"},
      {"Mathf.RoundToInt(-0.4)", "0"}, {"Mathf.FloorToInt(-1.5)", "-2"}, {"Mathf.CeilToInt(1.2)", "2"},
      {"Mathf.Floor(1.7)", "1"}, {"Mathf.Ceil(-1.2)", "-1"}, {"Mathf.Sqrt(9)", "3"}, {"Mathf.Pow(2, 10)", "1024"},
      {"Mathf.Sin(Mathf.PI / 2)", "1"}, {"Mathf.Cos(0)", "1"}, {"Mathf.Tan(0)", "0"},
      {"Mathf.Asin(1)", "Mathf.PI / 2"}, {"Mathf.Acos(1)", "0"}, {"Mathf.Atan(1)", "Mathf.PI / 4"},
      {"Mathf.Atan2(1, -1)", "3 * Mathf.PI / 4"}, {"Mathf.Exp(0)", "1"}, {"Mathf.Log(math.exp(2))", "2"},
      {"Mathf.Log(8, 2)", "3"}, {"Mathf.Log10(1000)", "3"}, {"Mathf.Deg2Rad * 180", "Mathf.PI"},
      {"Mathf.Rad2Deg * Mathf.PI", "180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // The expected side is a Lua expression too, so it can say Mathf.PI / 2; the parentheses keep
    // its operators together after the minus. An expression that raises an error counts as false.
    EXPECT_TRUE(truthy("math.abs((" + std::string(c.expression) + ") - (" + c.expected + ")) < 1e-9"));
  }
  run(R"(
    assert(Mathf.Approximately(1, 1 + 1e-7) and not Mathf.Approximately(1, 1.001))
    assert(Mathf.Approximately(0, Mathf.Epsilon) and Mathf.Epsilon > 0 and Mathf.Epsilon < 1e-44)
    assert(Mathf.Infinity == math.huge and Mathf.NegativeInfinity == -math.huge)
  )");
}

TEST_F(EngineLua, SmoothDampReachesItsTargetWithoutOvershoot) {
  // SmoothDamp keeps no state: the velocity it returns has to be passed into the next call. The
  // first case allows 600 steps of 1/30 s, 20 s in all, and checks at each step that the value
  // neither turns back nor passes the target. For the speed limit, 30 steps make one second, so at
  // a speed of 2 the value can reach 2 at most, and more than 1.5 shows that it really moved.
  const LuaCase cases[] = {
      {"upwards and downwards, a frame of 1/30 s at a time", R"(
        for _, c in ipairs({{0, 10}, {10, -4}}) do
          local from, to = c[1], c[2]
          local value, velocity = from, 0
          local reached = false
          for i = 1, 600 do
            local previous = value
            value, velocity = Mathf.SmoothDamp(value, to, velocity, 0.3, Mathf.Infinity, 1 / 30)
            if to > from then
              assert(value >= previous and value <= to, "step " .. i .. ": " .. value)
            else
              assert(value <= previous and value >= to, "step " .. i .. ": " .. value)
            end
            if math.abs(value - to) < 1e-3 then reached = true break end
          end
          assert(reached, "still at " .. value)
          assert(math.abs(velocity) < 0.1, velocity)
        end
      )"},
      {"the speed limit holds", R"(
        local value, velocity = 0, 0
        for _ = 1, 30 do value, velocity = Mathf.SmoothDamp(value, 100, velocity, 0.1, 2, 1 / 30) end
        assert(value <= 2 + 1e-6 and value > 1.5, value)
      )"},
      {"the step defaults to Time.deltaTime; a step of 0 changes nothing", R"(
        coroutine.step()
        local a, va = Mathf.SmoothDamp(0, 10, 0, 0.3)
        local b, vb = Mathf.SmoothDamp(0, 10, 0, 0.3, Mathf.Infinity, Time.deltaTime)
        assert(a == b and va == vb and a > 0)
        local c, vc = Mathf.SmoothDamp(3, 3, 0.5, 0.3, Mathf.Infinity, 0)
        assert(c == 3 and vc == 0.5, tostring(vc))
      )"},
  };
  for (const auto& c : cases) runCase(c.what, c.script);
}

}  // namespace
