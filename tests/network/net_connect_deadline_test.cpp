// Each step of opening a connection has its own time limit: a peer that
// accepts and then stays silent (a WebSocket server that never answers the
// upgrade, a proxy that never answers CONNECT, a TLS server that never
// answers the hello, a listener that never completes the TCP handshake) ends
// the attempt with the step's time-out logged as any failure is, and no event.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "network/SocketClient.h"
#include "network/WebSocketClient.h"
#include "network/net_fixture.h"

namespace {

using namespace net_test;

constexpr int kStepMs = 200;

class ConnectDeadlineTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    ::unsetenv("http_proxy");
    NetSettings settings;
    settings.stepTimeoutMs = kStepMs;
    NetworkManager::SetClientSettings(settings);
  }
  void TearDown() override {
    ::unsetenv("http_proxy");
    NetFixture::TearDown();
  }
};

struct SilentStep {
  const char* name;
  const char* scheme;
  bool throughProxy;   // the silent peer is the proxy, the address a server behind it
  const char* seen;    // what the silent peer received first
};

class WebSocketStepTest : public ConnectDeadlineTest, public ::testing::WithParamInterface<SilentStep> {};

TEST_P(WebSocketStepTest, ASilentPeerEndsTheAttemptAtTheStepsLimit) {
  const SilentStep& c = GetParam();
  TcpPeer silent;
  const std::string port = std::to_string(silent.port());
  if (c.throughProxy) {
    ::setenv("http_proxy", ("http://127.0.0.1:" + port).c_str(), 1);
    AppConst::SocketAddress = std::string(c.scheme) + "://127.0.0.1:9/game";
  } else {
    AppConst::SocketAddress = std::string(c.scheme) + "://127.0.0.1:" + port + "/game";
  }
  WebSocketClient& client = manager().webSocketClient();
  client.Connect();
  ASSERT_TRUE(silent.waitReceived(0, 1));
  const Bytes got = silent.received(0);
  EXPECT_EQ(std::string(got.begin(), got.end()).rfind(c.seen, 0), 0u);
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: The socket was closed due to a timeout\n"); }));
  pumpFor(20);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_FALSE(client.awaitingServer());

  // The client is not stuck: the next connect opens.
  ::unsetenv("http_proxy");
  WsPeer peer;
  AppConst::SocketAddress = peer.url();
  client.Connect();
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
}

INSTANTIATE_TEST_SUITE_P(Steps, WebSocketStepTest,
                         ::testing::Values(SilentStep{"WebSocketHandshake", "ws", false, "GET /game HTTP/1.1"},
                                           SilentStep{"ProxyConnect", "ws", true, "CONNECT 127.0.0.1:9 HTTP/1.1"},
                                           SilentStep{"TlsHandshake", "wss", false, "\x16\x03"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A loopback listener that never accepts, its one-connection queue already
// full: the kernel drops further connection requests, so a connect hangs.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 0) != 0) return;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) != 0) return;
    // A probe that does not connect within 100 ms shows the queue refuses more.
    probe_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(probe_, F_SETFL, O_NONBLOCK);
    if (::connect(probe_, reinterpret_cast<sockaddr*>(&address), size) == 0) return;
    pollfd wait{probe_, POLLOUT, 0};
    hangs_ = ::poll(&wait, 1, 100) == 0;
  }
  ~FullListener() {
    for (int fd : {probe_, filler_, listener_})
      if (fd >= 0) ::close(fd);
  }
  bool hangs() const { return hangs_; }
  int port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1, probe_ = -1;
  int port_ = 0;
  bool hangs_ = false;
};

TEST_F(ConnectDeadlineTest, ATcpConnectThatHangsEndsAtTheStepsLimit) {
  FullListener listener;
  if (!listener.hangs()) GTEST_SKIP() << "this kernel completes connections past a full queue";
  SocketClient& client = manager().SocketClient();
  client.ConnectServer("127.0.0.1", listener.port());
  EXPECT_TRUE(client.awaitingServer());
  ASSERT_TRUE(waitFor([&] { return log.contains("Socket Error:Connection timed out_"); }));
  EXPECT_TRUE(log.contains(" ip=127.0.0.1,port=" + std::to_string(listener.port())));
  pumpFor(20);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_FALSE(client.awaitingServer());

  TcpPeer peer;
  client.ConnectServer("127.0.0.1", peer.port());
  ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }));
}

}  // namespace
