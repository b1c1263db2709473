// The two boundaries: a script error in any host-to-script call is logged
// with its traceback and the call yields nothing (the state lives on); a C++
// exception in a bound member becomes a Lua error after its destructors ran.
#include <stdexcept>
#include <string>

#include "engine/Lifetime.h"
#include "lua/bind/Looper.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// Both counters are needed: liveGuards is also 0 when no Guard was ever made, so destroyedGuards
// proves that one existed and was destroyed. They are globals that outlive a test, hence the reset
// in SetUp.
int liveGuards = 0;
int destroyedGuards = 0;

struct Guard {
  Guard() { ++liveGuards; }
  ~Guard() {
    --liveGuards;
    ++destroyedGuards;
  }
};

struct Thrower {
  static inline int value = 0;
};

// Registers functions that fail in different ways, then judges the outcome by the captured log,
// the guard counters and the state's Lua stack.
class Errors : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    liveGuards = destroyedGuards = 0;
    Thrower::value = 0;
    lua::Class<Thrower>(*state, "Thrower")
        .method("Fail", [](const std::string& why) -> int {
          // The guard and the heap string are both alive at the throw. They must be unwound before
          // the Lua error is raised, since a Lua error may leave by a long jump that skips
          // destructors.
          Guard guard;
          std::string local = "a heap string that must be freed " + why;
          throw std::runtime_error("kaput: " + why);
        })
        .method("Odd", []() -> int {
          Guard guard;
          // An int is no std::exception and has no what(), so the script sees "unknown C++
          // exception" after the member's name.
          throw 42;
        })
        .method("Relay", [](lua::LuaRef fn) {
          Guard guard;
          // A failing callback gives an empty result instead of an error passing through this
          // frame, so Relay returns normally either way. The argument 1 ends up in the text
          // "callback fault 1".
          auto r = fn.call({int64_t(1)});
          return r ? "returned" : "nothing";
        })
        .property("value", [] { return Thrower::value; },
                  [](int v) {
                    // Throws before the assignment, so a rejected value leaves the old one in
                    // place.
                    if (v < 0) throw std::invalid_argument("negative");
                    Thrower::value = v;
                  });
  }

  // The level and the fragment must match on the same log entry. Entries stay until log.clear(),
  // so callers clear first where an older error could match.
  bool errorLogged(const std::string& fragment) const {
    for (const auto& l : log.lines())
      if (l.level == engine::LogLevel::Error && l.text.find(fragment) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Errors, AScriptErrorInAnyHostCallIsLoggedWithItsTraceback) {
  // The message is joined at run time, so "broken rule" appears nowhere in the source and can only
  // come from the raised error.
  run(R"(
    Game = {}
    local function inner() error('broken ' .. 'rule') end
    function Game.Start() inner() end
    function Fails() inner() end
  )");
  struct Entry {
    const char* what;
    std::function<bool()> call;  // true when the call yielded something
  };
  const Entry entries[] = {
      {"CallFunction", [&] { return state->CallFunction("Game.Start", {}).has_value(); }},
      {"LuaRef", [&] { return state->GetFunction("Fails").call().has_value(); }},
      {"DoString", [&] { return state->DoString("Fails()").has_value(); }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.what);
    // Without this, the first entry's error would satisfy the checks of the later ones.
    log.clear();
    EXPECT_FALSE(e.call());
    EXPECT_TRUE(errorLogged("broken rule"));
    EXPECT_TRUE(errorLogged("stack traceback:"));
    EXPECT_TRUE(errorLogged("in function 'inner'"));
  }
  // Not fatal: the state keeps working and its stack is clean.
  EXPECT_EQ(lua_gettop(state->L()), 0);
  run("assert(1 + 1 == 2)");
}

// A held reference keeps its state's traceback handler after the first call;
// each state has its own.
TEST_F(Errors, AHeldReferenceIsTracedOnEveryCallInEveryState) {
  const char* script = R"(
    local function inner() error('held ' .. 'fault') end
    function Fails() inner() end
    function Works() return 1 end
  )";
  run(script);
  // Declared outside the loop so that it outlives the references taken from it, which are released
  // at the end of each pass.
  lua::State other;
  ASSERT_TRUE(other.Start());
  ASSERT_TRUE(other.DoString(script));
  // Each state comes twice in a row, so both its first failing call and a later one are checked.
  for (lua::State* s : {state.get(), state.get(), &other, &other}) {
    const lua::LuaRef fails = s->GetFunction("Fails");
    log.clear();
    EXPECT_FALSE(fails.call().has_value());
    EXPECT_TRUE(errorLogged("held fault"));
    EXPECT_TRUE(errorLogged("in function 'inner'"));
    auto works = s->GetFunction("Works").call();
    ASSERT_TRUE(works && works->size() == 1);
    EXPECT_EQ(*(*works)[0].get<int64_t>(), 1);
    EXPECT_EQ(lua_gettop(s->L()), 0);
  }
}

TEST_F(Errors, AnErrorInAPerFrameListenerIsLoggedEveryFrameAndNotFatal) {
  lua::LuaLooper::Attach(*hostObject, *state);
  run(R"(
    calls = 0
    UpdateBeat:Add(function() calls = calls + 1; error('frame fault') end)
  )");
  log.clear();
  // The counter rises before the error, so three logged faults and calls == 3 together show that
  // the listener stays subscribed after failing.
  step(3);
  EXPECT_EQ(log.count("frame fault"), 3u);
  run("assert(calls == 3)");
}

TEST_F(Errors, ACppExceptionBecomesALuaErrorAfterItsDestructorsRan) {
  // The arguments 1, true make find a plain search, as the dot in "Thrower.Fail" would otherwise
  // match any character. The assignment is wrapped in a function because pcall needs something to
  // call.
  run(R"(
    local ok, err = pcall(Thrower.Fail, 'now')
    assert(not ok)
    assert(err:find('Thrower.Fail: kaput: now', 1, true), err)
    local ok2, err2 = pcall(Thrower.Odd)
    assert(not ok2 and err2:find('Thrower.Odd: unknown C++ exception', 1, true), err2)
    local ok3, err3 = pcall(function() Thrower.value = -1 end)
    assert(not ok3 and err3:find('Thrower.value: negative', 1, true), err3)
    Thrower.value = 3
  )");
  // One guard each from Fail and Odd; the property setter makes none.
  EXPECT_EQ(destroyedGuards, 2);
  EXPECT_EQ(liveGuards, 0);
  EXPECT_EQ(Thrower::value, 3);
  // Uncaught in the script, it is a script error like any other.
  const std::string error = failure("Thrower.Fail('late')");
  EXPECT_NE(error.find("kaput: late"), std::string::npos);
  EXPECT_NE(error.find("stack traceback:"), std::string::npos);
  EXPECT_EQ(liveGuards, 0);
}

TEST_F(Errors, AScriptErrorInsideABoundCallStaysInThatCallback) {
  run(R"(
    assert(Thrower.Relay(function(x) error('callback fault ' .. x) end) == 'nothing')
    assert(Thrower.Relay(function(x) return x end) == 'returned')
  )");
  // The snippet itself succeeded, yet the callback's error was still logged on the way.
  EXPECT_TRUE(errorLogged("callback fault 1"));
  EXPECT_EQ(liveGuards, 0);
}

}  // namespace
