// The CDN hosts of the development servers, and WebRequest against them: the
// same request table runs against `velmor serve`'s CDN and against Debian's
// nginx serving the same folder, so both the client and our server are held
// to a server we did not write.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "engine/RangedDownload.h"
#include "engine/WebRequest.h"
#include "tools/DevServers.h"
#include "tools/serve_test_util.h"

using engine::WebRequest;

namespace {

const std::string kBig = webtest::patternBytes(3 * 1024 * 1024 + 17, 5);
const std::string kSmall = "a|0123456789abcdef0123456789abcdef|12\nb|fedcba9876543210fedcba9876543210|7\n";

enum class Backend { Velmor, Nginx };

class CdnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    content_.addCdnFile("assets/demo/StreamingAssets/files.txt", kSmall);
    content_.addCdnFile("assets/demo/StreamingAssets/lua/game_lua.varn3d", kBig);
    content_.addCdnFile("assets/demo/StreamingAssets/empty.bin", "");
    content_.addCdnFile("assets/demo/StreamingAssets/name with space.txt", "spaced");
    if (GetParam() == Backend::Nginx) {
      if (!servetest::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
      ASSERT_TRUE(nginx_.start(content_.cdn())) << nginx_.errorLog();
      base_ = nginx_.url("/assets/demo/StreamingAssets/");
    } else {
      tools::ServeOptions options;
      options.content = content_.out();
      std::string error;
      ASSERT_TRUE(servers_.start(options, &error)) << error;
      base_ = servers_.cdnUrls().at(0) + "/assets/demo/StreamingAssets/";
    }
  }

  std::unique_ptr<WebRequest> run(std::unique_ptr<WebRequest> request) {
    request->SendWebRequest();
    EXPECT_TRUE(webtest::pollDone(*request)) << request->url();
    return request;
  }

  servetest::Content content_;
  tools::DevServers servers_;
  servetest::Nginx nginx_;
  std::string base_;
};

TEST_P(CdnBackend, RequestTable) {
  struct Case {
    std::string name;
    engine::WebMethod method;
    std::string path;
    std::string range;  // Range header, if any
    long code;
    std::string body;   // expected body (GET)
    std::string contentRange;
    bool error;
  } cases[] = {
      {"small file", engine::WebMethod::Get, "files.txt", "", 200, kSmall, "", false},
      {"query ignored", engine::WebMethod::Get, "files.txt?v=0123456789abcdef", "", 200, kSmall, "", false},
      {"big file", engine::WebMethod::Get, "lua/game_lua.varn3d", "", 200, kBig, "", false},
      {"empty file", engine::WebMethod::Get, "empty.bin", "", 200, "", "", false},
      {"escaped name", engine::WebMethod::Get, "name%20with%20space.txt", "", 200, "spaced", "", false},
      {"range to the end", engine::WebMethod::Get, "lua/game_lua.varn3d", "bytes=3000000-", 206, kBig.substr(3000000),
       "bytes 3000000-3145744/3145745", false},
      {"closed range", engine::WebMethod::Get, "files.txt", "bytes=2-5", 206, kSmall.substr(2, 4),
       "bytes 2-5/" + std::to_string(kSmall.size()), false},
      {"suffix range", engine::WebMethod::Get, "files.txt", "bytes=-3", 206, kSmall.substr(kSmall.size() - 3),
       "bytes " + std::to_string(kSmall.size() - 3) + "-" + std::to_string(kSmall.size() - 1) + "/" +
           std::to_string(kSmall.size()),
       false},
      {"range past the end", engine::WebMethod::Get, "files.txt", "bytes=100000-", 416, "",
       "bytes */" + std::to_string(kSmall.size()), true},
      {"missing file", engine::WebMethod::Get, "nothing.txt", "", 404, "", "", true},
      {"folder", engine::WebMethod::Get, "lua", "", 404, "", "", true},
      {"head", engine::WebMethod::Head, "lua/game_lua.varn3d", "", 200, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = std::make_unique<WebRequest>(c.method, base_ + c.path);
    if (!c.range.empty()) request->SetRequestHeader("Range", c.range);
    request = run(std::move(request));
    // nginx answers a folder without a trailing slash with a redirect to it, then 403/404.
    if (c.name == "folder" && GetParam() == Backend::Nginx) {
      EXPECT_GE(request->responseCode(), 400);
      continue;
    }
    EXPECT_EQ(request->responseCode(), c.code);
    EXPECT_EQ(!request->error().empty(), c.error) << request->error();
    if (c.code < 300 && c.method == engine::WebMethod::Get) {
      EXPECT_TRUE(request->downloadHandler().text() == c.body) << "body of " << request->downloadedBytes() << " bytes";
      EXPECT_EQ(request->GetResponseHeader("Content-Length"), std::to_string(c.body.size()));
    }
    if (c.method == engine::WebMethod::Head) {
      EXPECT_TRUE(request->downloadHandler().data().empty());
      EXPECT_EQ(request->GetResponseHeader("content-length"), std::to_string(kBig.size()));
    }
    if (!c.contentRange.empty()) {
      EXPECT_EQ(request->GetResponseHeader("Content-Range"), c.contentRange);
    }
  }
}

TEST_P(CdnBackend, FiveAtATimeLikeTheDownloader) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("many/f" + std::to_string(i) + ".bin");
    content_.addCdnFile("assets/demo/StreamingAssets/" + names.back(), webtest::patternBytes(1000 + i * 997, i));
  }
  std::vector<std::unique_ptr<WebRequest>> running;
  size_t next = 0, good = 0;
  ASSERT_TRUE(webtest::pollUntil([&] {
    for (auto it = running.begin(); it != running.end();) {
      if (!(*it)->isDone()) {
        ++it;
        continue;
      }
      size_t i = std::stoul((*it)->url().substr((*it)->url().rfind("/f") + 2));
      EXPECT_EQ((*it)->error(), "");
      good += (*it)->downloadHandler().text() == webtest::patternBytes(1000 + i * 997, static_cast<unsigned>(i));
      it = running.erase(it);
    }
    while (running.size() < 5 && next < names.size()) {
      running.push_back(WebRequest::Get(base_ + names[next++] + "?v=x"));
      running.back()->SendWebRequest();
    }
    return running.empty() && next == names.size();
  }));
  EXPECT_EQ(good, names.size());
}

TEST_P(CdnBackend, RangedDownloadResumesFromAnOffset) {
  for (int64_t offset : {int64_t(0), int64_t(1024 * 1024 + 3), static_cast<int64_t>(kBig.size() - 1)}) {
    std::atomic<bool> stop{false};
    std::string got;
    auto head = engine::headContentLength(base_ + "lua/game_lua.varn3d", stop);
    ASSERT_TRUE(head.ok()) << head.error;
    EXPECT_EQ(head.contentLength, static_cast<int64_t>(kBig.size()));
    auto result = engine::downloadFromOffset(
        base_ + "lua/game_lua.varn3d", offset,
        [&](const uint8_t* d, size_t n) {
          got.append(reinterpret_cast<const char*>(d), n);
          return true;
        },
        stop);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.responseCode, 206);
    EXPECT_EQ(result.contentLength, static_cast<int64_t>(kBig.size()));
    EXPECT_TRUE(got == kBig.substr(static_cast<size_t>(offset))) << "offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CdnBackend, ::testing::Values(Backend::Velmor, Backend::Nginx),
                         [](const auto& info) { return info.param == Backend::Velmor ? "velmor" : "nginx"; });

// Paths that try to leave the CDN root, sent raw (curl would normalise them).
TEST(CdnHost, PathsNeverEscapeTheRoot) {
  servetest::Content content;
  content.addCdnFile("inside.txt", "inside");
  content.outside("secret.txt", "SECRET");
  std::error_code ec;
  std::filesystem::create_symlink(content.dir().file("secret.txt"), content.cdn() + "/link.txt", ec);
  ASSERT_FALSE(ec);
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  ASSERT_TRUE(servers.start(options));
  int port = servers.cdnPorts().at(0);

  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/inside.txt", 200},
      {"/./inside.txt", 200},
      {"/../secret.txt", 404},
      {"/../../secret.txt", 404},
      {"/%2e%2e/secret.txt", 404},
      {"/%2E%2E%2Fsecret.txt", 404},
      {"/..%2fsecret.txt", 404},
      {"/x/..%2F..%2Fsecret.txt", 404},
      {"/link.txt", 404},
      {"/inside.txt%00.png", 400},
      {"/%zz", 400},
      {"/%2", 400},
      {"inside.txt", 400},
      {"/", 404},
  };
  for (const auto& c : cases) {
    std::string response = servetest::rawHttp(port, "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(servetest::rawStatus(response), c.status) << c.target;
    EXPECT_EQ(response.find("SECRET"), std::string::npos) << c.target;
    EXPECT_NE(response.find("Content-Length:"), std::string::npos) << c.target;
  }
}

TEST(CdnHost, OnlyGetAndHeadAndMalformedRequests) {
  servetest::Content content;
  content.addCdnFile("a.txt", "a");
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  ASSERT_TRUE(servers.start(options));
  int port = servers.cdnPorts().at(0);
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 405},
      {"DELETE /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=5-2\r\nConnection: close\r\n\r\n", 200},
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0,0-0\r\nConnection: close\r\n\r\n", 200},
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\nRange: lines=1-\r\nConnection: close\r\n\r\n", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(servetest::rawStatus(servetest::rawHttp(port, c.request)), c.status) << c.request;
  // Keep-alive: two requests on one connection both answered.
  std::string two = servetest::rawHttp(port, "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t first = two.find("HTTP/1.1 200");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(two.find("HTTP/1.1 200", first + 1), std::string::npos);
}

TEST(CdnHost, SeveralHostsServeTheSameFolderAndStopCleanly) {
  servetest::Content content;
  content.addCdnFile("a.txt", "same");
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  options.cdnPorts = {0, 0, 0};
  ASSERT_TRUE(servers.start(options));
  auto urls = servers.cdnUrls();
  ASSERT_EQ(urls.size(), 3u);
  for (const auto& url : urls) {
    auto request = WebRequest::Get(url + "/a.txt");
    request->SendWebRequest();
    ASSERT_TRUE(webtest::pollDone(*request));
    EXPECT_EQ(request->downloadHandler().text(), "same") << url;
  }
  auto hosts = servers.requests();
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].host, "cdn0");
  EXPECT_EQ(hosts[2].host, "cdn2");
  auto ports = servers.cdnPorts();
  servers.stop();
  for (int port : ports) EXPECT_FALSE(servetest::portAccepts(port)) << port;
}

TEST(CdnHost, BindsTheIpv6Loopback) {
  servetest::Content content;
  content.addCdnFile("a.txt", "six");
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  options.bind = "::1";
  std::string error;
  if (!servers.start(options, &error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
  EXPECT_EQ(servers.statusUrl(), "http://[::1]:" + std::to_string(servers.statusPort()));
  auto request = WebRequest::Get(servers.cdnUrls().at(0) + "/a.txt");
  request->SendWebRequest();
  ASSERT_TRUE(webtest::pollDone(*request));
  EXPECT_EQ(request->downloadHandler().text(), "six");
}

TEST(CdnHost, StartFailuresAreReported) {
  servetest::Content content;
  tools::DevServers first;
  tools::ServeOptions options;
  options.content = content.out();
  ASSERT_TRUE(first.start(options));
  struct Case {
    std::string name;
    tools::ServeOptions options;
    std::string error;
  } cases[] = {
      {"port in use", tools::ServeOptions{.content = content.out(), .cdnPorts = {first.cdnPorts()[0]}}, "cannot listen"},
      {"no content", tools::ServeOptions{.content = content.dir().file("nope")}, "content folder not found"},
      {"bad bind", tools::ServeOptions{.content = content.out(), .bind = "not-an-ip"}, "bad bind address"},
      {"bad faults", tools::ServeOptions{.content = content.out(), .faults = "cdn0:*=explode"}, "unknown kind"},
  };
  for (const auto& c : cases) {
    tools::DevServers servers;
    std::string error;
    EXPECT_FALSE(servers.start(c.options, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(servers.running()) << c.name;
  }
}

}  // namespace
