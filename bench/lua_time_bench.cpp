// Reading the engine's frame time from scripts next to the raw Lua C API
// (Google Benchmark).
//
//   Time_DeltaTime      a Lua loop of 1,000 reads of Time.deltaTime (the
//                       static class as every state has it)
//   Time_RawCFunction   the same loop calling a raw lua_CFunction that
//                       pushes the engine's deltaTime
//
// Goal: at most 2 times raw. Prints the ratio from the median CPU times of
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include "LuaLoop.h"
#include "RepeatedRuns.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "lua/bind/State.h"
#include "startup/ScriptBindings.h"

namespace {

int rawDeltaTime(lua_State* L) {
  lua_pushnumber(L, engine::Time::deltaTime());
  return 1;
}

struct Fixture : LuaBenchState {
  Fixture() {
    engine::Time::advanceFrame(1.0 / 30);  // a frame's time to read
    lua::RegisterAll(*state);
    lua_register(state->L(), "RawDeltaTime", rawDeltaTime);
    state->DoString(R"(
      sum = 0
      function LoopDeltaTime(n) local s = 0 for i = 1, n do s = s + Time.deltaTime end sum = s end
      function LoopRaw(n) local f, s = RawDeltaTime, 0 for i = 1, n do s = s + f() end sum = s end
    )");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void loop(benchmark::State& s, const char* function) { RunLuaLoop(s, fixture().state->L(), function, 1000); }

void Time_DeltaTime(benchmark::State& s) { loop(s, "LoopDeltaTime"); }
void Time_RawCFunction(benchmark::State& s) { loop(s, "LoopRaw"); }
BENCHMARK(Time_DeltaTime);
BENCHMARK(Time_RawCFunction);

}  // namespace

int main(int argc, char** argv) {
  TimeReporter reporter;
  RunRepeated(argc, argv, reporter);
  std::printf("\n");
  printRatio(reporter, "Time.deltaTime against a raw function", "Time_DeltaTime", "Time_RawCFunction", 2.0);
  benchmark::Shutdown();
  return 0;
}
