// Unless the command line says otherwise, every benchmark runs 5 times in
// random order and only the aggregates (medians among them) are reported: on
// a busy machine one pass each mostly measures what else ran at the time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

inline void RunRepeated(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (int i = 1; i < argc; ++i) repetitions |= std::string_view(argv[i]).starts_with("--benchmark_repetitions");
  static char kRepeat[] = "--benchmark_repetitions=5";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  static char kAggregates[] = "--benchmark_report_aggregates_only=true";
  if (!repetitions) args.insert(args.begin() + 1, {kRepeat, kInterleave, kAggregates});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// Keeps each benchmark's CPU time per iteration: the median of the
// repetitions when there are several, else the one run.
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

// "what: R times (goal <= G): met|missed", R the time of `host` over the time of `raw`.
inline void printRatio(const TimeReporter& r, const char* what, const char* host, const char* raw, double goal) {
  const double a = r.time(host), b = r.time(raw);
  if (a > 0 && b > 0)
    std::printf("%s: %.2f times (goal <= %.1f): %s\n", what, a / b, goal, a / b <= goal ? "met" : "missed");
}
