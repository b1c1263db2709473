// The shared pieces of the Lua benchmarks: a started script state, and one
// benchmark iteration of a script loop.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "lua/bind/LuaApi.h"
#include "lua/bind/State.h"

// A started script state with the log kept off the terminal; the engine is
// reset when it goes. Each benchmark's fixture adds its bindings and scripts.
struct LuaBenchState {
  LuaBenchState() {
    engine::Log::setStderrEnabled(false);
    state = std::make_unique<lua::State>();
    state->Start();
  }
  ~LuaBenchState() { engine::Engine::instance().reset(); }

  std::unique_ptr<lua::State> state;
};

// Calls the global script function `function` with the number of steps its
// loop runs, so the time per item is one step of that loop.
inline void RunLuaLoop(benchmark::State& s, lua_State* L, const char* function, int steps = 1000) {
  for (auto _ : s) {
    lua_getglobal(L, function);
    lua_pushnumber(L, steps);
    if (lua_pcall(L, 1, 0, 0) != 0) s.SkipWithError(lua_tostring(L, -1));
  }
  s.SetItemsProcessed(s.iterations() * steps);
}
