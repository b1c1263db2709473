// Fault injection: the rule syntax, rule selection, and every fault kind seen
// through a real client on the socket.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "engine/RangedDownload.h"
#include "engine/WebRequest.h"
#include "tools/DevServers.h"
#include "tools/Faults.h"
#include "tools/serve_test_util.h"

using engine::WebRequest;
using tools::FaultKind;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(FaultRules, ParsesEveryKind) {
  struct Case {
    std::string rule;
    std::string host, pattern;
    int every;
    FaultKind kind;
    std::string described;
  } cases[] = {
      {"cdn0:*.varn3d=reset", "cdn0", "*.varn3d", 0, FaultKind::Reset, "reset"},
      {"cdn1:files.txt=status500", "cdn1", "files.txt", 0, FaultKind::Status, "status500"},
      {"*:*=every3:status404", "*", "*", 3, FaultKind::Status, "status404"},
      {"cdn0:big.bin=stall5", "cdn0", "big.bin", 0, FaultKind::Stall, "stall5"},
      {"cdn0:big.bin=stall0.5@1000", "cdn0", "big.bin", 0, FaultKind::Stall, "stall0.5@1000"},
      {"cdn0:*=slow20000", "cdn0", "*", 0, FaultKind::Slow, "slow20000"},
      {"cdn0:x=truncate", "cdn0", "x", 0, FaultKind::Truncate, "truncate"},
      {"cdn:x=truncate@10", "cdn", "x", 0, FaultKind::Truncate, "truncate@10"},
      {" status : * = error:Closed: back at 10:00 ", "status", "*", 0, FaultKind::PayloadError,
       "error:Closed: back at 10:00"},
      {"status:*=maintain", "status", "*", 0, FaultKind::Maintain, "maintain"},
      {"status:*=every2:garbage", "status", "*", 2, FaultKind::Garbage, "garbage"},
      {"status:*=stall1", "status", "*", 0, FaultKind::Stall, "stall1"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto rule = tools::parseFaultRule(c.rule, &error);
    ASSERT_TRUE(rule) << c.rule << ": " << error;
    EXPECT_EQ(rule->host, c.host) << c.rule;
    EXPECT_EQ(rule->pattern, c.pattern) << c.rule;
    EXPECT_EQ(rule->every, c.every) << c.rule;
    EXPECT_EQ(rule->fault.kind, c.kind) << c.rule;
    EXPECT_EQ(tools::describeFault(rule->fault), c.described) << c.rule;
  }
}

TEST(FaultRules, RejectsBadRules) {
  const char* bad[] = {
      "reset",                  // no host or pattern
      "cdn0:*",                 // no fault
      "cdn0:=reset",            // empty pattern
      "web:*=reset",            // unknown host
      "cdnX:*=reset",           // bad index
      "cdn0:*=explode",         // unknown kind
      "cdn0:*=status99",        // not a status
      "cdn0:*=status600",
      "cdn0:*=statusabc",
      "cdn0:*=stall",           // no seconds
      "cdn0:*=stall-1",
      "cdn0:*=stall5@x",
      "cdn0:*=truncate5",
      "cdn0:*=slow0",
      "cdn0:*=slow-5",
      "cdn0:*=every0:reset",
      "cdn0:*=everyx:reset",
      "cdn0:*=every3",
      "cdn0:*=maintain",        // status-only kinds on a CDN host
      "*:*=garbage",
      "cdn0:*=error:x",
  };
  for (const char* rule : bad) {
    std::string error;
    EXPECT_FALSE(tools::parseFaultRule(rule, &error)) << rule;
    EXPECT_FALSE(error.empty()) << rule;
    EXPECT_FALSE(tools::parseFaults(std::string("cdn0:*=reset;") + rule, &error)) << rule;
  }
}

TEST(FaultRules, JsonInlineAndInAFile) {
  servetest::Content content;
  const std::string json = R"({"rules": ["cdn0:*.varn3d=reset", {"host": "cdn1", "path": "files.txt", "fault": "status500", "every": 2}],
                              "status": {"error": "closed", "cdn_status": 1, "delay": 0.25, "garbage": true, "payload": {"abkey": 9}}})";
  std::string file = content.outside("faults.json", json);
  for (const std::string& rules : {json, "@" + file, file}) {
    std::string error;
    auto config = tools::parseFaults(rules, &error);
    ASSERT_TRUE(config) << rules << ": " << error;
    ASSERT_EQ(config->rules.size(), 2u);
    EXPECT_EQ(config->rules[1].every, 2);
    EXPECT_EQ(config->rules[1].fault.status, 500);
    EXPECT_TRUE(config->hasStatus);
    EXPECT_EQ(config->status.error.value_or(""), "closed");
    EXPECT_EQ(config->status.cdnStatus.value_or(0), 1);
    EXPECT_DOUBLE_EQ(config->status.delaySeconds, 0.25);
    EXPECT_TRUE(config->status.notMessagePack);
    EXPECT_EQ(config->status.payloadJson, R"({"abkey":9})");
  }
  const char* bad[] = {"{", R"({"rules": "x"})", R"({"rules": [5]})", R"({"what": 1})",
                       R"({"status": {"cdn_status": "1"}})", R"([{"host": "cdn0"}])", "@/no/such/file.json"};
  for (const char* rules : bad) {
    std::string error;
    EXPECT_FALSE(tools::parseFaults(rules, &error)) << rules;
    EXPECT_FALSE(error.empty()) << rules;
  }
  std::string error;
  auto empty = tools::parseFaults("  ", &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rules.empty());
}

TEST(FaultRules, SelectionOrderHostsAndEveryK) {
  std::string error;
  auto config = tools::parseFaults(
      "cdn1:*=every2:status503; cdn0:assets/*/big.bin=stall1; *:*.varn3d=reset; cdn:files.txt=status500", &error);
  ASSERT_TRUE(config) << error;
  tools::FaultSet faults(std::move(config->rules));
  auto kind = [&](const char* host, const char* path) { return faults.select(host, path).kind; };
  EXPECT_EQ(kind("cdn0", "assets/demo/big.bin"), FaultKind::Stall);
  EXPECT_EQ(kind("cdn0", "other/demo/big.bin"), FaultKind::None) << "a pattern with / matches the whole path";
  EXPECT_EQ(kind("cdn0", "assets/demo/StreamingAssets/lua/game_lua.varn3d"), FaultKind::Reset)
      << "a pattern without / matches the file name";
  EXPECT_EQ(kind("cdn2", "x/files.txt"), FaultKind::Status);
  EXPECT_EQ(kind("status", "api/v1/server/status/"), FaultKind::None) << "* means the CDN hosts";
  // cdn1: every second request gets 503; the others fall through to later rules.
  EXPECT_EQ(kind("cdn1", "a.varn3d"), FaultKind::Reset);
  EXPECT_EQ(faults.select("cdn1", "a.varn3d").status, 503);
  EXPECT_EQ(kind("cdn1", "plain.bin"), FaultKind::None);
  EXPECT_EQ(faults.select("cdn1", "plain.bin").status, 503);
}

// A server with one CDN host and a file per fault case.
class FaultKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"reset.bin", "s404.bin", "s500.bin", "stall.bin", "stallmid.bin", "trunc.bin", "slow.bin",
                             "plain.bin"})
      content_.addCdnFile(name, body_);
    tools::ServeOptions options;
    options.content = content_.out();
    options.cdnPorts = {0, 0};
    options.faults =
        "cdn0:reset.bin=reset;cdn0:s404.bin=status404;cdn0:s500.bin=status500;cdn0:stall.bin=stall1;"
        "cdn0:stallmid.bin=stall1@10000;cdn0:trunc.bin=truncate;cdn0:slow.bin=slow100000";
    std::string error;
    ASSERT_TRUE(servers_.start(options, &error)) << error;
  }

  std::string url(const std::string& name, int host = 0) { return servers_.cdnUrls().at(host) + "/" + name; }

  const std::string body_ = webtest::patternBytes(40000);
  servetest::Content content_;
  tools::DevServers servers_;
};

TEST_F(FaultKinds, FailuresReachTheClientAsErrors) {
  struct Case {
    std::string name;
    std::string error;  // fragment; "" = success
    int64_t bytes;      // bytes received at the end
  } cases[] = {
      {"reset.bin", "?", 0},
      {"s404.bin", "HTTP/1.1 404 Not Found", -1},
      {"s500.bin", "HTTP/1.1 500 Internal Server Error", -1},
      {"trunc.bin", "?", 20000},
      {"plain.bin", "", 40000},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(url(c.name));
    request->SendWebRequest();
    ASSERT_TRUE(webtest::pollDone(*request)) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(request->error(), "") << c.name;
    } else if (c.error == "?") {
      EXPECT_FALSE(request->error().empty()) << c.name;
    } else {
      EXPECT_EQ(request->error(), c.error) << c.name;
    }
    if (c.bytes >= 0) {
      EXPECT_EQ(request->downloadedBytes(), c.bytes) << c.name;
    }
    // The other host has no faults.
    auto clean = WebRequest::Get(url(c.name, 1));
    clean->SendWebRequest();
    ASSERT_TRUE(webtest::pollDone(*clean));
    EXPECT_EQ(clean->error(), "") << c.name << " on cdn1";
    EXPECT_TRUE(clean->downloadHandler().text() == body_) << c.name << " on cdn1";
  }
  auto served = servers_.requests();
  ASSERT_FALSE(served.empty());
  EXPECT_EQ(served[0].fault, "reset");
  EXPECT_EQ(served[0].status, 0);
}

TEST_F(FaultKinds, StallsSendNothingForTheirTime) {
  for (const auto& [name, sentFirst] : {std::pair{"stall.bin", int64_t(0)}, std::pair{"stallmid.bin", int64_t(10000)}}) {
    const int64_t before = sentFirst;  // a plain variable: lambdas cannot capture bindings everywhere
    auto request = WebRequest::Get(url(name));
    request->SendWebRequest();
    // Wait for the bytes sent before the stall, then watch the silence.
    ASSERT_TRUE(webtest::pollUntil([&] { return request->downloadedBytes() >= before; }));
    auto quietFrom = Clock::now();
    int64_t seen = request->downloadedBytes();
    EXPECT_EQ(seen, before) << name;
    ASSERT_TRUE(webtest::pollUntil([&] { return request->downloadedBytes() > seen || request->isDone(); }, 5000ms));
    EXPECT_GE(Clock::now() - quietFrom, 700ms) << name;
    ASSERT_TRUE(webtest::pollDone(*request));
    EXPECT_EQ(request->error(), "") << name;
    EXPECT_TRUE(request->downloadHandler().text() == body_) << name;
  }
}

TEST_F(FaultKinds, SlowBodiesArriveAtTheirRate) {
  auto started = Clock::now();
  auto request = WebRequest::Get(url("slow.bin"));
  request->SendWebRequest();
  ASSERT_TRUE(webtest::pollDone(*request));
  EXPECT_EQ(request->error(), "");
  EXPECT_TRUE(request->downloadHandler().text() == body_);
  EXPECT_GE(Clock::now() - started, 300ms) << "40000 bytes at 100000 bytes/s";
}

TEST_F(FaultKinds, EveryKthRequestFails) {
  ASSERT_TRUE(servers_.setFaults("cdn0:plain.bin=every3:status503"));
  std::vector<std::string> errors;
  for (int i = 0; i < 7; ++i) {
    auto request = WebRequest::Get(url("plain.bin"));
    request->SendWebRequest();
    ASSERT_TRUE(webtest::pollDone(*request));
    errors.push_back(request->error());
  }
  std::vector<std::string> expected = {"", "", "HTTP/1.1 503 Service Unavailable", "", "", "HTTP/1.1 503 Service Unavailable", ""};
  EXPECT_EQ(errors, expected);
  // The faults set at start are gone now.
  auto reset = WebRequest::Get(url("reset.bin"));
  reset->SendWebRequest();
  ASSERT_TRUE(webtest::pollDone(*reset));
  EXPECT_EQ(reset->error(), "");
  std::string error;
  EXPECT_FALSE(servers_.setFaults("cdn0:*=nonsense", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FaultKinds, RangedDownloadSeesTheFaults) {
  engine::RangedDownloadOptions options;
  options.readTimeoutMs = 400;
  struct Case {
    std::string name;
    bool ok;
    std::string error;
  } cases[] = {
      {"reset.bin", false, ""},
      {"trunc.bin", false, ""},
      {"stall.bin", false, "Read timed out"},
      {"s404.bin", false, "HTTP/1.1 404 Not Found"},
      {"slow.bin", true, ""},
  };
  for (const auto& c : cases) {
    std::atomic<bool> stop{false};
    std::string got;
    auto result = engine::downloadFromOffset(url(c.name), 5000, [&](const uint8_t* d, size_t n) {
      got.append(reinterpret_cast<const char*>(d), n);
      return true;
    }, stop, options);
    EXPECT_EQ(result.ok(), c.ok) << c.name << ": " << result.error;
    if (!c.ok) {
      EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
    }
    if (c.ok) {
      EXPECT_TRUE(got == body_.substr(5000)) << c.name;
    }
  }
}

TEST(FaultDrills, ResetAndStallOnRawSockets) {
  servetest::Content content;
  content.addCdnFile("a.bin", std::string(1000, 'a'));
  tools::DevServers servers;
  tools::ServeOptions options;
  options.content = content.out();
  options.faults = "cdn0:a.bin=reset";
  ASSERT_TRUE(servers.start(options));
  // A reset sends not one byte of a response.
  std::string response = servetest::rawHttp(servers.cdnPorts()[0], "GET /a.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(response, "");
}

}  // namespace
