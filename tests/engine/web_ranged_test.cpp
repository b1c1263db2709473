// The blocking ranged download against a scripted loopback server: ranges
// honoured or ignored, error statuses, chunk sizes, the stop flag, read time-outs.
// Cases are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/RangedDownload.h"
#include "engine/web_test_server.h"
#include "engine/web_test_util.h"

using engine::RangedDownloadOptions;
using engine::RangedStatus;
using webtest::Reply;
using webtest::Request;
using webtest::Server;

namespace {

using Clock = std::chrono::steady_clock;

// Answers "Range: bytes=N-" like a CDN when `honour`, else always the whole body.
Reply rangeReply(const Request& r, const std::string& body, bool honour) {
  std::string range = r.header("range");
  long long from = 0;
  if (honour && std::sscanf(range.c_str(), "bytes=%lld-", &from) == 1 && from < (long long)body.size()) {
    return Reply{.status = 206,
                 .headers = {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                                   "/" + std::to_string(body.size())}},
                 .body = body.substr(static_cast<size_t>(from))};
  }
  return Reply{.body = body};
}

struct Collected {
  std::string bytes;
  size_t largestChunk = 0;
  size_t chunks = 0;
  engine::ChunkSink sink() {
    return [this](const uint8_t* data, size_t size) {
      bytes.append(reinterpret_cast<const char*>(data), size);
      largestChunk = std::max(largestChunk, size);
      ++chunks;
      return true;
    };
  }
};

TEST(RangedDownload, DeliversTheBytesFromTheOffset) {
  const std::string body = webtest::patternBytes(200000);
  for (bool honour : {true, false}) {
    Server server([&](const Request& r) { return rangeReply(r, body, honour); });
    for (int64_t offset : {int64_t(0), int64_t(1), int64_t(150000), int64_t(199999)}) {
      std::atomic<bool> stop{false};
      Collected got;
      auto result = engine::downloadFromOffset(server.url("/lib.zip"), offset, got.sink(), stop);
      SCOPED_TRACE((honour ? "206 from " : "200 from ") + std::to_string(offset));
      EXPECT_EQ(result.status, RangedStatus::Ok) << result.error;
      EXPECT_EQ(result.contentLength, 200000);
      EXPECT_EQ(result.bytesReceived, 200000 - offset);
      EXPECT_TRUE(got.bytes == body.substr(static_cast<size_t>(offset))) << "the sink sees exactly the tail";
      EXPECT_LE(got.largestChunk, 1024u);
    }
    EXPECT_EQ(server.requests().back().header("range"), "bytes=199999-");
  }
}

TEST(RangedDownload, RefusedResponsesAreErrors) {
  const std::string body = webtest::patternBytes(5000);
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // fragment
  } cases[] = {
      {"404", Reply{.status = 404, .body = "missing"}, "HTTP/1.1 404 Not Found"},
      {"416", Reply{.status = 416}, "HTTP/1.1 416"},
      {"wrong range", Reply{.status = 206, .headers = {{"Content-Range", "bytes 0-4999/5000"}}, .body = body},
       "Unexpected Content-Range"},
      {"cut short", Reply{.body = body, .sendOnly = 3000}, ""},
  };
  for (const auto& c : cases) {
    Server server([&](const Request&) { return c.reply; });
    std::atomic<bool> stop{false};
    Collected got;
    auto result = engine::downloadFromOffset(server.url("/x"), 100, got.sink(), stop);
    EXPECT_EQ(result.status, RangedStatus::Error) << c.name;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
    if (c.name != "cut short") {
      EXPECT_TRUE(got.bytes.empty()) << c.name << ": no error body reaches the sink";
    }
  }
}

TEST(RangedDownload, ASinkThatFailsEndsTheDownload) {
  Server server([](const Request&) { return Reply{.body = std::string(100000, 'z')}; });
  std::atomic<bool> stop{false};
  size_t calls = 0;
  auto result = engine::downloadFromOffset(server.url("/x"), 0, [&](const uint8_t*, size_t) { return ++calls < 3; }, stop);
  EXPECT_EQ(result.status, RangedStatus::Error);
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(result.bytesReceived, 2048);
}

TEST(RangedDownload, StopFlagEndsItPromptly) {
  // 1 KiB every 20 ms: long enough that only the flag ends it in time.
  Server server([](const Request&) {
    return Reply{.body = std::string(1 << 20, 's'), .chunkSize = 1024, .chunkDelayMs = 20};
  });
  std::atomic<bool> stop{false};
  std::atomic<int64_t> received{0};
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    for (int i = 0; i < 500 && received.load() < 4096; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stoppedAt = Clock::now();
    stop = true;
  });
  auto result = engine::downloadFromOffset(server.url("/big"), 0, [&](const uint8_t*, size_t n) {
    received += static_cast<int64_t>(n);
    return true;
  }, stop);
  auto ended = Clock::now();
  stopper.join();
  EXPECT_EQ(result.status, RangedStatus::Stopped);
  EXPECT_LT(result.bytesReceived, 1 << 20);
  EXPECT_LT(ended - stoppedAt, std::chrono::milliseconds(500));

  // Already set: nothing is fetched.
  Collected got;
  auto early = engine::downloadFromOffset(server.url("/big"), 0, got.sink(), stop);
  EXPECT_EQ(early.status, RangedStatus::Stopped);
  EXPECT_TRUE(got.bytes.empty());
}

TEST(RangedDownload, SilenceLongerThanTheReadTimeoutIsAnError) {
  RangedDownloadOptions options;
  options.readTimeoutMs = 300;
  struct Case {
    std::string name;
    Reply reply;
  } cases[] = {
      {"no answer", Reply{.body = "late", .delayMs = 3000}},
      {"stalls mid-body", Reply{.body = std::string(4096, 'm'), .chunkSize = 1024, .chunkDelayMs = 3000}},
  };
  for (const auto& c : cases) {
    Server server([&](const Request&) { return c.reply; });
    std::atomic<bool> stop{false};
    Collected got;
    auto started = Clock::now();
    auto result = engine::downloadFromOffset(server.url("/x"), 0, got.sink(), stop, options);
    auto took = Clock::now() - started;
    EXPECT_EQ(result.status, RangedStatus::Error) << c.name;
    EXPECT_NE(result.error.find("Read timed out"), std::string::npos) << c.name << ": " << result.error;
    EXPECT_GE(took, std::chrono::milliseconds(300)) << c.name;
    EXPECT_LT(took, std::chrono::milliseconds(2000)) << c.name;
  }
  // A slow but steady body is not silence.
  Server steady([](const Request&) {
    return Reply{.body = std::string(10 * 1024, 'q'), .chunkSize = 1024, .chunkDelayMs = 100};
  });
  std::atomic<bool> stop{false};
  Collected got;
  auto result = engine::downloadFromOffset(steady.url("/x"), 0, got.sink(), stop, options);
  EXPECT_EQ(result.status, RangedStatus::Ok) << result.error;
  EXPECT_EQ(got.bytes.size(), 10u * 1024);
}

TEST(RangedDownload, HeadReportsTheContentLength) {
  Server server([](const Request& r) {
    if (r.target == "/missing") return Reply{.status = 404};
    return Reply{.body = std::string(123456, 'h')};
  });
  std::atomic<bool> stop{false};
  auto ok = engine::headContentLength(server.url("/lib"), stop);
  EXPECT_EQ(ok.status, RangedStatus::Ok) << ok.error;
  EXPECT_EQ(ok.contentLength, 123456);
  EXPECT_EQ(server.requests().back().method, "HEAD");
  auto missing = engine::headContentLength(server.url("/missing"), stop);
  EXPECT_EQ(missing.status, RangedStatus::Error);
  EXPECT_EQ(missing.error, "HTTP/1.1 404 Not Found");

  auto refused = engine::headContentLength("http://127.0.0.1:1/x", stop);
  EXPECT_EQ(refused.status, RangedStatus::Error);
  EXPECT_FALSE(refused.error.empty());
  auto bad = engine::headContentLength("not a url", stop);
  EXPECT_EQ(bad.status, RangedStatus::Error);
}

}  // namespace
