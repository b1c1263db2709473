// The framework classes as scripts use them: timers calling Lua targets on
// the stepped clock, script functions in the per-frame tick list, the game
// manager's script operations on a small host, and bad arguments raising
// Lua errors.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


#include "engine/Lifetime.h"
#include "engine/ProtectedStorage.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "core/Ports.h"
#include "core/NotiConst.h"
#include "core/TickManager.h"
#include "framework/TimerManager.h"
#include "lua_fixture.h"
#include "network/NetworkManager.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

using luatest::LuaFixture;

// What the game manager asks of the loading screen.
class RecordingScreen final : public ILoadingScreen {
 public:
  // Only the text of each tip is kept; the two numbers passed with it are dropped.
  std::vector<std::string> tips;
  // Names of the calls in the order they arrive, so a test can compare the whole sequence at once.
  std::vector<std::string> calls;
  // Returning the stock text lets tests build their expected strings from defaultLoadingText.
  std::string GetText(std::string_view field) const override { return defaultLoadingText(field); }
  void SetText(std::string_view, std::string) override {}
  void SetLoadTips(const std::string& t, float, float) override { tips.push_back(t); }
  void SetPercentText(const std::string&) override {}
  void SetSliderRange(float, float) override {}
  void HidLoadTips() override { calls.push_back("HidLoadTips"); }
  void HideSlider() override { calls.push_back("HideSlider"); }
  void ClientDisable(const std::string& e) override { calls.push_back("ClientDisable:" + e); }
  void Dispose() override {
    calls.push_back("Dispose");
    // Disposing only takes the screen out of the port. The object itself belongs to the fixture
    // and stays readable, so its recorded calls can be checked afterwards.
    Port<ILoadingScreen>::uninstall(this);
  }
};

// Builds one GameObject with a timer manager and a game manager, and leaves both within reach of
// scripts as the globals tm and game. Tests drive them with run() and step(), then check results
// through Lua expressions or the host pointers.
class FrameworkBindings : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // Kept under the temporary folder, so saved values such as the auth token stay within one
    // test.
    engine::ProtectedStorage::open(root + "/protected");
    Port<ILoadingScreen>::install(&screen);
    lua::RegisterAll(*state);

    managers = engine::GameObject::Create("GameManager");
    AppFacade& app = AppFacade::Instance();
    timer = app.AddManager<TimerManager>(ManagerName::Timer);
    game = app.AddManager<GameManager>(ManagerName::Game);
    // A fatal failure in SetUp keeps the test body from running, so tests can use both pointers
    // without checking them.
    ASSERT_TRUE(timer && game);
    step();  // the components start (the timer on its default interval)
    run(R"(
      game = LuaHelper.GetGameManager()
      tm = GameObject.Find("GameManager"):GetComponent("TimerManager")
      assert(game ~= nil and tm ~= nil, "managers not reachable")
    )");
  }

  // The base fixture is torn down first, while the storage is still open.
  void TearDown() override {
    LuaFixture::TearDown();
    engine::ProtectedStorage::close();
  }

  // Evaluates a Lua expression in the test's state. Anything but a number is reported as a test
  // failure, and the -1 only lets the caller carry on.
  double number(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=value");
    if (!r || r->empty() || !(*r)[0].number()) {
      ADD_FAILURE() << "not a number: " << expression;
      return -1;
    }
    return *(*r)[0].number();
  }

  // Must stay declared before root, which is initialised from it; members are built in declaration
  // order.
  testsupport::TempFolder folder{"velmor-fwlua"};
  const std::string root = folder.str();
  RecordingScreen screen;
  // These three pointers do not own their objects, and nothing in this fixture deletes them.
  engine::GameObject* managers = nullptr;
  TimerManager* timer = nullptr;
  GameManager* game = nullptr;
};

// ---- timers ----

TEST_F(FrameworkBindings, TimerCallsALuaFunctionAndATableTargetOnItsInterval) {
  // A function target is called directly, a table target through its TimerUpdate method with the
  // table as self, which is how probe.hits gets counted.
  run(R"(
    calls = 0
    fn = TimerInfo.New("Fn", function() calls = calls + 1 end)
    probe = {hits = 0}
    function probe:TimerUpdate() self.hits = self.hits + 1 end
    obj = TimerInfo.New("Probe", probe)
    assert(obj.target == probe and obj.className == "Probe" and obj.tick == 0)
    tm:AddTimerEvent(fn)
    tm:AddTimerEvent(fn)  -- already present: once
    tm:AddTimerEvent(obj)
    tm:StartTimer(0.5)
    assert(tm.Interval == 0.5)
  )");
  // The first pass runs at once; then one every 0.5 s of 0.1 s frames.
  EXPECT_EQ(number("calls"), 1);
  step(5);
  EXPECT_EQ(number("calls"), 2);
  step(5);
  EXPECT_EQ(number("calls"), 3);
  EXPECT_EQ(number("probe.hits"), 3);
  EXPECT_EQ(number("fn.tick"), 3);
  // Three adds leave two entries, because fn was already present the second time.
  ASSERT_EQ(timer->objects().size(), 2u);

  run("tm:StopTimer()");
  // 20 frames are 2 s, time for four more runs had the timer not been stopped.
  step(20);
  EXPECT_EQ(number("calls"), 3);
}

TEST_F(FrameworkBindings, StoppedTimersKeepTheirTickAndDeletedOnesLeaveAfterTheRun) {
  // The order of the adds matters: killer comes before second, so the mark is set before the same
  // run reaches second. The entry itself leaves the list only once the run is over, which leaves
  // fn and killer.
  run(R"(
    calls = 0
    fn = TimerInfo.New("Fn", function() calls = calls + 1 end)
    later = 0
    second = TimerInfo.New("Later", function() later = later + 1 end)
    -- the first target marks the second deleted during the same run
    killer = TimerInfo.New("Killer", function() tm:RemoveTimerEvent(second) end)
    tm:AddTimerEvent(fn)
    tm:AddTimerEvent(killer)
    tm:AddTimerEvent(second)
    tm.Interval = 1
    tm:StartTimer(1)
  )");
  EXPECT_EQ(number("later"), 0);  // skipped in the run that deleted it
  EXPECT_EQ(timer->objects().size(), 2u);
  run(R"(
    assert(second.delete == true)
    tm:StopTimerEvent(fn)
    assert(fn.stop == true)
  )");
  // Two intervals of 1 s pass. The stopped fn stays in the list but sits both out, so its count
  // and its tick remain 1.
  step(20);
  EXPECT_EQ(number("calls"), 1);
  EXPECT_EQ(number("fn.tick"), 1);
  run("tm:ResumeTimerEvent(fn)");
  // Resuming does not call the target by itself; the next run, within these 10 frames, brings both
  // values to 2.
  step(10);
  EXPECT_EQ(number("calls"), 2);
  EXPECT_EQ(number("fn.tick"), 2);
}

TEST_F(FrameworkBindings, AFailingTimerTargetIsLoggedAndTheOthersStillRun) {
  // Two kinds of failure come before the working target: a function that raises, and a table
  // without TimerUpdate, which TimerInfo.New accepts and which is only reported when the timer
  // runs.
  run(R"(
    calls = 0
    tm:AddTimerEvent(TimerInfo.New("Broken", function() error("boom") end))
    tm:AddTimerEvent(TimerInfo.New("NoMethod", {}))
    tm:AddTimerEvent(TimerInfo.New("Fn", function() calls = calls + 1 end))
    tm:StartTimer(1)
  )");
  step(10);
  // One run when the timer starts and one after 10 frames of 0.1 s.
  EXPECT_EQ(number("calls"), 2);
  EXPECT_TRUE(log.contains("boom"));
  EXPECT_TRUE(log.contains("timer target has no TimerUpdate function"));
}

// ---- ticks ----

TEST_F(FrameworkBindings, ScriptTicksRunEveryFrameByFunctionIdentity) {
  // Unlike event listeners and timer entries, ticks are not merged: two adds mean two calls per
  // frame, and each removal takes away one of them.
  run(R"(
    hits = 0
    function tick() hits = hits + 1 end
    TickManager.AddTick(tick)
    TickManager.AddTick(tick)   -- twice: runs twice
    TickManager.RemoveTick(function() end)  -- never added: nothing
  )");
  step();
  EXPECT_EQ(number("hits"), 2);
  run("TickManager.RemoveTick(tick)");  // the first occurrence only
  step();
  EXPECT_EQ(number("hits"), 3);
  run(R"(
    once = 0
    function selfRemoving() once = once + 1; TickManager.RemoveTick(selfRemoving) end
    TickManager.AddTick(selfRemoving)
    TickManager.RemoveTick(tick)
  )");
  // selfRemoving runs in the first of the three frames only. The last copy of tick was removed
  // before them, so hits stays at 3.
  step(3);
  EXPECT_EQ(number("once"), 1);
  EXPECT_EQ(number("hits"), 3);
  EXPECT_EQ(TickManager::Size(), 0u);

  // A function removed as often as it was added is no longer held.
  run(R"(
    held = setmetatable({}, {__mode = "k"})
    local f = function() end
    held[f] = true
    TickManager.AddTick(f)
    TickManager.AddTick(f)
    TickManager.RemoveTick(f)
    TickManager.RemoveTick(f)
  )");
  state->releasePending();
  // held has weak keys, and the local f ended with its chunk, so the entry disappears unless the
  // tick list still refers to the function. A reference left over from either add would fail the
  // assert.
  run("collectgarbage('collect'); assert(next(held) == nil, 'the tick list still holds the function')");
}

TEST_F(FrameworkBindings, ATickAddedDuringThePassRunsInThatPassAndErrorsDoNotStopTheList) {
  // The pass reaches entries appended while it runs, in contrast to an event dispatch, which
  // leaves them for the next one. The #order == 1 test makes the second tick add late only once.
  run(R"(
    order = {}
    function late() order[#order + 1] = "late" end
    TickManager.AddTick(function() error("tick failed on purpose") end)
    TickManager.AddTick(function()
      order[#order + 1] = "first"
      if #order == 1 then TickManager.AddTick(late) end
    end)
  )");
  step();
  auto r = state->DoString("return table.concat(order, ',')");
  ASSERT_TRUE(r && !r->empty());
  EXPECT_EQ(*(*r)[0].text(), "first,late");
  EXPECT_TRUE(log.contains("tick failed on purpose"));
}

// ---- the game manager's script operations ----

TEST_F(FrameworkBindings, GameManagerScriptOperationsReachTheHost) {
  // Nothing in the test creates the saved folder, so SaveFile has to.
  const std::string file = root + "/saved/bytes.bin";
  // The path is spliced into a single-quoted Lua literal and must hold no quote or backslash.
  // Inside the raw string, \0 reaches Lua as an escape and becomes a zero byte there. /dev/null is
  // not a directory, so no file can be created below it and that save has to return false.
  run("path = '" + file + R"('
    game:SaveAuthTokenToLocal("tok-1")
    assert(AppConst.auth_token == "tok-1")
    local ok, err = pcall(game.SaveAuthTokenToLocal, game, "")
    assert(not ok and err:find("token is Null or Empty:", 1, true), tostring(err))
    game:SetPreLoadTips(50, 200)
    game:PrepareEnd()
    game:goComment()
    assert(game:SaveFile(path, "a\0b") == true)
    assert(game:SaveFile("/dev/null/x/y", "z") == false)
    assert(game:UnZipBaseData("missing.txt") == false)
    game.updateMaxSize = 2048
    game.isExtractRes = true
    game:AndroidJsonData('{"event": 7, "x": 1}')
    game:LoadDispose()
  )");
  EXPECT_EQ(engine::ProtectedStorage::GetString("AUTH_TOKEN"), "tok-1");
  ASSERT_FALSE(screen.tips.empty());
  // 50 of 200 gives the 25%.
  EXPECT_EQ(screen.tips.back(), defaultLoadingText("Loading_Tips") + "25%");
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"HideSlider", "HidLoadTips", "Dispose"}));
  // The explicit length 3 is needed because a string built from the literal alone would end at the
  // zero byte.
  EXPECT_EQ(testsupport::readFile(file), std::string("a\0b", 3));
  EXPECT_EQ(game->updateMaxSize, 2048.0f);
  EXPECT_TRUE(game->isExtractRes);
  std::vector<std::pair<int, std::string>> events;
  // AndroidJsonData only queued its event; DeliverEvents hands it to the handler set here.
  NetworkManager::SetNetworkHandler([&](int e, const std::string& t) { events.emplace_back(e, t); });
  NetworkManager::DeliverEvents();
  // The handler refers to the local events, so it is cleared before the ASSERT below can leave the
  // function early.
  NetworkManager::SetNetworkHandler(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 7);
  // The token may be stored but must not show up in the log.
  EXPECT_FALSE(log.contains("tok-1"));
}

TEST_F(FrameworkBindings, ADestroyedGameManagerIsAnErrorNotACrash) {
  // The script reference outlives the host object, so the later call goes through a handle whose
  // target is gone.
  run("held = game");
  engine::DestroyImmediate(game);
  const std::string error = failure("held:PrepareEnd()");
  EXPECT_NE(error.find("destroyed"), std::string::npos) << error;
}

TEST_F(FrameworkBindings, BadArgumentsRaiseLuaErrors) {
  // expected is a fragment to find in the error message, which leaves the rest of the wording
  // free.
  struct Case {
    const char* code;
    const char* expected;
  };
  // TimerManager.StartTimer(1) uses a dot, so 1 lands where the manager should be. 1e300 is a
  // proper Lua number and is refused for its size, not its type.
  const Case cases[] = {
      {"tm:AddTimerEvent(nil)", "TimerInfo expected"},
      {"tm:RemoveTimerEvent()", "TimerInfo expected"},
      {"tm:StopTimerEvent(5)", "TimerInfo"},
      {"tm:ResumeTimerEvent({})", "TimerInfo"},
      {"tm:StartTimer('soon')", "number"},
      {"TimerManager.StartTimer(1)", "TimerManager"},
      {"TimerInfo.New('x')", "function or table expected"},
      {"TimerInfo.New('x', 5)", "function or table"},
      {"TimerInfo.New('x', function() end).tick = 'many'", "number"},
      {"TickManager.AddTick()", "function expected"},
      {"TickManager.AddTick({})", "function expected"},
      {"TickManager.RemoveTick(3)", "function"},
      {"game:SetPreLoadTips('a', 1)", "number"},
      {"game:SetPreLoadTips(1e300, 1)", "out of range"},
      {"game:SaveFile('x')", "argument"},
      {"game:SaveFile('x', {})", "string"},
      {"game:AndroidJsonData()", "argument"},
      {"game.updateMaxSize = 'big'", "number"},
      {"game.noSuchField = 1", "noSuchField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // Nothing half-done: no timer was added, no tick registered.
  EXPECT_TRUE(timer->objects().empty());
  // The tick list is static, so this also shows that earlier tests left nothing in it.
  EXPECT_EQ(TickManager::Size(), 0u);
}

// ---- LuaHelper ----

TEST_F(FrameworkBindings, TheJsonRelayLogsItsTextsLengthInUtf16Units) {
  struct Case {
    // A raw string keeps the backslash escapes as text for Lua to decode, whereas bytes has them
    // decoded by C++.
    const char* lua;    // the text as a Lua string literal's body
    std::string bytes;  // the same text
    int length;
  };
  // The lengths are not byte counts: in the second case a two-byte and a three-byte sequence give
  // one unit each, so 5 bytes count as 2. In the last, the cut-off sequence reads as a single
  // U+FFFD and z adds the other unit.
  const Case cases[] = {
      {R"({"a":1})", R"({"a":1})", 7},
      {R"(\xC3\xA9\xE4\xB8\xAD)", "\xC3\xA9\xE4\xB8\xAD", 2},
      {R"(\xF0\x9F\x98\x80)", "\xF0\x9F\x98\x80", 2},  // past U+FFFF: a surrogate pair
      // Ill-formed bytes: one unit for each U+FFFD they read as.
      {R"(\x80\x80)", "\x80\x80", 2},
      {R"(\xC0\xAF)", "\xC0\xAF", 2},
      {R"(\xF0\x9F\x98z)", "\xF0\x9F\x98z", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    // Cleared so that each case can match only its own log line.
    log.clear();
    run(std::string("LuaHelper.OnJsonCallFunc('") + c.lua + "', nil)");
    EXPECT_TRUE(log.contains("OnJsonCallback data:>>" + c.bytes + " lenght:>>" + std::to_string(c.length)));
  }
}

}  // namespace
