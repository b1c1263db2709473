// Function and table references: pinned while held, freed at once by
// release(), freed at the end of the frame when merely dropped (on any
// thread), refused off the main thread, empty once the state is closed.
#include <thread>

#include "lua/bind/Looper.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

class Refs : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::LuaLooper::Attach(*hostObject, *state);
    run(R"(
      watch = setmetatable({}, { __mode = 'v' })
      function Make() local t = {} watch[1] = t return t end
      function Collected() collectgarbage('collect') return watch[1] == nil end
    )");
  }

  // A reference to a table only the registry (through it) keeps alive.
  lua::LuaRef makeWatchedTable() {
    auto results = state->CallFunction("Make", {});
    EXPECT_TRUE(results && results->size() == 1);
    return *(*results)[0].get<lua::LuaRef>();
  }

  bool collected() { return *(*state->CallFunction("Collected", {}))[0].get<bool>(); }
};

TEST_F(Refs, ADroppedReferenceIsFreedAtTheEndOfTheFrame) {
  {
    lua::LuaRef ref = makeWatchedTable();
    ASSERT_TRUE(ref.isTable());
  }
  EXPECT_EQ(state->pendingReleases(), 1u);
  EXPECT_FALSE(collected());  // still pinned until the frame ends
  step();
  EXPECT_EQ(state->pendingReleases(), 0u);
  EXPECT_TRUE(collected());
}

TEST_F(Refs, ReleaseFreesAtOnceForEveryCopy) {
  lua::LuaRef ref = makeWatchedTable();
  lua::LuaRef copy = ref;
  copy.release();
  EXPECT_FALSE(ref.valid());
  EXPECT_FALSE(copy.valid());
  EXPECT_TRUE(collected());
  EXPECT_EQ(state->pendingReleases(), 0u);
}

TEST_F(Refs, AReferenceDroppedOnAnotherThreadIsQueued) {
  lua::LuaRef ref = makeWatchedTable();
  std::thread worker([moved = std::move(ref)]() mutable {
    // Calling is refused here; dropping only queues the slot.
    EXPECT_FALSE(moved.valid());
    EXPECT_FALSE(moved.call().has_value());
    moved = lua::LuaRef();
  });
  worker.join();
  EXPECT_TRUE(log.contains("called off the main thread"));
  EXPECT_EQ(state->pendingReleases(), 1u);
  step();
  EXPECT_TRUE(collected());
}

TEST_F(Refs, AClosedStateLeavesEmptyReferences) {
  run("function Answer() return 42 end");
  lua::LuaRef answer = state->GetFunction("Answer");
  ASSERT_EQ(*(*answer.call())[0].get<int64_t>(), 42);
  lua::LuaRef table = makeWatchedTable();
  state.reset();
  EXPECT_FALSE(answer.valid());
  EXPECT_FALSE(answer.call().has_value());
  table.release();
  step();  // the driver finds no state and stays idle
}

}  // namespace
