// The server picker: what each of the six buttons sets, on Android and iOS.
#include "launcher/LauncherFixture.h"

namespace {

using launchertest::LauncherTest;
using engine::ScriptedResponse;

// Runs the six buttons on both platforms, twelve launches in all. Each starts from a fresh scene,
// because a press hides the picker and starts the query.
TEST_F(LauncherTest, EachPickerButtonSetsChannelAndGatewayThenStartsTheQuery) {
  const Deployment& d = Deployment::current();
  struct Case {
    std::string button;
    // Both channels are listed because one doesn't follow from the other: 1 and 2 become 21 and 22
    // on iOS, but 4 becomes 2005.
    int android, ios;
    std::string address;  // "" keeps the address (the overseas list decides)
    bool cn;
    // Whether the button replaces the starting server version "10000"; of the six only
    // btn_googleTest does.
    bool freshServerVersion;
    bool overseas;
  };
  const Case cases[] = {
      {"btn_pt147", 1, 21, "http://" + d.devServer + "/csp/us", false, false, false},
      {"btn_home_pt147", 1, 21, "http://" + d.remoteTestServer + ":20067", false, false, false},
      {"btn_home_cn_pt147", 1, 21, "http://" + d.remoteTestServer + ":20068", true, false, false},
      {"btn_cn_pt147", 1, 21, "http://" + d.devServer + "/csp/cn", true, false, false},
      {"btn_googleTest", 2, 22, "http://" + d.testGateway, false, true, false},
      {"btn_google", 4, 2005, "", false, false, true},
  };
  for (bool ios : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.button + (ios ? " on iOS" : " on Android"));
      prepare();
      statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
      const std::string meta = R"({"apptype": 2})";
      // The platform and its meta text must be in place before the scene loads, since the start
      // sequence reads them.
      if (ios) onIOS(meta);
      else onAndroid(meta);
      loadScene();
      step();
      ASSERT_TRUE(forwardChild("HttpView")->activeSelf());
      if (ios) {
        EXPECT_EQ(forwardChild("HttpView/btn_googleTest/Text")->GetComponent<engine::Text>()->text, "iOSTest");
        EXPECT_EQ(forwardChild("HttpView/btn_google/Text")->GetComponent<engine::Text>()->text, "iOS");
      }
      // The click runs the whole chain before it returns: the button sets channel and address, the
      // picker hides, and its callback sends the query. That is why the checks below need no
      // further step.
      ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/" + c.button)));
      EXPECT_EQ(AppConst::socketType, ios ? c.ios : c.android);
      EXPECT_EQ(AppConst::cn_pt147, c.cn);
      EXPECT_EQ(Main::serverVersion != "10000", c.freshServerVersion);
      EXPECT_EQ(AppConst::httpAddrs.has_value(), c.overseas);
      EXPECT_FALSE(forwardChild("HttpView")->activeSelf()) << "the picker hides itself";
      ASSERT_EQ(statusUrls.size(), 1u) << "the callback starts the status query";
      const std::string gateway = c.address.empty() ? (*AppConst::httpAddrs)[0] : c.address;  // 4 and 2005 both take the list
      // rfind with position 0 tests for a prefix, so the parameters after the channel are left
      // open.
      EXPECT_EQ(statusUrls[0].rfind(gateway + "/api/v1/server/status/?cc=" + std::to_string(AppConst::socketType), 0), 0u)
          << statusUrls[0];
    }
  }
}

// Show may be called again while the picker is up. It must not add a second listener, or one press
// would send two queries; the later callback is dropped, so its counter stays 0.
TEST_F(LauncherTest, ThePickerIsArmedOnce) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot(R"({"apptype": 2})");
  auto* picker = forwardChild("HttpView")->GetComponent<HttpView>();
  ASSERT_TRUE(picker->shown());
  int later = 0;
  picker->Show([&] { ++later; });  // a second showing keeps the first callback and handlers
  EXPECT_EQ(picker->btn_google->onClick.listenerCount(), 1u);
  ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/btn_google")));
  EXPECT_EQ(later, 0);
  EXPECT_EQ(statusUrls.size(), 1u);
  EXPECT_FALSE(engine::ClickObject(forwardChild("HttpView/btn_google"))) << "a hidden picker takes no clicks";
}

}  // namespace
