// Unless the command line says otherwise, every benchmark runs 5 times in
// random order and only the aggregates (medians among them) are reported: on
// a busy machine one pass each mostly measures what else ran at the time.
#pragma once

#include <benchmark/benchmark.h>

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
