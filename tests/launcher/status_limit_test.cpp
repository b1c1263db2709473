// The status reply is read no further than its limit (8 MiB, or the meta-data
// "max_reply_kb"): a gateway that never stops talking ends the attempt, with
// the limit in the log, and the watchdog tries again.
#include <chrono>
#include <thread>

#include "engine/web_test_server.h"
#include "launcher/LauncherFixture.h"

namespace {

using engine::ScriptedResponse;
using launchertest::LauncherTest;
using launchertest::Reply;

class StatusLimitTest : public LauncherTest {};

TEST_F(StatusLimitTest, AGatewayThatNeverStopsEndsTheAttemptAtTheLimit) {
  constexpr int64_t kFlood = int64_t(256) << 20;
  webtest::Server gateway([](const webtest::Request&) {
    // A reply that starts like a good one and goes on for ever.
    return webtest::Reply{.body = Reply().str("ver", "1.0.0").body(), .noContentLength = true, .endless = kFlood};
  });
  engine::WebRequest::setTransportForTests(nullptr);  // real sockets
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:)" + std::to_string(gateway.port()) + R"("})");
  const std::string limitError = "Response body larger than the limit of 8388608 bytes";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!log.contains(limitError) && std::chrono::steady_clock::now() < end) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(log.contains("LoadServerVersion_url=http://127.0.0.1:" + std::to_string(gateway.port()) +
                           "/api/v1/server/status/?cc=4&lang=en," + limitError + ",网络："));
  EXPECT_LT(gateway.bytesSent(), int64_t(48) << 20) << "read past the limit";
  EXPECT_FALSE(main().getServerStateSuccess);
  EXPECT_FALSE(AppConst::appVer);
}

TEST_F(StatusLimitTest, TheLimitIsALaunchSetting) {
  // A good reply of a little over 2 KiB.
  const std::string body = Reply().str("ver", "1.0.0").str("content", std::string(2100, 'n')).body();
  struct Case {
    const char* meta;
    bool accepted;
  } cases[] = {
      {R"({"apptype": 4, "address": "http://127.0.0.1:1"})", true},
      {R"({"apptype": 4, "address": "http://127.0.0.1:1", "max_reply_kb": 3})", true},
      {R"({"apptype": 4, "address": "http://127.0.0.1:1", "max_reply_kb": 2})", false},
      {R"({"apptype": 4, "address": "http://127.0.0.1:1", "max_reply_kb": 0})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    prepare();
    statusAnswer = [&](int) { return ScriptedResponse{.code = 200, .body = body}; };
    boot(c.meta);
    step(3);
    EXPECT_EQ(main().getServerStateSuccess, c.accepted);
    EXPECT_EQ(log.contains("Response body larger than the limit of 2048 bytes"), !c.accepted);
  }
}

}  // namespace
