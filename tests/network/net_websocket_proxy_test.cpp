// The WebSocket client through the engine's proxy (the environment's, as the
// web requests take it): a CONNECT tunnel with the proxy's credentials to a
// loopback peer, the proxy's refusal, the variables that apply and those
// that do not, and credentials kept out of every log line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "network/WebSocketClient.h"
#include "network/net_fixture.h"
#include "network/net_test_proxy.h"

namespace {

using namespace net_test;

constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

class WebSocketProxyTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    for (const char* name : kVariables) ::unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : kVariables) ::unsetenv(name);
    NetFixture::TearDown();
  }

  WebSocketClient& client() { return manager().webSocketClient(); }

  bool connect(WsPeer& peer) {
    AppConst::SocketAddress = peer.url();
    client().Connect();
    return pumpUntil([&] { return has(Protocal::Connect); });
  }

  // No log line holds any of the texts.
  void expectNotLogged(std::initializer_list<const char*> secrets) {
    for (const auto& line : log.texts())
      for (const char* secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
};

TEST_F(WebSocketProxyTest, TunnelsThroughTheProxyWithItsCredentials) {
  struct Case {
    const char* credentials;    // as the address holds them
    const char* authorization;  // what the proxy must receive
  } cases[] = {
      {"ann:s3cret", "Basic YW5uOnMzY3JldA=="},
      {"ann:s3%40cret", "Basic YW5uOnMzQGNyZXQ="},  // percent-decoded: "ann:s3@cret"
      {"", ""},                                     // no credentials, no field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credentials);
    ConnectProxy proxy(c.authorization);
    WsPeer peer;
    ::setenv("http_proxy", proxy.url(c.credentials).c_str(), 1);
    delivered.clear();
    ASSERT_TRUE(connect(peer));
    ASSERT_TRUE(proxy.waitRequests(1));
    const auto request = proxy.requests()[0];
    const std::string target = "127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(request.method, "CONNECT");
    EXPECT_EQ(request.target, target);
    EXPECT_EQ(request.host, target);
    EXPECT_EQ(request.authorization, c.authorization);
    EXPECT_TRUE(log.contains("websocket proxy 127.0.0.1:" + std::to_string(proxy.port())));

    // Both ways through the tunnel.
    client().SendMsgPack(R"({"c":10001})");
    ASSERT_TRUE(peer.waitMessages(0, 1));
    peer.send(0, MessageFrame(10002, "hi"));
    ASSERT_TRUE(pumpUntil([&] { return has(10002); }));
    expectNotLogged({"s3cret", "s3@cret", "s3%40cret", "YW5u"});
    client().Close();
  }
}

TEST_F(WebSocketProxyTest, AProxyThatRefusesTheCredentialsEndsInItsStatus) {
  ConnectProxy proxy("Basic YW5uOnMzY3JldA==");
  WsPeer peer;
  ::setenv("http_proxy", proxy.url("ann:wrong-one").c_str(), 1);
  AppConst::SocketAddress = peer.url();
  client().Connect();
  ASSERT_TRUE(waitFor([&] {
    return log.contains(
        "-An error occured: Unknown Error Status Code from Server: 407 and Message: Proxy Authentication Required\n");
  }));
  pumpFor(20);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(AppConst::loggedIn);
  EXPECT_EQ(peer.connections(), 0u);
  expectNotLogged({"wrong-one", "YW5u"});
}

TEST_F(WebSocketProxyTest, TheVariablesThatApplyToAPlainConnection) {
  // As the web requests take them: http_proxy, then all_proxy; HTTP_PROXY and
  // https_proxy are not for ws://; no_proxy names hosts to reach directly.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> variables;  // "PROXY" stands for the proxy's address
    bool throughProxy;
  } cases[] = {
      {"http_proxy", {{"http_proxy", "PROXY"}}, true},
      {"all_proxy", {{"all_proxy", "PROXY"}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", "PROXY"}}, true},
      {"HTTP_PROXY is not read", {{"HTTP_PROXY", "PROXY"}}, false},
      {"https_proxy is for wss", {{"https_proxy", "PROXY"}}, false},
      {"no_proxy names the host", {{"http_proxy", "PROXY"}, {"no_proxy", "localhost, 127.0.0.1"}}, false},
      {"NO_PROXY covers its range", {{"http_proxy", "PROXY"}, {"NO_PROXY", "127.0.0.0/8"}}, false},
      {"no_proxy *", {{"http_proxy", "PROXY"}, {"no_proxy", "*"}}, false},
      {"no_proxy of other hosts", {{"http_proxy", "PROXY"}, {"no_proxy", "example.org,10.0.0.0/8"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : kVariables) ::unsetenv(name);
    ConnectProxy proxy;
    WsPeer peer;
    for (const auto& [name, value] : c.variables)
      ::setenv(name, value == "PROXY" ? proxy.url().c_str() : value.c_str(), 1);
    delivered.clear();
    ASSERT_TRUE(connect(peer));
    EXPECT_EQ(proxy.requests().size(), c.throughProxy ? 1u : 0u);
    client().Close();
  }
}

TEST_F(WebSocketProxyTest, AProxyThatCannotBeUsedIsLoggedWithoutItsAddress) {
  WsPeer peer;
  ::setenv("http_proxy", ("socks5://ann:s3cret@127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
  AppConst::SocketAddress = peer.url();
  client().Connect();
  EXPECT_TRUE(log.contains("websocket Error:the proxy in http_proxy cannot be used: only http:// proxies are supported"));
  EXPECT_FALSE(client().hasConnection());
  expectNotLogged({"s3cret", "socks5://"});
}

}  // namespace
