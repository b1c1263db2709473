// Micro benchmark of the receive path: server frames of 64-byte MessagePack
// maps, cut into 8 KiB reads, through the frame decoder, the JSON rendering
// and the answered-request bookkeeping to a handler, next to msgpack-cxx
// unpacking the same bodies alone. Prints both rates and their ratio (goals:
// at least 1,000,000 messages/s on one core, at least half the unpack rate),
// from the medians of interleaved repetitions.
//
//   FramesToLuaOnSocket  the whole road: each read's messages queued under one
//                        lock as the TCP client does, then delivered as the
//                        frame does, through the handler the LuaManager
//                        installs into a script "Network.OnSocket". Goals: at
//                        least 2,000,000 messages/s and half the unpack rate.
#include <benchmark/benchmark.h>

#include "RepeatedRuns.h"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "lua/LuaManager.h"
#include "lua/bind/State.h"
#include "network/MessageCodec.h"
#include "network/NetworkManager.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kFrames = 4096;
constexpr size_t kRead = 8192;

// {"m":10002,"c":"10001","n":"42","name":"...","ok":"true"}, padded to 64 bytes.
Bytes body64(int i) {
  for (size_t pad = 0; pad < 64; ++pad) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> pk(buffer);
    pk.pack_map(5);
    pk.pack(std::string("m"));
    pk.pack(10002 + 2 * (i % 50));
    pk.pack(std::string("c"));
    pk.pack(std::to_string(10001 + 2 * (i % 50)));
    pk.pack(std::string("n"));
    pk.pack(std::to_string(i));
    pk.pack(std::string("name"));
    pk.pack(std::string(pad, 'a' + i % 26));
    pk.pack(std::string("ok"));
    pk.pack(std::string("true"));
    if (buffer.size() >= 64) {
      const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
      return Bytes(p, p + buffer.size());
    }
  }
  return {};
}

struct Corpus {
  std::vector<Bytes> bodies;
  Bytes stream;  // every body framed, back to back
  Corpus() {
    for (int i = 0; i < kFrames; ++i) {
      bodies.push_back(body64(i));
      const Bytes& b = bodies.back();
      const auto n = static_cast<uint32_t>(b.size());
      stream.insert(stream.end(), {0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      stream.insert(stream.end(), b.begin(), b.end());
    }
  }
};

const Corpus& corpus() {
  static Corpus c;
  return c;
}

void BM_FramesToHandler(benchmark::State& state) {
  const Corpus& c = corpus();
  MessageCodec codec(MessageCodec::Transport::Tcp);
  size_t delivered = 0;
  size_t textBytes = 0;
  const FrameDecoder::FrameHandler handler = [&](int event, std::string text) {
    ++delivered;
    textBytes += text.size() + static_cast<size_t>(event & 1);
  };
  for (auto _ : state) {
    for (size_t off = 0; off < c.stream.size(); off += kRead) {
      codec.Receive(c.stream.data() + off, std::min(kRead, c.stream.size() - off), handler);
    }
  }
  benchmark::DoNotOptimize(textBytes);
  state.SetItemsProcessed(static_cast<int64_t>(delivered));
}
BENCHMARK(BM_FramesToHandler)->Unit(benchmark::kMicrosecond);

// A LuaManager started as in the editor (no bundle, no Main), with a
// Network.OnSocket that counts what it is given.
struct LuaRoad {
  LuaRoad() {
    engine::Application::setPlatform(engine::Platform::Editor);
    object = engine::GameObject::Create("GameManager");
    network = object->AddComponent<NetworkManager>();
    lua = object->AddComponent<LuaManager>();
    lua->InitStart(nullptr);
    lua->lua->DoString(R"(
      Network = {}
      local count, bytes = 0, 0
      function Network.OnSocket(event, text)
        count = count + 1
        bytes = bytes + #text
      end
      function Network.Count() return count, bytes end
    )", "=bench");
    // Looked up when the scripts started; Network is defined after that here.
    lua->luaSocket = lua->lua->GetFunction("Network.OnSocket");
  }
  engine::Handle<engine::GameObject> object;
  NetworkManager* network = nullptr;
  LuaManager* lua = nullptr;
};

LuaRoad& luaRoad() {
  static LuaRoad road;
  return road;
}

void BM_FramesToLuaOnSocket(benchmark::State& state) {
  const Corpus& c = corpus();
  LuaRoad& road = luaRoad();
  MessageCodec codec(MessageCodec::Transport::Tcp);
  std::vector<std::pair<int, std::string>> messages;
  const FrameDecoder::FrameHandler collect = [&](int event, std::string text) { messages.emplace_back(event, std::move(text)); };
  auto counted = [&] {
    auto r = road.lua->lua->CallFunction("Network.Count", {});
    return r && !r->empty() && (*r)[0].get<int64_t>() ? *(*r)[0].get<int64_t>() : int64_t(0);
  };
  const int64_t before = counted();
  for (auto _ : state) {
    for (size_t off = 0; off < c.stream.size(); off += kRead) {
      codec.Receive(c.stream.data() + off, std::min(kRead, c.stream.size() - off), collect);
      {
        std::lock_guard lock(NetworkManager::LockObject());
        for (auto& [event, text] : messages) NetworkManager::AddEvent(event, std::move(text));
      }
      messages.clear();
      NetworkManager::DeliverEvents();
    }
  }
  const int64_t delivered = counted() - before;
  if (delivered != static_cast<int64_t>(state.iterations()) * kFrames) state.SkipWithError("messages lost on the road");
  state.SetItemsProcessed(delivered);
}
BENCHMARK(BM_FramesToLuaOnSocket)->Unit(benchmark::kMicrosecond);

void BM_MsgpackUnpackAlone(benchmark::State& state) {
  const Corpus& c = corpus();
  size_t objects = 0;
  for (auto _ : state) {
    for (const Bytes& b : c.bodies) {
      msgpack::object_handle h = msgpack::unpack(reinterpret_cast<const char*>(b.data()), b.size());
      benchmark::DoNotOptimize(h.get().via.map.size);
      ++objects;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(objects));
}
BENCHMARK(BM_MsgpackUnpackAlone)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's rate: the median of the repetitions when there
// are several, else the one run.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians[name] = it->second.value;
      } else {
        rates[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double rate(const std::string& name) const {
    if (auto it = medians.find(name); it != medians.end()) return it->second;
    auto it = rates.find(name);
    return it != rates.end() ? it->second : 0;
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  engine::Log::setStderrEnabled(false);
  RateReporter reporter;
  RunRepeated(argc, argv, reporter);
  const double codec = reporter.rate("BM_FramesToHandler");
  const double unpack = reporter.rate("BM_MsgpackUnpackAlone");
  const double road = reporter.rate("BM_FramesToLuaOnSocket");
  if (codec > 0 && unpack > 0) {
    std::printf("\nframes -> JSON -> handler: %.0f messages/s (goal >= 1000000): %s\n", codec, codec >= 1e6 ? "met" : "missed");
    std::printf("msgpack-cxx unpack alone:  %.0f messages/s\n", unpack);
    std::printf("ratio codec/unpack: %.2f (goal >= 0.50): %s\n", codec / unpack, codec / unpack >= 0.5 ? "met" : "missed");
  }
  if (road > 0 && unpack > 0) {
    std::printf("frames -> queue -> Network.OnSocket: %.0f messages/s (goal >= 2000000): %s\n", road,
                road >= 2e6 ? "met" : "missed");
    std::printf("ratio road/unpack: %.2f (goal >= 0.50): %s\n", road / unpack, road / unpack >= 0.5 ? "met" : "missed");
  }
  benchmark::Shutdown();
  return 0;
}
