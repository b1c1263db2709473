// Received messages on their way to the main thread, over both transports: a
// peer that floods faster than frames deliver gets every message through in
// order while the queue stays within the receive budget plus one message
// (the clients stop reading meanwhile), and a message the server pushes
// unasked ends the frame loop's wait instead of waiting out the frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Clock.h"
#include "engine/FrameWake.h"
#include "network/NetSettings.h"
#include "network/SocketClient.h"
#include "network/WebSocketClient.h"
#include "network/net_fixture.h"

namespace {

using namespace net_test;
using codec_test::Bytes;

constexpr int kFloodEvent = 7001;
constexpr int kPushEvent = 7002;

// Parameter: true for WebSocket, false for TCP.
class ReceiveFlowTest : public NetFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool ws() const { return GetParam(); }

  void connect() {
    if (ws()) {
      manager().SetWebSocketEnable(true);
      AppConst::SocketAddress = wsPeer->url();
      manager().SendConnect();
    } else {
      tcpPeer = std::make_unique<TcpPeer>();
      manager().SocketClient().ConnectServer("127.0.0.1", tcpPeer->port());
    }
    ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
    ASSERT_TRUE(peer().waitConnections(1));
  }

  // Over WebSocket, `frames` frames to a binary message.
  void send(const std::vector<Bytes>& frames, size_t framesPerMessage) {
    auto join = [&](size_t from, size_t to) {
      Bytes out;
      for (size_t i = from; i < to; ++i) out.insert(out.end(), frames[i].begin(), frames[i].end());
      return out;
    };
    if (!ws()) return tcpPeer->send(0, join(0, frames.size()));
    for (size_t i = 0; i < frames.size(); i += framesPerMessage)
      wsPeer->send(0, join(i, std::min(frames.size(), i + framesPerMessage)));
  }

  PeerBase& peer() { return ws() ? static_cast<PeerBase&>(*wsPeer) : *tcpPeer; }

  void SetUp() override {
    NetFixture::SetUp();
    wsPeer = std::make_unique<WsPeer>();
  }

  std::unique_ptr<TcpPeer> tcpPeer;
  std::unique_ptr<WsPeer> wsPeer;
};

TEST_P(ReceiveFlowTest, AFloodArrivesWholeAndInOrderWithTheQueueWithinTheBudgetPlusOneMessage) {
  constexpr size_t kBudget = 4096;
  constexpr int kMessages = 2000;
  NetSettings settings;
  settings.receiveBudgetBytes = kBudget;
  NetworkManager::SetClientSettings(settings);
  connect();

  std::vector<Bytes> frames;
  size_t longest = 0;
  for (int i = 0; i < kMessages; ++i) {
    frames.push_back(MessageFrame(kFloodEvent, std::to_string(i)));
    longest = std::max(longest, (R"({"m":7001,"s":")" + std::to_string(i) + R"("})").size());
  }
  const size_t bound = kBudget + NetworkManager::QueuedCost(longest);
  send(frames, 100);

  // No frame runs: the reader fills the queue to its budget and stops there.
  ASSERT_TRUE(waitFor([] { return NetworkManager::ReaderPauses() > 0; })) << NetworkManager::QueuedBytes();
  EXPECT_LE(NetworkManager::QueuedBytes(), bound);
  EXPECT_LT(NetworkManager::QueuedCount(), static_cast<size_t>(kMessages) / 4);

  // Each frame's delivery makes room and the reader resumes.
  ASSERT_TRUE(pumpUntil([&] { return count(kFloodEvent) >= static_cast<size_t>(kMessages); }))
      << count(kFloodEvent) << " of " << kMessages;
  EXPECT_LE(NetworkManager::PeakQueuedBytes(), bound);
  EXPECT_GT(NetworkManager::ReaderPauses(), 1u);
  int next = 0;
  for (const auto& d : delivered) {
    if (d.event != kFloodEvent) continue;
    ASSERT_EQ(d.text, R"({"m":7001,"s":")" + std::to_string(next) + R"("})");
    ++next;
  }
  EXPECT_EQ(next, kMessages);

  // Reading goes on after the flood.
  send({MessageFrame(kPushEvent, "after")}, 1);
  ASSERT_TRUE(pumpUntil([&] { return has(kPushEvent); }));
}

TEST_P(ReceiveFlowTest, AMessageTheServerPushesUnaskedEndsTheFrameLoopsWait) {
  connect();
  auto& engine = engine::Engine::instance();
  // Frames of five seconds at the runner's default pacing: a pushed message
  // that waited for the next paced frame would come in a frame that is not early.
  engine.setClock(std::make_unique<engine::WallClock>(0.2));
  auto& clock = dynamic_cast<engine::WallClock&>(engine.clock());
  step();  // the clock's first frame starts its schedule
  engine::FrameWake::take();
  ASSERT_FALSE(engine.workWaiting());
  // No request waits for a reply: the loop expects nothing from the server.
  ASSERT_FALSE(ws() ? manager().webSocketClient().awaitingServer() : manager().SocketClient().awaitingServer());

  bool pushed = false;
  int earlyFramesAtDelivery = -1;
  const auto result = engine.run(3, 0, [&] {
    if (!pushed) {
      // In the queue before the frame's wait begins, as a push that came in
      // while the last frame ran.
      pushed = true;
      send({MessageFrame(kPushEvent, "unasked")}, 1);
      EXPECT_TRUE(waitFor([] { return NetworkManager::QueuedCount() > 0; }));
      return false;
    }
    if (!has(kPushEvent)) return false;
    earlyFramesAtDelivery = clock.extraFrames();
    return true;
  });
  EXPECT_EQ(result, engine::RunResult::Until);
  EXPECT_EQ(earlyFramesAtDelivery, 1) << "the frame that delivered the push ran at once";
}

INSTANTIATE_TEST_SUITE_P(Transports, ReceiveFlowTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WebSocket" : "Tcp"; });

}  // namespace
