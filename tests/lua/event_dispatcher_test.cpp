// EventDispatcher through Lua (and its host-side listeners): one entry per
// function, removal during a dispatch, additions during a dispatch, clearing.
#include <gtest/gtest.h>

#include <string>

#include "lua/EventDispatcher.h"
#include "lua_fixture.h"

namespace {

// Fixture in which scripts append to the global Lua list calls through note() and C++ reads it
// back with joined(). The listener table is reached through static functions and so outlives one
// test, which is why it is emptied both before and after each.
class Events : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    EventDispatcher::RemoveEventListeners();
    lua::RegisterEventDispatcher(*state);
    // Both are globals, so functions created by later run() chunks on this state can reach them.
    run("calls = {}; function note(s) calls[#calls + 1] = s end");
  }
  void TearDown() override {
    EventDispatcher::RemoveEventListeners();  // drop script references before the state goes
    LuaFixture::TearDown();
  }

  // The notes written so far, joined with spaces; then forgotten.
  std::string joined() {
    // Reading also resets the list, so a second joined() in a test sees only what was noted since
    // the first. An empty list gives "", which stays distinct from a chunk that failed.
    auto r = state->DoString("local s = table.concat(calls, ' '); calls = {}; return s");
    if (!r || r->empty()) return "<failed>";
    return (*r)[0].text().value_or("<not text>");
  }

  bool has(const std::string& name) { return EventDispatcher::HasEventListener(name); }
};

TEST_F(Events, TheSameFunctionTwiceIsOneEntry) {
  run(R"(
    local f = function() note("f") end
    EventDispatcher.AddEventListener("hit", f)
    EventDispatcher.AddEventListener("hit", f)
    EventDispatcher.Dispatch("hit", nil)
  )");
  EXPECT_EQ(joined(), "f");
  // The single note could also come from a dispatch that skips repeats; the size shows that the
  // second add stored nothing.
  EXPECT_EQ(EventDispatcher::Listeners()->at("hit")->size(), 1u);
}

TEST_F(Events, DifferentFunctionsWithTheSameBodyAreTwoEntries) {
  // Each pass captures its own i, which makes two distinct functions. Without a differing upvalue,
  // Lua 5.2 and 5.3 may hand out the same closure twice.
  run(R"(
    for i = 1, 2 do EventDispatcher.AddEventListener("hit", function() note("f" .. i) end) end
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_EQ(joined(), "f1 f2");
}

TEST_F(Events, RemovingOneFunctionKeepsTheOthersInOrder) {
  // The removal under "nothing" names a list that was never created and must leave "hit" alone.
  run(R"(
    a = function() note("a") end
    b = function() note("b") end
    c = function() note("c") end
    EventDispatcher.AddEventListener("hit", a)
    EventDispatcher.AddEventListener("hit", b)
    EventDispatcher.AddEventListener("hit", c)
    EventDispatcher.RemoveEventListener("hit", b)
    EventDispatcher.RemoveEventListener("nothing", b)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_EQ(joined(), "a c");
}

TEST_F(Events, ACallbackRemovingItselfDoesNotDisturbTheRunningDispatch) {
  // self is a global, so the function can look itself up when it runs. Removing entry 2 of 3 moves
  // "last" down to position 2; a loop walking the live list by index would go on to 3 and miss it.
  run(R"(
    self = function() note("self"); EventDispatcher.RemoveEventListener("hit", self) end
    EventDispatcher.AddEventListener("hit", function() note("first") end)
    EventDispatcher.AddEventListener("hit", self)
    EventDispatcher.AddEventListener("hit", function() note("last") end)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_EQ(joined(), "first self last");
  run("EventDispatcher.Dispatch('hit')");
  EXPECT_EQ(joined(), "first last");
}

TEST_F(Events, ACallbackRemovingALaterOneLeavesItInThisDispatchOnly) {
  // The remover runs before later is reached, so the first result shows that a dispatch works on
  // the entries present when it began.
  run(R"(
    later = function() note("later") end
    EventDispatcher.AddEventListener("hit", function() note("remover"); EventDispatcher.RemoveEventListener("hit", later) end)
    EventDispatcher.AddEventListener("hit", later)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_EQ(joined(), "remover later");
  run("EventDispatcher.Dispatch('hit')");
  EXPECT_EQ(joined(), "remover");
}

TEST_F(Events, ACallbackAddedDuringADispatchRunsFromTheNextOne) {
  // In the second dispatch the adder adds the same function again. It is already an entry, so it
  // still runs once.
  run(R"(
    added = function() note("added") end
    EventDispatcher.AddEventListener("hit", function() note("adder"); EventDispatcher.AddEventListener("hit", added) end)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_EQ(joined(), "adder");
  run("EventDispatcher.Dispatch('hit')");
  EXPECT_EQ(joined(), "adder added");
}

TEST_F(Events, DispatchPassesNoArguments) {
  // select("#", ...) counts nil arguments too, so "0" means that not even a nil stands in for the
  // payload.
  run(R"(
    EventDispatcher.AddEventListener("hit", function(...) note(tostring(select("#", ...))) end)
    EventDispatcher.Dispatch("hit", { payload = 1 })
  )");
  EXPECT_EQ(joined(), "0");
}

TEST_F(Events, HasEventListener) {
  EXPECT_FALSE(has("never"));  // no table at all yet
  // One function under two names makes two independent entries: removing it from 'a' leaves 'b' as
  // it was.
  run("f = function() end; EventDispatcher.AddEventListener('a', f); EventDispatcher.AddEventListener('b', f)");
  run("assert(EventDispatcher.HasEventListener('a') == true)");
  run("assert(EventDispatcher.HasEventListener('never') == false)");
  run("EventDispatcher.RemoveEventListener('a', f)");
  EXPECT_FALSE(has("a"));  // an empty list counts as none
  EXPECT_TRUE(has("b"));
}

TEST_F(Events, RemoveEventListenersByNameOrAll) {
  run(R"(
    f = function() note("f") end
    EventDispatcher.AddEventListener("a", f)
    EventDispatcher.AddEventListener("b", f)
    EventDispatcher.RemoveEventListeners("a")
  )");
  EXPECT_FALSE(has("a"));
  EXPECT_TRUE(has("b"));
  run("EventDispatcher.RemoveEventListeners()");
  // Clearing without a name drops the whole table, not just its lists, so the checks and the
  // dispatch below run against a null table.
  EXPECT_EQ(EventDispatcher::Listeners(), nullptr);
  EXPECT_FALSE(has("a"));
  EXPECT_FALSE(has("b"));
  run("EventDispatcher.Dispatch('b')");
  EXPECT_EQ(joined(), "");
  // A name on no table at all clears (nothing) and later additions start a new table.
  run("EventDispatcher.RemoveEventListeners('a'); EventDispatcher.AddEventListener('a', f); EventDispatcher.Dispatch('a')");
  EXPECT_EQ(joined(), "f");
}

TEST_F(Events, EntriesThatAreNotFunctionsAreKeptButSkipped) {
  // The table is stored like any other entry and so counts for HasEventListener; only the dispatch
  // passes over it.
  run(R"(
    EventDispatcher.AddEventListener("hit", { not_a = "function" })
    EventDispatcher.AddEventListener("hit", function() note("f") end)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_TRUE(has("hit"));
  EXPECT_EQ(joined(), "f");
}

TEST_F(Events, AFailingListenerIsLoggedAndTheRestStillRun) {
  run(R"(
    EventDispatcher.AddEventListener("hit", function() error("listener broke") end)
    EventDispatcher.AddEventListener("hit", function() note("after") end)
    EventDispatcher.Dispatch("hit")
  )");
  EXPECT_TRUE(log.contains("listener broke"));
  EXPECT_EQ(joined(), "after");
}

TEST(EventDispatcherHost, HostListenersAreEqualOnlyToThemselves) {
  // This test has no fixture, so it clears the shared listener table itself.
  EventDispatcher::RemoveEventListeners();
  int a = 0, b = 0;
  auto first = EventDispatcher::MakeListener([&] { ++a; });
  auto twin = EventDispatcher::MakeListener([&] { ++a; });
  auto other = EventDispatcher::MakeListener([&] { ++b; });
  EventDispatcher::AddEventListener("x", first);
  EventDispatcher::AddEventListener("x", first);
  EventDispatcher::AddEventListener("x", twin);
  EventDispatcher::AddEventListener("x", other);
  // first is stored once and twin is a separate listener despite its identical body, so a reaches
  // 2 and b reaches 1. With first removed, the next dispatch adds only twin's increment, making a
  // 3.
  EventDispatcher::Dispatch("x", 42);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EventDispatcher::RemoveEventListener("x", first);
  EventDispatcher::Dispatch("x");
  EXPECT_EQ(a, 3);
  // The listeners hold references to the locals a and b, so they must be gone before this function
  // returns.
  EventDispatcher::RemoveEventListeners();
}

}  // namespace
