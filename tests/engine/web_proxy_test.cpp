// The engine's proxy: addresses as curl reads them, the no_proxy rule, which
// variable applies to which kind of request, and the web requests going
// where WebProxy says they go (through the proxy, or past it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "engine/WebProxy.h"
#include "engine/WebRequest.h"
#include "engine/web_test_server.h"
#include "engine/web_test_util.h"

namespace {

using engine::WebProxy;

constexpr const char* kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

class WebProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : kVariables) ::unsetenv(name);
  }
};

TEST_F(WebProxyTest, AddressesAsCurlReadsThem) {
  struct Case {
    const char* text;
    bool ok;
    const char* host = "";
    int port = 0;
    const char* user = "";
    const char* password = "";
  } cases[] = {
      {"127.0.0.1:3128", true, "127.0.0.1", 3128},
      {"http://proxy.example", true, "proxy.example", 1080},
      {"HTTP://proxy.example:8080/", true, "proxy.example", 8080},
      {"http://a%3Ab:p%40ss@[::1]:8080", true, "::1", 8080, "a:b", "p@ss"},
      {"http://ann@proxy.example:1", true, "proxy.example", 1, "ann", ""},
      {"https://proxy.example:443", false},
      {"socks5://proxy.example", false},
      {"http://proxy.example:99999", false},
      {"http://proxy.example/path", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WebProxy proxy;
    ASSERT_EQ(WebProxy::parse(c.text, proxy), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
    EXPECT_EQ(proxy.user, c.user);
    EXPECT_EQ(proxy.password, c.password);
  }
  WebProxy v6;
  ASSERT_TRUE(WebProxy::parse("http://u:p@[::1]:8080", v6));
  EXPECT_EQ(v6.address(), "[::1]:8080");  // never the credentials
}

TEST_F(WebProxyTest, NoProxyNamesHostsDomainsAndRanges) {
  struct Case {
    const char* list;
    const char* host;
    bool excluded;
  } cases[] = {
      {"*", "anything.example", true},
      {"example.org", "example.org", true},
      {"example.org", "cdn.example.org", true},
      {".example.org", "cdn.EXAMPLE.org", true},
      {"example.org", "badexample.org", false},
      {"cdn.example.org", "example.org", false},
      {" a.test , example.org ", "example.org", true},
      {"example.org", "example.org.", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.4.5.6", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.200", false},
      {"::1", "[::1]", true},
      {"[fd00::]/8", "fd12::1", true},
      {"localhost", "127.0.0.1", false},  // names do not cover addresses
      {"", "example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WebProxy::excluded(c.list, c.host), c.excluded) << c.list << " / " << c.host;
}

TEST_F(WebProxyTest, WhichVariableAppliesToWhichRequest) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> variables;
    bool secure;
    const char* address;  // "" for none
  } cases[] = {
      {"http", {{"http_proxy", "a:1"}, {"https_proxy", "b:2"}}, false, "a:1"},
      {"https", {{"http_proxy", "a:1"}, {"https_proxy", "b:2"}}, true, "b:2"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "b:2"}}, true, "b:2"},
      {"https_proxy before HTTPS_PROXY", {{"https_proxy", "b:2"}, {"HTTPS_PROXY", "c:3"}}, true, "b:2"},
      {"HTTP_PROXY is not read", {{"HTTP_PROXY", "a:1"}}, false, ""},
      {"all_proxy for either", {{"all_proxy", "d:4"}}, true, "d:4"},
      {"ALL_PROXY", {{"ALL_PROXY", "d:4"}}, false, "d:4"},
      {"the scheme's own first", {{"all_proxy", "d:4"}, {"http_proxy", "a:1"}}, false, "a:1"},
      {"empty is unset", {{"http_proxy", ""}, {"all_proxy", "d:4"}}, false, "d:4"},
      {"no_proxy", {{"http_proxy", "a:1"}, {"no_proxy", "game.example"}}, false, ""},
      {"NO_PROXY", {{"https_proxy", "b:2"}, {"NO_PROXY", ".example"}}, true, ""},
      {"none", {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    for (const auto& [name, value] : c.variables) ::setenv(name, value, 1);
    std::string error;
    const auto proxy = WebProxy::forHost(c.secure, "game.example", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(proxy ? proxy->address() : "", c.address);
  }
  clear();
  ::setenv("https_proxy", "socks5://ann:s3cret@b:2", 1);
  std::string error;
  EXPECT_FALSE(WebProxy::forHost(true, "game.example", &error));
  EXPECT_EQ(error, "the proxy in https_proxy cannot be used: only http:// proxies are supported");
}

TEST_F(WebProxyTest, WebRequestsGoWhereWebProxySays) {
  // A loopback server standing in for the proxy answers what reaches it.
  std::mutex mutex;
  std::vector<std::string> seen;
  webtest::Server proxy([&](const webtest::Request& r) {
    std::lock_guard lock(mutex);
    seen.push_back(r.method + " " + r.target + " " + r.header("proxy-authorization"));
    webtest::Reply reply;
    reply.body = "via proxy";
    return reply;
  });
  webtest::Server direct([](const webtest::Request&) {
    webtest::Reply reply;
    reply.body = "direct";
    return reply;
  });
  const std::string port = proxy.url("").substr(std::string("http://127.0.0.1:").size());
  ::setenv("http_proxy", ("http://ann:s3cret@127.0.0.1:" + port).c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);

  const auto through = WebProxy::forHost(false, "game.invalid");
  ASSERT_TRUE(through);
  EXPECT_EQ(through->address(), "127.0.0.1:" + port);
  auto viaProxy = engine::WebRequest::Get("http://game.invalid/status");
  viaProxy->SendWebRequest();
  ASSERT_TRUE(webtest::pollDone(*viaProxy));
  EXPECT_EQ(viaProxy->downloadHandler().text(), "via proxy");

  EXPECT_FALSE(WebProxy::forHost(false, "127.0.0.1"));
  auto past = engine::WebRequest::Get(direct.url("/status"));
  past->SendWebRequest();
  ASSERT_TRUE(webtest::pollDone(*past));
  EXPECT_EQ(past->downloadHandler().text(), "direct");

  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET http://game.invalid/status Basic YW5uOnMzY3JldA=="}));
}

}  // namespace
