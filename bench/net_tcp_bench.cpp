// Macro benchmark of the TCP client end to end against the development game
// server on loopback: 100,000 request/answer pairs one at a time (encode,
// write, server answer, read, decode, queue, delivery on the "main thread"),
// with latency percentiles, then the same pairs 64 at a time for throughput,
// next to a plain blocking Asio client exchanging the same bytes. Prints the
// ratio of our median latency to the plain client's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "engine/Log.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "network/MessageCodec.h"
#include "network/NetworkManager.h"
#include "network/SocketClient.h"
#include "tools/GameServer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Also the size of the send-time table and the number of samples main expects of a complete pass.
constexpr int kPairs = 100000;
// The most requests that may be unanswered at once in the throughput pass.
constexpr int kWindow = 64;

// One latency sample per answer, in microseconds, and the wall time of the whole pass. print()
// sorts the samples in place, and p50() relies on that.
struct Stats {
  std::vector<double> micros;
  double seconds = 0;
  void print(const char* name) {
    std::sort(micros.begin(), micros.end());
    // Takes the sample at rank q * size, so with 100,000 samples 0.99 reads index 99,000. The min
    // keeps a q close to 1 inside the vector. There must be at least one sample, since size() - 1
    // wraps around on an empty one.
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
    std::printf("%-28s %7.0f pairs/s  p50 %6.1f us  p90 %6.1f  p99 %6.1f  p99.9 %6.1f  max %7.1f\n", name,
                micros.size() / seconds, at(0.5), at(0.9), at(0.99), at(0.999), micros.back());
  }
  // Right only after print(), which leaves the samples sorted.
  double p50() const { return micros[micros.size() / 2]; }
};

// The command number runs over the odd values 10001 to 11999 and repeats after 1,000 requests,
// while seq keeps counting: i = 1001 gives {"c":10003,"seq":1001}.
std::string request(int i) { return R"({"c":)" + std::to_string(10001 + 2 * (i % 1000)) + R"(,"seq":)" + std::to_string(i) + "}"; }

// Spins on the delivery until `answers` events arrived (bounded by 10 s).
bool deliverUntil(const int& answers, int target) {
  // The limit starts anew with each call, so it bounds the wait for the next answer and not the
  // length of the pass.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (answers < target) {
    NetworkManager::DeliverEvents();
    if (Clock::now() > end) return false;
  }
  return true;
}

Stats runClient(int port, int window) {
  Stats stats;
  int answers = 0;
  bool connected = false;
  // Every event other than Connect counts as one answer; neither its number nor its text is looked
  // at.
  NetworkManager::SetNetworkHandler([&](int event, const std::string&) {
    if (event == Protocal::Connect) {
      connected = true;
    } else {
      ++answers;
    }
  });
  SocketClient client;
  client.ipTypeQuery = [](const std::string& host) { return host + "&&ipv4"; };
  client.ConnectServer("127.0.0.1", port);
  // The connection is reported as an event too, so the loop has to keep delivering for `connected`
  // to turn true.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!connected && Clock::now() < end) NetworkManager::DeliverEvents();
  if (!connected) {
    std::fprintf(stderr, "no connection\n");
    return stats;
  }
  stats.micros.reserve(kPairs);
  // Indexed by request number. The n-th answer is taken to belong to the n-th request, so the
  // latencies hold only if answers come in the order of the requests.
  std::vector<Clock::time_point> sent(kPairs);
  const auto start = Clock::now();
  int next = 0;
  while (answers < kPairs) {
    // next - answers is the number in flight. A window of 1 sends again only after the answer;
    // with 64, the first round sends 64, and if three answers then arrive, three more go out.
    while (next < kPairs && next - answers < window) {
      sent[next] = Clock::now();
      client.SendMsgPack(request(next));
      ++next;
    }
    const int before = answers;
    // Asks for one more answer, but a single delivery may bring several.
    if (!deliverUntil(answers, before + 1)) {
      std::fprintf(stderr, "stalled after %d answers\n", answers);
      break;
    }
    // Answers delivered together share this time: going from 10 to 13 answers adds samples for
    // requests 10, 11 and 12.
    const auto now = Clock::now();
    for (int i = before; i < answers; ++i) stats.micros.push_back(std::chrono::duration<double, std::micro>(now - sent[i]).count());
  }
  stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  client.Close();
  // The handler refers to local variables, so it is taken out before this return ends their
  // lifetime.
  NetworkManager::SetNetworkHandler(nullptr);
  return stats;
}

// The same bytes over a blocking socket: the floor our client sits on.
Stats runPlain(int port) {
  namespace asio = boost::asio;
  Stats stats;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // Turns off Nagle's algorithm, so the small requests are not held back to be merged.
  socket.set_option(asio::ip::tcp::no_delay(true));
  MessageCodec codec(MessageCodec::Transport::Tcp);
  std::vector<uint8_t> header(5), body;
  stats.micros.reserve(kPairs);
  const auto start = Clock::now();
  for (int i = 0; i < kPairs; ++i) {
    const auto t0 = Clock::now();
    // Encoding falls inside the timed part, as it does for SocketClient, but the answer's body is
    // only read and never decoded.
    MessageCodec::Outgoing out = codec.Encode(request(i));
    asio::write(socket, asio::buffer(out.bytes));
    asio::read(socket, asio::buffer(header));
    // Bytes 1 to 4 hold the body length, highest byte first: 00 00 01 2C gives 300. The casts to
    // size_t keep the shift by 24 from overflowing an int.
    body.resize((size_t(header[1]) << 24) | (size_t(header[2]) << 16) | (size_t(header[3]) << 8) | header[4]);
    asio::read(socket, asio::buffer(body));
    stats.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return stats;
}

}  // namespace

int main() {
  engine::Log::setStderrEnabled(false);
  HostLog::EnableLog = false;
  tools::GameServer server;
  tools::GameServer::Options options;
  options.wsPort = -1;
  std::string error;
  if (!server.start(options, {}, &error)) {
    std::fprintf(stderr, "game server: %s\n", error.c_str());
    return 1;
  }
  std::printf("TCP against the dev game server, %d request/answer pairs\n", kPairs);
  Stats plain = runPlain(server.tcpPort());
  plain.print("plain blocking client");
  Stats ours = runClient(server.tcpPort(), 1);
  // A pass that failed to connect or stalled has fewer samples; it ends the run here, before
  // print() could index an empty vector.
  if (ours.micros.size() != kPairs) return 1;
  ours.print("SocketClient, one at a time");
  Stats window = runClient(server.tcpPort(), kWindow);
  if (window.micros.size() != kPairs) return 1;
  window.print("SocketClient, 64 in flight");
  // Both medians come from one-at-a-time passes already sorted by print(); the windowed pass is
  // left out, as its latencies include waiting behind other requests.
  std::printf("median latency ratio SocketClient/plain: %.2f\n", ours.p50() / plain.p50());
  server.stop();
  return 0;
}
