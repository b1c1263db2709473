// The shared pieces of the Lua benchmarks: a started script state, and one
// benchmark iteration of a script loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
    traceJit();
  }
  ~LuaBenchState() { engine::Engine::instance().reset(); }

  std::unique_ptr<lua::State> state;

 private:
  // VELMOR_JIT_V=FILE writes LuaJIT's trace log (jit.v: traces made and
  // aborted, with the reason) to FILE; VELMOR_JIT_DUMP=FILE the full dump.
  // LUAJIT_LIB is the folder holding jit/v.lua (Debian's by default).
  void traceJit() {
    const char* v = std::getenv("VELMOR_JIT_V");
    const char* dump = std::getenv("VELMOR_JIT_DUMP");
    if (!v && !dump) return;
    const char* lib = std::getenv("LUAJIT_LIB");
    // The host's require reads scripts from its own reader: preload the tools.
    std::string chunk = "local lib = '" + std::string(lib ? lib : "/usr/share/luajit-2.1.0-beta3") + "'\n" +
                        "for _, m in ipairs({'v', 'dump', 'vmdef', 'dis_x64', 'dis_x86', 'bc'}) do\n"
                        "  local f = io.open(lib .. '/jit/' .. m .. '.lua')\n"
                        "  if f then package.preload['jit.' .. m] = loadstring(f:read('*a'), '@jit/' .. m) f:close() end\n"
                        "end\n";
    if (v) chunk += "require('jit.v').on('" + std::string(v) + "')\n";
    if (dump) chunk += "require('jit.dump').on('tbirsmx', '" + std::string(dump) + "')\n";
    engine::Log::setStderrEnabled(true);
    if (!state->DoString(chunk)) std::fprintf(stderr, "jit log: the chunk failed\n");
    engine::Log::setStderrEnabled(false);
  }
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
