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

struct Fixture {
  Fixture() {
    engine::Log::setStderrEnabled(false);
    engine::Time::advanceFrame(1.0 / 30);  // a frame's time to read
    state = std::make_unique<lua::State>();
    state->Start();
    lua::RegisterAll(*state);
    lua_register(state->L(), "RawDeltaTime", rawDeltaTime);
    state->DoString(R"(
      sum = 0
      function LoopDeltaTime(n) local s = 0 for i = 1, n do s = s + Time.deltaTime end sum = s end
      function LoopRaw(n) local f, s = RawDeltaTime, 0 for i = 1, n do s = s + f() end sum = s end
    )");
  }
  ~Fixture() { engine::Engine::instance().reset(); }

  std::unique_ptr<lua::State> state;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void loop(benchmark::State& s, const char* function) {
  lua_State* L = fixture().state->L();
  constexpr int kReads = 1000;
  for (auto _ : s) {
    lua_getglobal(L, function);
    lua_pushnumber(L, kReads);
    if (lua_pcall(L, 1, 0, 0) != 0) s.SkipWithError(lua_tostring(L, -1));
  }
  s.SetItemsProcessed(s.iterations() * kReads);
}

void Time_DeltaTime(benchmark::State& s) { loop(s, "LoopDeltaTime"); }
void Time_RawCFunction(benchmark::State& s) { loop(s, "LoopRaw"); }
BENCHMARK(Time_DeltaTime);
BENCHMARK(Time_RawCFunction);

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians[name] = run.GetAdjustedCPUTime();
      } else {
        times[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    if (auto it = medians.find(name); it != medians.end()) return it->second;
    auto it = times.find(name);
    return it != times.end() ? it->second : 0;
  }
  std::map<std::string, double> times;
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  TimeReporter reporter;
  RunRepeated(argc, argv, reporter);
  const double bound = reporter.time("Time_DeltaTime"), raw = reporter.time("Time_RawCFunction");
  if (bound > 0 && raw > 0)
    std::printf("\nTime.deltaTime: %.2f times raw (goal <= 2.0): %s\n", bound / raw, bound / raw <= 2.0 ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
