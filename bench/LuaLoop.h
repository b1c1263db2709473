// One benchmark iteration of the Lua benchmarks: calls the global script
// function `function` with the number of steps its loop runs, so the time per
// item is one step of that loop.
#pragma once

#include <benchmark/benchmark.h>

#include "lua/bind/LuaApi.h"

inline void RunLuaLoop(benchmark::State& s, lua_State* L, const char* function, int steps = 1000) {
  for (auto _ : s) {
    lua_getglobal(L, function);
    lua_pushnumber(L, steps);
    if (lua_pcall(L, 1, 0, 0) != 0) s.SkipWithError(lua_tostring(L, -1));
  }
  s.SetItemsProcessed(s.iterations() * steps);
}
