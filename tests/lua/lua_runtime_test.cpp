// The runtime around the scripts: print to the host's log, script reads only
// through the reader, calls by dotted path, script routines on the stepped
// clock, and the per-frame driver with its events.
#include <filesystem>
#include <fstream>

#include "engine/Lifetime.h"
#include "engine/Time.h"
#include "lua/bind/FileReader.h"
#include "lua/bind/Looper.h"
#include "lua/bind/Routines.h"
#include "lua_fixture.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using luatest::LuaFixture;

class Runtime : public LuaFixture {
 protected:
  void writeScript(const std::string& name, const std::string& text) {
    // The reader is attached with the first script written, so tests that write none run on the
    // state as the fixture made it.
    if (!readerSet) {
      reader.AddSearchPath(dir.str());
      state->setReader(&reader);
      readerSet = true;
    }
    dir.write(name, text);
  }

  testsupport::TempFolder dir{"velmor-lua-runtime"};
  lua::FileReader reader;
  bool readerSet = false;
};

TEST_F(Runtime, PrintWritesOneLineToTheHostLog) {
  // Arguments are joined by tabs as in Lua's own print, and the nil in the middle must neither
  // vanish nor cut the line short.
  run("print('a', 1, nil, true, 2.5)");
  EXPECT_TRUE(log.containsExact("a\t1\tnil\ttrue\t2.5", engine::LogLevel::Info));
}

TEST_F(Runtime, ScriptsAreReadThroughTheReaderOnly) {
  writeScript("mod/helper.lua", "local M = {} function M.twice(x) return 2 * x end return M");
  writeScript("Main.lua", "return 'main', 2");
  // The dot in a module name stands for a folder, and loadfile adds the missing ".lua". With
  // package.path and package.cpath empty, Lua's own file search has nowhere to look, so the reader
  // is the only source.
  run(R"(
    local helper = require('mod.helper')
    assert(helper.twice(4) == 8)
    assert(require('mod.helper') == helper)         -- loaded once
    local a, b = dofile('Main.lua')
    assert(a == 'main' and b == 2)
    assert(loadfile('mod/helper')().twice(1) == 2)
    local ok, err = pcall(require, 'io_missing')
    assert(not ok and err:find("no script 'io_missing' in the host's reader", 1, true), err)
    assert(package.path == '' and package.cpath == '')
  )");
  auto results = state->DoFile("Main");
  ASSERT_TRUE(results);
  EXPECT_EQ(*(*results)[0].text(), "main");
  EXPECT_FALSE(state->DoFile("Nowhere").has_value());
  EXPECT_TRUE(log.contains("DoFile: no script 'Nowhere'"));
}

TEST_F(Runtime, CallFunctionFollowsADottedPath) {
  run(R"(
    Game = { Nested = { Deep = function(a, b) return a + b, 'deep' end } }
    function Game.Start(x) return 'started ' .. tostring(x) end
    local Base = { OnClick = function() return 'base click' end }
    Panel = setmetatable({}, { __index = Base })
    Trap = setmetatable({}, { __index = function() error('trap') end })
  )");
  struct Case {
    const char* path;
    std::optional<std::string> first;  // nullopt: nothing
  };
  // A path gives nothing when a part is missing, when it ends at a table ("Game"), when it goes on
  // past a function ("Game.Start.x"), or when an __index raises an error ("Trap.Anything"). None
  // of these may write to the log.
  const Case cases[] = {
      {"Game.Start", "started 5"},
      {"Panel.OnClick", "base click"},
      {"Game.Missing", std::nullopt},
      {"Missing.Start", std::nullopt},
      {"Game", std::nullopt},
      {"Game.Start.x", std::nullopt},
      {"Trap.Anything", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log.clear();
    auto results = state->CallFunction(c.path, {int64_t(5)});
    ASSERT_EQ(results.has_value(), c.first.has_value());
    if (c.first) {
      EXPECT_EQ(*(*results)[0].text(), *c.first);
    }
    EXPECT_TRUE(log.lines().empty());
  }
  // Three segments with an integer and a float: 2 + 3.5 gives 5.5, and the second result is kept
  // too.
  auto deep = state->CallFunction("Game.Nested.Deep", {int64_t(2), 3.5});
  ASSERT_TRUE(deep && deep->size() == 2);
  EXPECT_EQ(*(*deep)[0].number(), 5.5);
  EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(Runtime, ARoutineWaitsSecondsOfSteppedTime) {
  run(R"(
    stage = 0
    co = coroutine.start(function(first)
      stage = first
      coroutine.wait(1)
      stage = 2
      coroutine.step()
      stage = 3
    end, 1)
  )");
  run("assert(stage == 1)");  // ran at once up to its first wait
  int frames = 0;
  for (; frames < 20; ++frames) {
    lua_getglobal(state->L(), "stage");
    const int stage = static_cast<int>(lua_tonumber(state->L(), -1));
    lua_pop(state->L(), 1);
    if (stage == 2) break;
    step();
  }
  // Ten additions of 0.1 in doubles end just below 1, hence the small tolerance here and the spare
  // frame allowed below.
  EXPECT_GE(engine::Time::time(), 1.0 - 1e-9);
  EXPECT_LE(frames, 11);  // 0.1 s frames: the tenth or (rounding) the eleventh
  EXPECT_GE(frames, 10);
  // coroutine.step() waits for one frame, so a single step brings the last stage, and the finished
  // routine is no longer counted as running.
  step();
  run("assert(stage == 3)");
  EXPECT_EQ(state->routines().running(), 0u);
}

TEST_F(Runtime, ScaledWaitsStopWithTimeRealtimeWaitsDoNot) {
  run(R"(
    scaled, real = false, false
    coroutine.start(function() coroutine.wait(0.3) scaled = true end)
    coroutine.start(function() coroutine.waitRealtime(0.3) real = true end)
  )");
  engine::Time::setTimeScale(0);
  // Six frames of 0.1 s are 0.6 s of real time, twice the wait, while scaled time stands still at
  // scale 0. The second six frames let the scaled wait finish.
  step(6);
  run("assert(real and not scaled)");
  engine::Time::setTimeScale(1);
  step(6);
  run("assert(scaled)");
}

TEST_F(Runtime, RoutinesFailStopAndDieAlone) {
  run(R"(
    ticks, other = 0, 0
    coroutine.start(function() coroutine.step() error('routine fault') end)
    coroutine.start(function() while true do other = other + 1 coroutine.step() end end)
    stopped = coroutine.start(function() while true do ticks = ticks + 1 coroutine.step() end end)
  )");
  step(2);
  EXPECT_TRUE(log.contains("routine fault"));
  EXPECT_TRUE(log.contains("stack traceback:"));
  // Each loop ran once at its start and once in each of two frames, which makes 3. The routine
  // that failed beside them did not cost them a turn.
  run("assert(ticks == 3 and other == 3); coroutine.stop(stopped)");
  step(2);
  run("assert(ticks == 3 and other == 5)");
  EXPECT_NE(failure("coroutine.wait(1)").find("coroutine waits only work inside coroutine.start"), std::string::npos);
  // A routine dies with the component it runs on.
  engine::Destroy(host);
  step(3);
  // The count goes from 5 to 6 and no further: Destroy takes effect at the end of the frame, so
  // the routine gets one more turn before it dies.
  run("assert(other == 6, other)");
  EXPECT_EQ(state->routines().running(), 0u);
}

TEST_F(Runtime, TheDriverRaisesTheFrameEventsInOrder) {
  lua::LuaLooper::Attach(*hostObject, *state);
  run(R"(
    seen, fixed = {}, 0
    UpdateBeat:Add(function(dt, unscaled) seen[#seen + 1] = 'U' .. dt end)
    LateUpdateBeat:Add(function() seen[#seen + 1] = 'L' end)
    FixedUpdateBeat:Add(function(step) fixed = fixed + 1 assert(step == 0.02) end)
  )");
  // Ten frames of 0.1 s give 20 entries, an update and a late update in turn. One second holds 50
  // fixed steps of 0.02 s, and the range of one either way allows for rounding.
  step(10);
  run(R"(
    assert(seen[1] == 'U0.1' and seen[2] == 'L' and #seen == 20, table.concat(seen, ','))
    assert(fixed >= 49 and fixed <= 51, fixed)     -- 0.02 s steps over 1 s
  )");
}

TEST_F(Runtime, ListenersChangedDuringACallApplyAsTheyShould) {
  lua::LuaLooper::Attach(*hostObject, *state);
  run(R"(
    log = {}
    local function late() log[#log + 1] = 'late' end
    local function added() log[#log + 1] = 'added' end
    local function first()
      log[#log + 1] = 'first'
      UpdateBeat:Remove(late)
      UpdateBeat:Add(added)
    end
    UpdateBeat:Add(first)
    UpdateBeat:Add(late)
  )");
  // In the first frame "late" is removed before its turn and must not run, while "added" has to
  // wait for the next frame.
  step();
  run("assert(table.concat(log, ',') == 'first', table.concat(log, ','))");
  step();
  // In the second frame "first" adds the listener once more, but that copy waits in turn, so
  // "added" appears only once.
  run("assert(table.concat(log, ',') == 'first,first,added', table.concat(log, ','))");
}

}  // namespace
