// WebRequest over HTTP against a scripted loopback server: methods, headers,
// error codes, progress, bodies cut short or past their limit, aborts,
// time-outs, many at once.
// Cases are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "engine/WebRequest.h"
#include "engine/web_test_server.h"
#include "engine/web_test_util.h"
#include "support/TempFolder.h"

using engine::WebRequest;
using webtest::pollDone;
using webtest::Reply;
using webtest::Request;
using webtest::Server;

namespace {

using namespace std::chrono_literals;

// Runs real HTTP exchanges inside the test process: a handler turns each Request the loopback
// server receives into a Reply, and the test checks what the client made of it. sendAndWait takes
// a request over, sends it, polls until it is done or the limit has passed, and hands it back.
// Tests that need several requests in flight, or a look at one half way, send by themselves and
// poll with pollUntil. Requests move on only while they are polled, and what a handler captures by
// reference has to outlive its server.
std::unique_ptr<WebRequest> sendAndWait(std::unique_ptr<WebRequest> request,
                                        std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  request->SendWebRequest();
  EXPECT_TRUE(pollDone(*request, limit)) << "never finished: " << request->url();
  return request;
}

TEST(WebHttp, GetReturnsBodyCodeAndHeaders) {
  Server server([](const Request& r) {
    return Reply{.status = 200, .headers = {{"X-Custom-Thing", "v1"}, {"Content-Type", "text/plain"}},
                 .body = "hello " + r.target};
  });
  auto request = sendAndWait(WebRequest::Get(server.url("/a/b.txt?v=123")));
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->downloadHandler().text(), "hello /a/b.txt?v=123");
  // The server sent "X-Custom-Thing"; a lookup has to find it in whatever case the name is asked
  // for.
  EXPECT_EQ(request->GetResponseHeader("x-custom-thing"), "v1");
  EXPECT_EQ(request->GetResponseHeader("X-CUSTOM-THING"), "v1");
  // "hello " is 6 bytes and the target "/a/b.txt?v=123" is 14, which makes 20. The query is part
  // of the target the server sees.
  EXPECT_EQ(request->GetResponseHeader("content-length"), "20");
  EXPECT_EQ(request->GetResponseHeader("absent"), "");
  EXPECT_EQ(request->downloadedBytes(), 20);
}

TEST(WebHttp, HeadPostAndRequestHeadersReachTheServer) {
  Server server([](const Request& r) { return Reply{.body = std::string(1234, 'x')}; });
  auto head = WebRequest::Head(server.url("/big"));
  // The last key is one accented letter as two UTF-8 bytes, and its value consists of the form's
  // own separators. Sent unescaped, that value would read as the start of another field.
  auto post = WebRequest::Post(server.url("/form"), {{"a", "1"}, {"b", "x y"}, {"\xC3\xA9", "&="}});
  auto get = WebRequest::Get(server.url("/hdr"));
  get->SetRequestHeader("X-Token", "t1");
  get->SetRequestHeader("x-token", "t2");  // replaces, whatever the case
  for (auto* r : {head.get(), post.get(), get.get()}) r->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return head->isDone() && post->isDone() && get->isDone(); }));

  EXPECT_EQ(head->error(), "");
  // The answer to a HEAD carries the length the body would have, 1234, but no body; the client
  // must neither wait for one nor call its absence an error.
  EXPECT_TRUE(head->downloadHandler().data().empty());
  EXPECT_EQ(head->GetResponseHeader("Content-Length"), "1234");
  EXPECT_EQ(post->error(), "");
  EXPECT_EQ(get->error(), "");

  // The three requests run at the same time and may reach the server in any order, so they are
  // looked up by target and not by position.
  std::map<std::string, Request> byTarget;
  for (const auto& r : server.requests()) byTarget[r.target] = r;
  EXPECT_EQ(byTarget["/big"].method, "HEAD");
  EXPECT_EQ(byTarget["/form"].method, "POST");
  // A space is sent as %20, not as the plus sign that many form encoders use.
  EXPECT_EQ(byTarget["/form"].body, "a=1&b=x%20y&%C3%A9=%26%3D");
  EXPECT_EQ(byTarget["/form"].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(byTarget["/hdr"].header("x-token"), "t2");
}

TEST(WebHttp, ErrorStatusesBecomeErrorTexts) {
  // An error text starts with the 4xx codes here: 399 gives none and 403 does. 204 is sent without
  // a body because HTTP allows it none.
  struct Case {
    int status;
    std::string error;
  } cases[] = {
      {404, "HTTP/1.1 404 Not Found"},
      {500, "HTTP/1.1 500 Internal Server Error"},
      {403, "HTTP/1.1 403 Forbidden"},
      {416, "HTTP/1.1 416 Range Not Satisfiable"},
      {200, ""},
      {204, ""},
      {399, ""},
  };
  for (const auto& c : cases) {
    Server server([&](const Request&) { return Reply{.status = c.status, .body = c.status == 204 ? "" : "body"}; });
    auto request = sendAndWait(WebRequest::Get(server.url("/x")));
    EXPECT_EQ(request->responseCode(), c.status);
    EXPECT_EQ(request->error(), c.error) << c.status;
    if (c.status != 204) {
      EXPECT_EQ(request->downloadHandler().text(), "body") << "the body stays readable";
    }
  }
}

TEST(WebHttp, BodiesThatEndEarlyAreErrors) {
  std::string body = webtest::patternBytes(50000);
  // With an announced length, fewer bytes than promised are an error, even when not one arrived.
  // Without a length the closing of the connection marks the end, so the same kind of close is a
  // complete body.
  struct Case {
    std::string name;
    Reply reply;
    bool error;
  } cases[] = {
      {"closed mid-body", Reply{.body = body, .sendOnly = 20000}, true},
      {"closed before the body", Reply{.body = body, .sendOnly = 0}, true},
      {"close-delimited body is complete", Reply{.body = body, .noContentLength = true}, false},
  };
  for (const auto& c : cases) {
    Server server([&](const Request&) { return c.reply; });
    auto request = sendAndWait(WebRequest::Get(server.url("/f")));
    EXPECT_EQ(!request->error().empty(), c.error) << c.name << ": " << request->error();
    if (!c.error) {
      // Compared inside EXPECT_TRUE, so a failure does not print two bodies of 50000 bytes.
      EXPECT_TRUE(request->downloadHandler().text() == body) << c.name;
    }
  }
}

TEST(WebHttp, ABodyPastItsLimitEndsTheRequestWithoutBeingRead) {
  // The limit itself is still allowed: 1000 bytes pass and 1001 fail, whether or not a length was
  // announced.
  constexpr int64_t kLimit = 1000;
  // 256 MiB. The check on bytesSent() allows a quarter of it, 64 MiB, which leaves room for what
  // socket buffers swallow before the server notices that the client is gone.
  constexpr int64_t kFlood = int64_t(256) << 20;  // what a server that never stops gets through at most
  const std::string body = webtest::patternBytes(kLimit);
  struct Case {
    std::string name;
    Reply reply;
    bool tooLarge;
  } cases[] = {
      {"announces 1.5 GB", Reply{.body = "", .announce = int64_t(1536) << 20, .endless = kFlood}, true},
      {"never ends, no length", Reply{.body = "", .noContentLength = true, .endless = kFlood}, true},
      {"one byte over, announced", Reply{.body = body + "x"}, true},
      {"one byte over, no length", Reply{.body = body + "x", .noContentLength = true}, true},
      {"exactly the limit", Reply{.body = body}, false},
      {"exactly the limit, no length", Reply{.body = body, .noContentLength = true, .chunkSize = 100}, false},
      {"a redirect's long body is not the body", Reply{.body = body}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server([&](const Request& r) {
      // rfind with position 0 is a prefix test, so only the last case redirects. Its 302 carries
      // 5000 bytes, five times the limit, and must not count; /g then delivers exactly 1000.
      if (c.name.rfind("a redirect", 0) == 0 && r.target == "/f")
        return Reply{.status = 302, .headers = {{"Location", "/g"}}, .body = std::string(5000, 'r')};
      return c.reply;
    });
    auto request = WebRequest::Get(server.url("/f"));
    request->setMaxBodySize(kLimit);
    // The move empties `request`, and the swap puts the finished request back into it, so the
    // checks below see the same object the limit was set on.
    sendAndWait(std::move(request)).swap(request);
    EXPECT_EQ(request->bodyTooLarge(), c.tooLarge);
    if (c.tooLarge) {
      EXPECT_EQ(request->error(), "Response body larger than the limit of 1000 bytes");
      EXPECT_TRUE(request->downloadHandler().data().empty());
      // Holds for a refused body too: bytes past the limit are not counted as downloaded.
      EXPECT_LE(request->downloadedBytes(), kLimit);
      // The client hung up: the server got nowhere near the end.
      EXPECT_LT(server.bytesSent(), kFlood / 4);
    } else {
      EXPECT_EQ(request->error(), "");
      EXPECT_EQ(request->downloadHandler().text(), body);
    }
  }
  // Without a limit, and for a HEAD, the announced length is only a number.
  Server server([](const Request&) { return Reply{.body = std::string(5000, 'b')}; });
  auto unlimited = sendAndWait(WebRequest::Get(server.url("/f")));
  EXPECT_EQ(unlimited->error(), "");
  EXPECT_EQ(unlimited->downloadedBytes(), 5000);
  auto head = WebRequest::Head(server.url("/f"));
  head->setMaxBodySize(10);
  sendAndWait(std::move(head)).swap(head);
  EXPECT_EQ(head->error(), "");
  EXPECT_FALSE(head->bodyTooLarge());
}

TEST(WebHttp, ProgressFollowsTheAnnouncedLength) {
  // 65536 bytes in pieces of 4096 are 16 pieces, 15 ms apart: about a quarter of a second in which
  // the polls can see a partial body.
  std::string body = webtest::patternBytes(64 * 1024);
  for (bool announced : {true, false}) {
    Server server([&](const Request&) {
      return Reply{.body = body, .noContentLength = !announced, .chunkSize = 4096, .chunkDelayMs = 15};
    });
    auto request = WebRequest::Get(server.url("/slow"));
    request->SendWebRequest();
    float lastProgress = 0;
    int64_t lastBytes = 0;
    bool sawPartial = false;
    ASSERT_TRUE(webtest::pollUntil([&] {
      // Checked first, because a finished request reports progress 1 even when no length was
      // announced, and that would fail the check for 0 below.
      if (request->isDone()) return true;
      float p = request->downloadProgress();
      int64_t b = request->downloadedBytes();
      // Neither progress nor byte count may go back from one poll to the next.
      EXPECT_GE(p, lastProgress);
      EXPECT_GE(b, lastBytes);
      if (announced) {
        EXPECT_NEAR(p, static_cast<float>(b) / body.size(), 1e-4);
      } else {
        EXPECT_EQ(p, 0.0f) << "no length announced";
      }
      if (b > 0 && b < static_cast<int64_t>(body.size())) sawPartial = true;
      lastProgress = p;
      lastBytes = b;
      return false;
    }));
    EXPECT_TRUE(sawPartial) << "received bytes were visible before the end";
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->downloadProgress(), 1.0f);
    EXPECT_EQ(request->downloadedBytes(), static_cast<int64_t>(body.size()));
  }
}

TEST(WebHttp, ManyRequestsInFlightAtOnce) {
  Server server([](const Request& r) {
    // The length of the target sets both size and pattern. Targets are 2 to 41 characters long, so
    // bodies run from 1200 to 5100 bytes, no two alike, and a body delivered to the wrong request
    // shows.
    return Reply{.body = webtest::patternBytes(1000 + r.target.size() * 100, static_cast<unsigned>(r.target.size())),
                 .delayMs = 20};
  });
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 40; ++i) {
    requests.push_back(WebRequest::Get(server.url("/" + std::string(i + 1, 'f'))));
    requests.back()->SendWebRequest();
  }
  // A request counts as active from its send until it is done. Nothing has been polled yet, so all
  // 40 are still there.
  EXPECT_EQ(WebRequest::activeCount(), 40u);
  ASSERT_TRUE(webtest::pollUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  }));
  for (int i = 0; i < 40; ++i) {
    size_t len = std::string("/" + std::string(i + 1, 'f')).size();
    EXPECT_EQ(requests[i]->error(), "");
    EXPECT_TRUE(requests[i]->downloadHandler().text() == webtest::patternBytes(1000 + len * 100, static_cast<unsigned>(len)));
  }
  EXPECT_EQ(WebRequest::activeCount(), 0u);
}

TEST(WebHttp, DisposeAbortsATransferInProgress) {
  Server server([](const Request&) {
    // 100 pieces 50 ms apart take about five seconds, far longer than the wait for the first
    // bytes, so the abort comes in mid-transfer.
    return Reply{.body = std::string(100000, 'x'), .chunkSize = 1000, .chunkDelayMs = 50};
  });
  auto request = WebRequest::Get(server.url("/slow"));
  request->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return request->downloadedBytes() > 0; }));
  request->Dispose();
  // Dispose finishes the request on the spot, with no further poll.
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(WebRequest::activeCount(), 0u);
  // The 20 rounds of 5 ms that follow last at least 100 ms, about two of the server's pieces, so
  // bytes still being delivered would change this count.
  int64_t bytes = request->downloadedBytes();
  for (int i = 0; i < 20; ++i) {
    WebRequest::PollAll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(request->downloadedBytes(), bytes) << "nothing arrives after the abort";
}

TEST(WebHttp, TimeoutOnlyWhenAsked) {
  // The reply takes 1.5 s: past the one second that `timed` allows, and well within the 8 s the
  // test waits for `patient`, which has no time-out.
  Server server([](const Request&) { return Reply{.body = "late", .delayMs = 1500}; });
  auto timed = WebRequest::Get(server.url("/t"));
  timed->setTimeout(1);
  auto patient = WebRequest::Get(server.url("/p"));
  timed->SendWebRequest();
  patient->SendWebRequest();
  ASSERT_TRUE(webtest::pollUntil([&] { return timed->isDone() && patient->isDone(); }, 8000ms));
  EXPECT_NE(timed->error().find("timed out"), std::string::npos) << timed->error();
  EXPECT_EQ(patient->error(), "");
  EXPECT_EQ(patient->downloadHandler().text(), "late");
}

TEST(WebHttp, ClosedPortIsAConnectError) {
  // The server is started just to learn a port number. When the inner scope ends it is gone, and
  // nothing listens on that port any more.
  int port = 0;
  {
    Server server([](const Request&) { return Reply{}; });
    port = server.port();
  }
  auto request = sendAndWait(WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x"));
  EXPECT_FALSE(request->error().empty());
  // No response came, so there is no status to report, and 0 stands for that.
  EXPECT_EQ(request->responseCode(), 0);
}

TEST(WebHttp, RedirectsAreFollowedButNeverIntoLocalFiles) {
  testsupport::TempFolder dir{"velmor-web"};
  std::string secret = dir.write("secret.txt", "local secret");
  Server server([&](const Request& r) {
    // An HTTP server must not be able to point the client at a file on its own disk, although a
    // file URL requested directly does work.
    if (r.target == "/to-file") return Reply{.status = 302, .headers = {{"Location", "file://" + secret}}};
    if (r.target == "/moved") return Reply{.status = 301, .headers = {{"Location", "/final"}}, .body = "moved"};
    return Reply{.headers = {{"X-Final", "1"}}, .body = "final body"};
  });
  auto followed = sendAndWait(WebRequest::Get(server.url("/moved")));
  EXPECT_EQ(followed->error(), "");
  EXPECT_EQ(followed->downloadHandler().text(), "final body");
  EXPECT_EQ(followed->GetResponseHeader("X-Final"), "1") << "headers of the final response";
  auto toFile = sendAndWait(WebRequest::Get(server.url("/to-file")));
  EXPECT_FALSE(toFile->error().empty());
  // An error alone is not enough: the file's content must not have reached the body either.
  EXPECT_EQ(toFile->downloadHandler().text().find("local secret"), std::string::npos);
}

}  // namespace
