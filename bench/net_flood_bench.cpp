// Memory of the TCP client under a flood: a loopback server (a thread of
// this process) writes 1,000,000 small server frames as fast as the socket
// takes them while the client's frame loop runs at `velmor run`'s default
// pacing (30 fps, frames with work waiting run at once) and delivers into a
// handler that checks the order; then again with strictly paced frames, and
// with a handler that parses every text as JSON.
// Prints the peak resident set above the process's idle one for the default
// receive budget and, in the same run, with no budget (the reader never
// stops), plus the time each pass took.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>  // Boost 1.74 needs it before Asio under C++20
#include <vector>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "core/HostLog.h"
#include "network/MessageCodec.h"
#include "network/NetSettings.h"
#include "network/NetworkManager.h"
#include "network/SocketClient.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kEvent = 7001;

// Kilobytes of the resident-set line `key` of /proc/self/status.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One server frame: flag 0, big-endian length, the MessagePack map {"m": kEvent, "s": "<seq>"}.
void appendFrame(std::vector<uint8_t>& out, int seq) {
  const std::string s = std::to_string(seq);
  const uint8_t head[] = {0x82, 0xa1, 'm', 0xcd, uint8_t(kEvent >> 8), uint8_t(kEvent & 0xff), 0xa1, 's',
                          uint8_t(0xa0 | s.size())};
  const uint32_t n = static_cast<uint32_t>(sizeof head + s.size());
  for (uint8_t b : {uint8_t(0), uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}) out.push_back(b);
  for (uint8_t b : head) out.push_back(b);
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
}

// Accepts one connection and writes `count` frames to it, 64 KiB at a time.
class FloodServer {
 public:
  explicit FloodServer(int count) : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), count_(count) {
    thread_ = std::thread([this] { run(); });
  }
  ~FloodServer() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void run() {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    std::vector<uint8_t> batch;
    for (int seq = 0; seq < count_;) {
      batch.clear();
      while (seq < count_ && batch.size() < 64 * 1024) appendFrame(batch, seq++);
      asio::write(socket, asio::buffer(batch), ec);
      if (ec) return;
    }
    // Open until the client has read everything and closes.
    std::vector<uint8_t> sink(256);
    socket.read_some(asio::buffer(sink), ec);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  int count_;
  std::thread thread_;
};

struct Pass {
  double seconds = 0;
  long idleKb = 0;
  long peakKb = 0;
  int received = 0;
  bool inOrder = true;
};

Pass flood(int count, size_t budget, engine::Pacing pacing, bool parse) {
  Pass pass;
  engine::Engine::instance().setClock(std::make_unique<engine::WallClock>(30, pacing));
  malloc_trim(0);
  FloodServer server(count);
  int next = 0;
  NetworkManager::SetNetworkHandler([&](int event, std::string&& text) {
    if (event != kEvent) return;
    if (parse) {
      // About what a script's decoding of the text costs.
      const auto value = nlohmann::json::parse(text, nullptr, false);
      if (!value.is_object() || value.value("s", std::string()) != std::to_string(next)) pass.inOrder = false;
    } else {
      // {"m":7001,"s":"<seq>"}
      const size_t at = text.find("\"s\":\"");
      if (at == std::string::npos || std::atoi(text.c_str() + at + 5) != next) pass.inOrder = false;
    }
    ++next;
  });
  NetSettings settings;
  settings.receiveBudgetBytes = budget;
  pass.idleKb = statusKb("VmRSS:");
  resetPeak();
  const auto start = Clock::now();
  {
    SocketClient client(settings);
    client.ipTypeQuery = [](const std::string& host) { return host + "&&ipv4"; };
    client.ConnectServer("127.0.0.1", server.port());
    const auto end = start + std::chrono::seconds(120);
    engine::Engine::instance().run(-1, 0, [&] { return next >= count || Clock::now() > end; });
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pass.peakKb = statusKb("VmHWM:");
    client.Close();
  }
  pass.received = next;
  NetworkManager::SetNetworkHandler(nullptr);
  return pass;
}

void print(const char* name, const Pass& p) {
  std::printf("%-44s %7.2f s  %8.0f messages/s  peak RSS %6.1f MiB, %6.1f MiB above idle%s\n", name, p.seconds,
              p.received / p.seconds, p.peakKb / 1024.0, (p.peakKb - p.idleKb) / 1024.0, p.inOrder ? "" : "  OUT OF ORDER");
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  engine::Log::setStderrEnabled(false);
  HostLog::EnableLog = false;
  engine::GameObject::Create("GameManager")->AddComponent<NetworkManager>();  // delivers each frame
  engine::Engine::instance().step();

  std::printf("TCP flood of %d small server frames, delivered by frames at 30 fps\n", count);
  const size_t defaultBudget = NetSettings{}.receiveBudgetBytes;
  char budgetName[64];
  std::snprintf(budgetName, sizeof budgetName, "budget %zu MiB (default)", defaultBudget >> 20);
  struct Case {
    std::string name;
    size_t budget;
    engine::Pacing pacing;
    bool parse;
  };
  // Responsive is `velmor run`'s default; strictly paced frames (--strict-fps,
  // a phone's frames) deliver slower than the server floods, and slower
  // still when the handler parses each text as JSON.
  const std::string budget = budgetName;
  const Case cases[] = {{"responsive, " + budget, defaultBudget, engine::Pacing::Responsive, false},
                        {"responsive, no budget", 0, engine::Pacing::Responsive, false},
                        {"strict, " + budget, defaultBudget, engine::Pacing::Strict, false},
                        {"strict, no budget", 0, engine::Pacing::Strict, false},
                        {"strict, JSON handler, " + budget, defaultBudget, engine::Pacing::Strict, true},
                        {"strict, JSON handler, no budget", 0, engine::Pacing::Strict, true}};
  bool ok = true;
  for (const Case& c : cases) {
    const Pass pass = flood(count, c.budget, c.pacing, c.parse);
    print(c.name.c_str(), pass);
    if (pass.received != count || !pass.inOrder) {
      std::printf("FAILED: %d of %d messages arrived%s\n", pass.received, count, pass.inOrder ? "" : ", out of order");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
