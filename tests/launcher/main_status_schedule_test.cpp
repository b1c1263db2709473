// The status attempts under their watchdog: when they start, which gateway
// each uses, that the first accepted reply wins, and that Begin runs once.
#include "launcher/LauncherFixture.h"

namespace {

using launchertest::LauncherTest;
using launchertest::Reply;
using engine::ScriptedResponse;

// The four answers cover a quick error, silence, an unreadable body and an HTTP error, and one
// timetable is expected for them all. A failure that is known at once must therefore not bring the
// next attempt forward; the watchdog alone sets the pace.
TEST_F(LauncherTest, AttemptsStartAt0_7_14_21AndTheFailureTipFollows30SecondsLater) {
  struct Case {
    const char* what;
    ScriptedResponse answer;
  };
  const Case cases[] = {
      {"fails at once", ScriptedResponse{.error = "Couldn't connect to server"}},
      {"never answers", ScriptedResponse{.delayFrames = -1}},
      {"answers garbage", ScriptedResponse{.code = 200, .body = std::string("\xC1", 1)}},
      {"answers 500", ScriptedResponse{.code = 500, .body = "oops"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts below are absolute, such as exactly 1 attempt after boot, so every case depends
    // on prepare() clearing what the previous case recorded.
    prepare();
    statusAnswer = [&](int) { return c.answer; };
    boot();
    ASSERT_EQ(statusTimes.size(), 1u);
    const double t0 = statusTimes[0];
    EXPECT_EQ(state().tip, "Detecting Server...");

    runFor(6.9);
    EXPECT_EQ(statusTimes.size(), 1u) << "no retry before the watchdog";
    // 6.9 + 21.2 puts the clock about 28.1 seconds after the first attempt. That is past the
    // starts at 7, 14 and 21 and also past 28, so a schedule that went on every 7 seconds would
    // already show a fifth attempt here.
    runFor(21.2);
    ASSERT_EQ(statusTimes.size(), 4u);
    // An attempt starts on a step of the simulated clock, so its time may lie a little after the
    // exact multiple of 7. One and a half steps of tolerance allow for that.
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(statusTimes[i], t0 + 7.0 * i, kStep * 1.5) << "attempt " << i + 1;
    EXPECT_EQ(state().tip, "Detecting Server... 4");

    // The wait is worked out from the clock and t0, so rounding in the earlier runs does not add
    // up. It stops at t0 + 50.8, and the 0.4 seconds that follow carry the test across the limit
    // at t0 + 51.
    runFor(t0 + 21 + 30 - engine::Time::time() - 0.2);
    EXPECT_EQ(state().tip, "Detecting Server... 4") << "the fourth attempt waits 30 seconds";
    runFor(0.4);
    EXPECT_EQ(state().tip, "Detecting Server Fail");
    EXPECT_EQ(state().value, 0);
    EXPECT_EQ(state().maxValue, 100);
    runFor(120);
    EXPECT_EQ(statusTimes.size(), 4u) << "no fifth attempt";
    EXPECT_FALSE(main().getServerStateSuccess);
    EXPECT_EQ(handOvers, 0);
    EXPECT_FALSE(engine::Milestones::reached("status"));
  }
}

TEST_F(LauncherTest, PartnerEditionTipsAreChinese) {
  statusAnswer = [](int) { return ScriptedResponse{.error = "down"}; };
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "isTessaly": 1})");
  EXPECT_EQ(state().tip, "服务器检测中...");
  runFor(7.1);
  EXPECT_EQ(state().tip, "服务器检测中... 2");
  // 7.1 + 14 + 30 = 51.1 seconds, just past the end of the fourth attempt's 30 second wait, which
  // began at 21.
  runFor(14 + 30);
  EXPECT_EQ(state().tip, "服务器检测失败");
}

TEST_F(LauncherTest, AnAcceptedReplyStopsTheRetriesAndHandsOverOnce) {
  boot();
  EXPECT_FALSE(main().getServerStateSuccess) << "the reply arrives in a later frame";
  step(3);
  EXPECT_TRUE(main().getServerStateSuccess);
  EXPECT_TRUE(engine::Milestones::reached("status"));
  EXPECT_EQ(handOvers, 1);
  // 60 seconds is longer than the whole schedule of 21 + 30, so a watchdog still armed after the
  // accepted reply would show up as a second query.
  runFor(60);
  EXPECT_EQ(statusTimes.size(), 1u);
  EXPECT_EQ(handOvers, 1);
}

// The late reply differs from the accepted one in both version fields and also carries an error
// text. Whichever part of it were applied, one of the checks at the end would notice.
TEST_F(LauncherTest, ALateReplyAfterAnAcceptedOneChangesNothing) {
  statusAnswer = [](int n) {
    if (n == 1)  // attempt 1 answers after 10 s, when attempt 2 has been accepted
      return ScriptedResponse{.code = 200,
                              .body = Reply().str("r_ver", "first").str("ver", "9.9.9").str("error", "late").body(),
                              .delayFrames = 300};
    return ScriptedResponse{.code = 200, .body = Reply().str("r_ver", "second").str("ver", "1.0.0").body()};
  };
  boot();
  runFor(7.2);
  ASSERT_EQ(statusTimes.size(), 2u);
  EXPECT_EQ(Main::serverVersion, "second");
  EXPECT_EQ(handOvers, 1);
  runFor(10);
  EXPECT_EQ(web->running(), 0u) << "the late reply has arrived";
  EXPECT_EQ(Main::serverVersion, "second");
  EXPECT_EQ(AppConst::appVer.value_or(""), "1.0.0");
  EXPECT_FALSE(state().popupVisible) << "the late reply's error is not shown";
  EXPECT_EQ(handOvers, 1);
  // Counting the log line shows that the late reply does not get as far as reporting a version,
  // even though the stored values look right.
  EXPECT_EQ(log.count("ForceLog:LoadServerVer:"), 1u);
}

TEST_F(LauncherTest, OverseasChannelsTakeTheGatewayListInTurn) {
  struct Case {
    int channel;
    bool list;  // AppConst::Init fills the overseas list for this channel
  };
  const Case cases[] = {{4, true}, {1011, true}, {1100, true}, {2005, true}, {1010, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    prepare();
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot("{\"apptype\": " + std::to_string(c.channel) + "}");
    // 21.5 seconds is just enough for the fourth attempt, which starts at 21.
    runFor(21.5);
    ASSERT_EQ(statusUrls.size(), 4u);
    // This has to hold before the loop, which dereferences the list whenever the case expects one.
    ASSERT_EQ(AppConst::httpAddrs.has_value(), c.list);
    for (size_t i = 0; i < 4; ++i) {
      // With a list, attempt 1 uses entry 0 and attempt 4 uses entry 3, so the list needs at least
      // four entries. Channel 1010 has none, and its four attempts all go to the same development
      // gateway.
      const std::string base = c.list ? (*AppConst::httpAddrs)[i] : "http://" + Deployment::current().devGateway + "/appz/";
      EXPECT_EQ(statusUrls[i], base + "/api/v1/server/status/?cc=" + std::to_string(c.channel) + "&lang=en")
          << "attempt " << i + 1;
    }
  }
}

TEST_F(LauncherTest, BeginTwiceStartsOneQuery) {
  // A test channel: the picker's button, the test panel and a reload all call Begin.
  boot(R"({"apptype": 4, "composite": 1})");
  ASSERT_TRUE(statusUrls.empty()) << "the picker waits for a choice";
  // The query is left hanging, so it is still open while the other three calls come in. The single
  // start then cannot be explained by a launch that had already finished.
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/btn_google")));
  main().PressTestPanelStart();
  Port<ILauncher>::get().Begin();
  main().Begin();
  step(3);
  EXPECT_EQ(statusUrls.size(), 1u);
  EXPECT_EQ(main().getServerVerCount, 1);
}

TEST_F(LauncherTest, WithoutNetworkTheNoNetworkPopupEndsTheLaunch) {
  engine::Application::setInternetReachability(engine::NetworkReachability::NotReachable);
  boot();
  runFor(60);
  EXPECT_TRUE(statusUrls.empty());
  // The launch does not count as begun when the network is missing, and no query is sent during a
  // time longer than the full retry schedule.
  EXPECT_FALSE(main().isBegin);
  LoadingScreenState st = state();
  EXPECT_TRUE(st.popupVisible);
  EXPECT_TRUE(st.popupQuitOnly);
  EXPECT_EQ(st.popupText, "No networks detected, unable to access the game");
  EXPECT_EQ(st.caption1, "Sure");
  EXPECT_EQ(st.caption2, "Cancel");
}

TEST_F(LauncherTest, RequestAddressCarriesChannelStoredLanguageAndRegion) {
  engine::PlayerPrefs::SetString("Language", "zh-CN");
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1"})");
  ASSERT_EQ(statusUrls.size(), 1u);
  EXPECT_EQ(statusUrls[0], "http://127.0.0.1:1/api/v1/server/status/?cc=4&lang=zh-CN");
  EXPECT_TRUE(log.contains("ForceLog:http://127.0.0.1:1/api/v1/server/status/?cc=4&lang=zh-CN"));

  // The second half expects lang=en, so the zh-CN stored above must not outlive prepare(). The
  // region parameter appears here because the picker's choice supplies it; the address in the
  // first half has none.
  prepare();
  boot(R"({"apptype": 1})");  // a LAN test channel: the picker first
  ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/btn_cn_pt147")));
  step();
  ASSERT_EQ(statusUrls.size(), 1u);
  EXPECT_EQ(statusUrls[0], "http://" + Deployment::current().devServer + "/csp/cn/api/v1/server/status/?cc=1&lang=en&region=cn");
}

TEST_F(LauncherTest, TestChannelsShowTheGatewayToTheErrorLogAndCountFrames) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "showfps": 1})");
  ASSERT_FALSE(ErrorLog::mLines.empty());
  EXPECT_EQ(ErrorLog::mLines.back(), "测试网关:http://127.0.0.1:1");
  runFor(7.1);
  // By 7.1 seconds the second attempt has started. One counter on the object shows that a retry
  // does not add another.
  EXPECT_EQ(main().gameObject().GetComponents<FrameRateCounter>().size(), 1u);
}

}  // namespace
