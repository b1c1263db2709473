// Bundle bytes in memory (Google Benchmark): the load path's descrambling
// next to memcpy of the same buffer in the same run (goal: at least 0.8x
// memcpy's bandwidth), and building a 50 MB bundle set from memory the way
// load units do it: descramble in place, build, poll, wrap for loading.
// The load path takes the fetched body from its request (a move) and
// descrambles it in place in one pass (BM_Descramble does exactly that);
// BM_CopyThenDescramble is the road it replaced, a copy of the request's
// body and then a second pass over it. After the runs it prints the ratios to
// memcpy per size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/BundleObjects.h"
#include "assets/LoadManager.h"
#include "core/AppConst.h"
#include "engine/Bundle.h"
#include "engine/BundleFormat.h"
#include "engine/BundleScramble.h"
#include "engine/Log.h"
#include "RepeatedRuns.h"
#include "startup/InstallHost.h"

namespace {

constexpr int32_t kKey = 77;

std::vector<uint8_t> filled(size_t size) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 131 + i / 977);
  return b;
}

// What LoadUnit::Update does with a fetched body: take it, descramble it in place.
void BM_Descramble(benchmark::State& state) {
  auto body = filled(size_t(state.range(0)));
  LoadUnit::key = kKey;
  AppConst::IsEncryptAb = true;
  for (auto _ : state) {
    std::vector<uint8_t> owned = std::move(body);
    LoadUnit::DoSthCrazy(owned, false);
    benchmark::DoNotOptimize(owned.data());
    benchmark::ClobberMemory();
    body = std::move(owned);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The road before: the request keeps its body, the unit copies it and descrambles the copy.
void BM_CopyThenDescramble(benchmark::State& state) {
  const auto body = filled(size_t(state.range(0)));
  std::vector<uint8_t> copy(body.size());
  LoadUnit::key = kKey;
  AppConst::IsEncryptAb = true;
  for (auto _ : state) {
    std::memcpy(copy.data(), body.data(), body.size());
    LoadUnit::DoSthCrazy(copy, false);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
  auto from = filled(size_t(state.range(0)));
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Descramble)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_CopyThenDescramble)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20);

// 50 bundles of about 1 MB each (16 assets of 64 KiB), stored scrambled.
std::vector<std::vector<uint8_t>> bundleSet() {
  std::vector<std::vector<uint8_t>> set;
  const auto payload = filled(64 << 10);
  for (int b = 0; b < 50; ++b) {
    std::vector<engine::BundleWriteAsset> assets;
    std::vector<std::string> names;
    for (int a = 0; a < 16; ++a) names.push_back("asset" + std::to_string(a) + ".bytes");
    for (const auto& n : names) assets.push_back({n, engine::BundleAssetType::Text, payload});
    auto bytes = engine::writeBundle("set/b" + std::to_string(b) + ".varn3d", assets);
    engine::ScrambleInPlace(bytes, kKey);
    set.push_back(std::move(bytes));
  }
  return set;
}

void BM_BuildBundleSet(benchmark::State& state) {
  engine::Log::setStderrEnabled(false);
  LoadUnit::key = kKey;
  const auto stored = bundleSet();
  int64_t total = 0;
  for (const auto& b : stored) total += int64_t(b.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto work = stored;  // the fetched bodies
    state.ResumeTiming();
    std::vector<std::shared_ptr<engine::BundleCreateRequest>> builds;
    for (auto& bytes : work) {
      LoadUnit::DoSthCrazy(bytes, true);
      builds.push_back(engine::AssetBundle::LoadFromMemory(std::move(bytes)));
    }
    engine::AssetBundle::PollAll();
    std::vector<std::shared_ptr<assets::ObjectBundle>> built;
    for (auto& b : builds) {
      auto bundle = assets::ObjectBundle::Create(b->assetBundle());
      if (!bundle) state.SkipWithError("a bundle did not build");
      built.push_back(std::move(bundle));
    }
    benchmark::DoNotOptimize(built.data());
    state.PauseTiming();
    for (auto& b : built)
      if (b) b->Unload(true);
    built.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
  state.counters["MB"] = double(total) / 1e6;
}

BENCHMARK(BM_BuildBundleSet)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps the bandwidths to print the ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      // Medians of the interleaved repetitions when there are some, else the one run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        rates[run.run_name.str()] = it->second;
      else if (run.run_type == Run::RT_Iteration && !rates.count(run.run_name.str()))
        rates[run.run_name.str()] = it->second;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  InstallHost();  // the layers wired together, as in a real run
  RatioReporter reporter;
  RunRepeated(argc, argv, reporter);
  bool met = true;
  for (const char* size : {"65536", "1048576", "16777216", "67108864"}) {
    auto d = reporter.rates.find(std::string("BM_Descramble/") + size);
    auto m = reporter.rates.find(std::string("BM_Memcpy/") + size);
    auto c = reporter.rates.find(std::string("BM_CopyThenDescramble/") + size);
    if (d == reporter.rates.end() || m == reporter.rates.end() || m->second <= 0) continue;
    const double ratio = d->second / m->second;
    met = met && ratio >= 0.8;
    std::printf("load-path descramble/memcpy at %s bytes: %.2fx (%.2f GB/s vs %.2f GB/s; goal >= 0.8x)", size, ratio,
                d->second / 1e9, m->second / 1e9);
    if (c != reporter.rates.end()) std::printf("; copy then descramble %.2fx", c->second / m->second);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return met ? 0 : 1;
}
