// Host-to-script calls by dotted path under stress: lookups whose __index
// calls back into the host (which refills the path cache under them), and
// argument lists longer than the Lua stack can take.
#include <optional>
#include <string>

#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

class PathCalls : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua_pushlightuserdata(state->L(), state.get());
    lua_pushcclosure(state->L(), refill, 1);
    lua_setglobal(state->L(), "Refill");
  }

  // Refill(): the host looks up many other paths, of 200 lengths, so every
  // slot of the path cache is filled again (whatever slot a path takes).
  static int refill(lua_State* L) {
    auto* s = static_cast<lua::State*>(lua_touserdata(L, lua_upvalueindex(1)));
    for (int n = 1; n <= 200; ++n) s->GetFunction("A" + std::string(n, 'a') + ".b");
    return 0;
  }

  std::optional<std::string> firstText(const std::optional<lua::Values>& results) {
    if (!results || results->empty() || !(*results)[0].text()) return std::nullopt;
    return *(*results)[0].text();
  }
};

TEST_F(PathCalls, AnIndexMetamethodThatCallsTheHostDoesNotDerailTheLookup) {
  run(R"(
    -- A module made on first use; making it calls back into the host.
    Lazy = setmetatable({}, { __index = function(t, k)
      Refill()
      return { Fn = function() return 'lazy ' .. k end }
    end })
    -- Globals that fall back to a hidden table, calling the host on the way.
    local hidden = { Mod = { Fn = function() return 'hidden' end } }
    setmetatable(_G, { __index = function(t, k)
      if k == 'Mod' then Refill() end
      return hidden[k]
    end })
  )");
  struct Case {
    const char* path;
    const char* first;
  };
  const Case cases[] = {
      {"Lazy.Sub.Fn", "lazy Sub"},  // the general walk (three segments)
      {"Mod.Fn", "hidden"},         // the two-segment walk of CallFunction
  };
  for (int round = 0; round < 2; ++round) {  // the second with the cache warm
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " round " + std::to_string(round));
      EXPECT_EQ(firstText(state->CallFunction(c.path, {})), c.first);
      lua::LuaRef fn = state->GetFunction(c.path);
      EXPECT_TRUE(fn.isFunction());
      if (!fn.isFunction()) continue;
      lua::PushRef(state->L(), fn);
      lua_call(state->L(), 0, 1);
      EXPECT_STREQ(lua_tostring(state->L(), -1), c.first);
      lua_pop(state->L(), 1);
      EXPECT_EQ(lua_gettop(state->L()), 0);
    }
  }
}

TEST_F(PathCalls, ArgumentListsTheStackCannotHoldFailCleanly) {
  run(R"(
    Game = {}
    function Game.Count(...)
      local t = { ... }
      local sum = 0
      for i = 1, select('#', ...) do sum = sum + t[i] end
      return select('#', ...), sum
    end
  )");
  struct Case {
    int count;
    bool fits;
  };
  const Case cases[] = {{3000, true}, {7000, true}, {9000, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    lua::Values args;
    for (int i = 1; i <= c.count; ++i) args.emplace_back(int64_t(i));
    log.clear();
    auto results = state->CallFunction("Game.Count", args);
    EXPECT_EQ(lua_gettop(state->L()), 0);
    if (c.fits) {
      ASSERT_TRUE(results && results->size() == 2);
      EXPECT_EQ(*(*results)[0].number(), c.count);
      EXPECT_EQ(*(*results)[1].number(), double(c.count) * (c.count + 1) / 2);
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_FALSE(results.has_value());
      EXPECT_TRUE(log.contains("CallFunction Game.Count: " + std::to_string(c.count) +
                               " arguments do not fit on the Lua stack"));
    }
  }
  // The state is still good.
  auto results = state->CallFunction("Game.Count", {int64_t(2), int64_t(3)});
  ASSERT_TRUE(results && results->size() == 2);
  EXPECT_EQ(*(*results)[1].number(), 5);
}

}  // namespace
