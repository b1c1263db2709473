// The WebSocket client against a peer we did not write: the ws package under
// Node (tests/e2e/node/ws_peer.js), over ws:// and wss:// with a certificate
// made for the run. Skipped when node or the ws package is not installed
// (scripts/install-deps.sh installs it).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "network/WebSocketClient.h"
#include "network/net_fixture.h"
#include "network/net_test_proxy.h"
#include "support/TempFolder.h"

namespace {

using namespace net_test;
namespace fs = std::filesystem;

// Starts the Node script as a child process, connects the network manager to it over loopback and
// compares what is delivered with exact texts. NodePeer owns the child and learns the port from
// the first line it prints, so start() has to succeed before port() goes into a URL. The tests
// then call connect(), send with SendMsgPack and pump until the wanted event arrives. The secure
// fixture adds a self-signed certificate, which a test names as the client's caFile.
const std::string kNodeDir = std::string(VELMOR_SOURCE_DIR) + "/tests/e2e/node";

bool hasProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The Node peer as a child process; it is ended (by its pid) with the test.
class NodePeer {
 public:
  bool start(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    // The child's stdout becomes the pipe before exec, so the port line reaches the parent. If
    // exec fails, _exit ends the child without running the exit handlers it inherited from the
    // test process.
    if (pid_ == 0) {
      ::close(fds[0]);
      ::dup2(fds[1], 1);
      std::vector<std::string> all = {"node", kNodeDir + "/ws_peer.js"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    std::string text;
    const bool got = waitFor(
        [&] {
          // One byte is read at a time, so nothing past the newline is consumed; poll waits at
          // most 10 ms, so the outer limit is still checked.
          pollfd p{out_, POLLIN, 0};
          char c = 0;
          if (::poll(&p, 1, 10) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') text.push_back(c);
          return c == '\n';
        },
        10000);
    // Without exceptions, bad or empty text parses to a discarded value, which is_object()
    // rejects. That check precedes line["port"], which yields null for a missing key, and null is
    // no integer.
    auto line = nlohmann::json::parse(text, nullptr, false);
    if (!got || !line.is_object() || !line["port"].is_number_integer()) return false;
    port_ = line["port"].get<int>();
    return true;
  }

  ~NodePeer() {
    // pid_ stays -1 until fork is called, and kill with -1 would signal every process it may
    // reach. SIGKILL and a blocking wait follow if SIGTERM has not ended the child in time, so no
    // zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 5000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

class NodeWebSocketTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    if (!hasProgram("node")) GTEST_SKIP() << "node is not installed";
    if (!fs::exists(kNodeDir + "/node_modules/ws/package.json"))
      GTEST_SKIP() << "the ws package is not installed in " << kNodeDir << " (scripts/install-deps.sh)";
  }

  // Returns after the Connect event, so a test sends on an open connection. A failed ASSERT here
  // leaves this helper alone, not the calling test.
  void connect(const std::string& url) {
    manager().SetWebSocketEnable(true);
    AppConst::SocketAddress = url;
    manager().SendConnect();
    ASSERT_TRUE(pumpUntil([&] { return has(Protocal::Connect); }, 10000));
  }

  std::string textOf(int event) const {
    for (const auto& d : delivered)
      if (d.event == event) return d.text;
    return "";
  }
};

TEST_F(NodeWebSocketTest, RoundTripsWithTheWsPackage) {
  NodePeer peer;
  ASSERT_TRUE(peer.start({}));
  connect("ws://127.0.0.1:" + std::to_string(peer.port()) + "/game?zone=2");

  manager().SendMsgPack(R"({"c":10001,"name":"小明"})");
  ASSERT_TRUE(pumpUntil([&] { return has(10002); }));
  EXPECT_EQ(textOf(10002), R"({"m":10002,"path":"/game?zone=2","c":"10001","name":"小明"})");
  EXPECT_EQ(manager().GetUnBackMsgs(), std::nullopt);

  // Two frames in one message, the second gzipped.
  manager().SendMsgPack(R"({"c":1})");
  ASSERT_TRUE(pumpUntil([&] { return has(1002); }));
  EXPECT_EQ(textOf(1002), R"({"m":1002,"big":")" + std::string(3000, 'x') + R"("})");
  // One frame over three messages; a text message before an answer.
  manager().SendMsgPack(R"({"c":3})");
  manager().SendMsgPack(R"({"c":5})");
  ASSERT_TRUE(pumpUntil([&] { return has(6); }));
  // Checks order as well as arrival: request 1 gives 2 and then 1002, and 3 is answered by 4
  // before 5 is answered by 6.
  EXPECT_EQ(events(), (std::vector<int>{101, 10002, 2, 1002, 4, 6}));

  // The peer closes with a code of its own: logged, no event.
  manager().SendMsgPack(R"({"c":7})");
  ASSERT_TRUE(waitFor([&] { return log.contains("ws closed.bye"); }));
  // Pumping after the close gives a late event the chance to show up before its absence is
  // checked. Request 7 got no answer, so it still counts as unanswered, unlike 10001 above.
  pumpFor(20);
  EXPECT_FALSE(has(8));
  EXPECT_TRUE(manager().GetUnBackMsgs().has_value());
}

class NodeSecureWebSocketTest : public NodeWebSocketTest {
 protected:
  void SetUp() override {
    NodeWebSocketTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function alone, so the skip has to be checked
    // again here.
    if (IsSkipped()) return;
    if (!hasProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                                " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                                dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The environment belongs to the whole process. Clearing the variable here also covers a test
  // that an ASSERT ended early.
  void TearDown() override {
    ::unsetenv("https_proxy");
    NodeWebSocketTest::TearDown();
  }
  testsupport::TempFolder folder{"velmor-wss"};
  const std::string dir = folder.str();
};

TEST_F(NodeSecureWebSocketTest, WssWithATrustedCertificate) {
  NodePeer peer;
  ASSERT_TRUE(peer.start({"--tls", dir + "/cert.pem", dir + "/key.pem"}));
  NetSettings settings;
  settings.caFile = dir + "/cert.pem";
  NetworkManager::SetClientSettings(settings);
  connect("wss://127.0.0.1:" + std::to_string(peer.port()) + "/");
  manager().SendMsgPack(R"({"c":41})");
  ASSERT_TRUE(pumpUntil([&] { return has(42); }));
  EXPECT_EQ(textOf(42), R"({"m":42,"path":"/","c":"41"})");
}

TEST_F(NodeSecureWebSocketTest, WssThroughAConnectProxyChecksTheServersName) {
  // The tunnel leads to "localhost"; the certificate is checked against that
  // name, not against the proxy in front of it.
  NodePeer peer;
  ASSERT_TRUE(peer.start({"--tls", dir + "/cert.pem", dir + "/key.pem"}));
  ConnectProxy proxy("Basic YW5uOnMzY3JldA==");
  ::setenv("https_proxy", proxy.url("ann:s3cret").c_str(), 1);
  NetSettings settings;
  settings.caFile = dir + "/cert.pem";
  NetworkManager::SetClientSettings(settings);
  connect("wss://localhost:" + std::to_string(peer.port()) + "/");
  manager().SendMsgPack(R"({"c":41})");
  ASSERT_TRUE(pumpUntil([&] { return has(42); }));
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The proxy is asked for the name, not for a resolved address.
  EXPECT_EQ(proxy.requests()[0].target, "localhost:" + std::to_string(peer.port()));
}

TEST_F(NodeSecureWebSocketTest, WssRefusesACertificateItDoesNotTrust) {
  NodePeer peer;
  ASSERT_TRUE(peer.start({"--tls", dir + "/cert.pem", dir + "/key.pem"}));
  // connect() is not used, since it would fail without a Connect event.
  manager().SetWebSocketEnable(true);
  AppConst::SocketAddress = "wss://127.0.0.1:" + std::to_string(peer.port()) + "/";
  manager().SendConnect();
  ASSERT_TRUE(waitFor([&] { return log.contains("-An error occured: "); }, 10000));
  pumpFor(30);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
}

}  // namespace
