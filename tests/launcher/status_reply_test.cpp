// What each key of the status reply sets, in its order of application, and
// how bad replies end their attempt without touching the settings.
#include "launcher/LauncherFixture.h"

namespace {

using launchertest::LauncherTest;
using launchertest::Reply;
using engine::ScriptedResponse;

// The fixture calls statusAnswer with the number of the attempt, counted from 1, so a test can
// fail the first reply and let a later one succeed. What a reply sets lands in statics such as
// AppConst and Main, and the tests read those directly.
class StatusReplyTest : public LauncherTest {
 protected:
  // Boots with the first status attempt answered by `body` and lets it arrive.
  void answerOnce(const std::string& body, const std::string& meta = R"({"apptype": 4, "address": "http://127.0.0.1:1"})") {
    // The body is captured by value because the callers pass temporaries, while the answer
    // function is kept and called in later frames.
    statusAnswer = [body](int n) {
      if (n == 1) return ScriptedResponse{.code = 200, .body = body};
      // Attempts after the first do not get the body, so whatever a test then sees comes from that
      // one reply.
      return ScriptedResponse{.delayFrames = -1};
    };
    // The answer function has to be in place before the boot, so that the first request already
    // finds it.
    boot(meta);
    step(3);
  }
};

// A stop is an accepted reply, not a failed one: the success flag is set and no retry follows, yet
// the launch neither hands over nor reaches the "status" milestone.
TEST_F(StatusReplyTest, ErrorAndMaintenanceStopTheLaunchWithTheClientDisabledPopup) {
  struct Case {
    const char* what;
    std::string body;
    std::string popupText;
  };
  // The first case carries both reasons to stop, and the error text is the one shown. The second
  // puts a ver next to the error, so the appVer check below proves that the stop comes before the
  // version is applied.
  const Case cases[] = {
      {"error wins over cdn_status", Reply().str("error", "client off").num("cdn_status", 1).body(), "client off"},
      {"error alone", Reply().str("error", "banned").str("ver", "1.0.0").body(), "banned"},
      {"maintenance text of the same reply",
       Reply().map("loading", {{"Server_Maintain", "back at 10:00"}}).num("cdn_status", 1).body(), "back at 10:00"},
      {"maintenance text from a loading string",
       Reply().str("loading", R"({"Server_Maintain": "later"})").num("cdn_status", 1).body(), "later"},
      {"maintenance without a text", Reply().num("cdn_status", 1).body(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings are statics and outlive a launch, so each case is prepared anew before it
    // boots.
    prepare();
    answerOnce(c.body);
    // This is a copy of the screen's state at this moment. The check after the click therefore
    // asks state() again instead of reading st.
    LoadingScreenState st = state();
    EXPECT_TRUE(main().getServerStateSuccess);
    EXPECT_TRUE(st.popupVisible);
    EXPECT_TRUE(st.popupQuitOnly);
    EXPECT_EQ(st.popupText, c.popupText);
    EXPECT_EQ(handOvers, 0);
    EXPECT_FALSE(engine::Milestones::reached("status"));
    EXPECT_FALSE(AppConst::appVer) << "nothing after the stop is applied";
    // Ten seconds are longer than the wait before a retry, which the next test sees happen within
    // 7.1 seconds, so a single request here means that none is coming.
    runFor(10);
    EXPECT_EQ(statusUrls.size(), 1u) << "an accepted reply ends the retries";
    // Without the click the checks on quitting and the exit code would say nothing, hence the
    // ASSERT.
    ASSERT_TRUE(clickPopup(1));
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(engine::Application::exitCode(), StartLoading::kBlockedExitCode);
    EXPECT_FALSE(state().popupVisible) << "the button hides the popup";
  }
}

// Most of the mistyped cases put r_ver "bad" in front of the faulty key. If keys were applied
// while they are being checked, "bad" would be left in serverVersion; "10000" shows that the whole
// reply is checked first.
TEST_F(StatusReplyTest, BadRepliesEndTheAttemptAndTheWatchdogRetries) {
  std::string truncated = Reply().str("ver", "1.0.0").str("r_ver", "bad").body();
  // The map still promises what was cut off, so the data ends inside a value.
  truncated.resize(truncated.size() - 3);
  std::string noD;
  {
    std::stringstream out;
    msgpack::packer<std::stringstream> pk(out);
    // This packs {"x": {}}, which is valid MessagePack but lacks the key "d" that holds the
    // settings.
    pk.pack_map(1);
    pk.pack(std::string("x"));
    pk.pack_map(0);
    noD = out.str();
  }
  std::string dNotMap;
  {
    std::stringstream out;
    msgpack::packer<std::stringstream> pk(out);
    // This packs {"d": "payload"}: the key is there, but its value is a string where a map is
    // needed.
    pk.pack_map(1);
    pk.pack(std::string("d"));
    pk.pack(std::string("payload"));
    dNotMap = out.str();
  }
  struct Case {
    const char* what;
    std::string body;
  };
  // For the last case, 1LL << 40 is 1099511627776, while 32 bits hold at most 4294967295. Cut down
  // to its low 32 bits it would silently become key 0, so the reply has to be refused.
  const Case cases[] = {
      {"not MessagePack", "<html>gateway</html>"},
      {"the never-used byte", std::string("\xC1", 1)},
      {"empty body", ""},
      {"truncated", truncated},
      {"no d", noD},
      {"d not a map", dNotMap},
      {"ver an integer", Reply().str("r_ver", "bad").num("ver", 100).body()},
      {"res_ver a string", Reply().str("r_ver", "bad").str("res_ver", "7").body()},
      {"cdn_domain a string", Reply().str("r_ver", "bad").str("cdn_domain", "http://cdn").body()},
      {"abkey a string", Reply().str("r_ver", "bad").str("abkey", "77").body()},
      {"cdn_status a float", Reply().str("r_ver", "bad").real("cdn_status", 1.5).body()},
      {"open_gameload a float", Reply().str("r_ver", "bad").real("open_gameload", 1.5).body()},
      {"error an integer", Reply().str("r_ver", "bad").num("error", 3).body()},
      {"trial_ver nil", Reply().str("r_ver", "bad").nil("trial_ver").body()},
      {"abkey beyond 32 bits", Reply().str("r_ver", "bad").num("abkey", 1LL << 40).body()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    // Capturing by reference is enough here, as every request of a case is made within its own
    // turn of the loop.
    statusAnswer = [&](int n) {
      if (n == 1) return ScriptedResponse{.code = 200, .body = c.body};
      return ScriptedResponse{.code = 200, .body = Reply().str("r_ver", "good").str("ver", "1.0.0").body()};
    };
    boot();
    step(3);
    EXPECT_FALSE(main().getServerStateSuccess);
    EXPECT_EQ(Main::serverVersion, "10000") << "a rejected reply applies nothing";
    EXPECT_FALSE(AppConst::appVer);
    EXPECT_TRUE(log.contains("loadServer failed."));
    EXPECT_FALSE(state().popupVisible);
    // The second attempt goes out within this time. Exactly two URLs show that the failure led to
    // one retry and not to a burst of them.
    runFor(7.1);
    ASSERT_EQ(statusUrls.size(), 2u);
    // The retry's reply needs a few frames to arrive, just as the first one did.
    step(3);
    EXPECT_TRUE(main().getServerStateSuccess);
    EXPECT_EQ(Main::serverVersion, "good");
    EXPECT_EQ(handOvers, 1);
  }
}

// One wrong element rejects the whole reply; it is not skipped to keep the other hosts.
TEST_F(StatusReplyTest, ArrayOfMixedCdnHostsIsRejected) {
  // cdn_domain with a number among the hosts.
  std::stringstream out;
  msgpack::packer<std::stringstream> pk(out);
  pk.pack_map(1);
  pk.pack(std::string("d"));
  pk.pack_map(1);
  pk.pack(std::string("cdn_domain"));
  // The array is packed by hand to hold a string followed by the integer 5.
  pk.pack_array(2);
  pk.pack(std::string("http://cdn"));
  pk.pack(5);
  answerOnce(out.str());
  EXPECT_FALSE(main().getServerStateSuccess);
  // The first host was valid text, yet it is not kept either.
  EXPECT_FALSE(AppConst::cdns);
}

// A transport failure has an error text and no reply. The log line joins the URL, that text and
// the reachability with commas.
TEST_F(StatusReplyTest, TransportErrorsAreLoggedWithTheReachability) {
  statusAnswer = [](int) { return ScriptedResponse{.error = "Couldn't connect to server"}; };
  boot();
  step(3);
  EXPECT_TRUE(log.contains("LoadServerVersion_url=http://127.0.0.1:1/api/v1/server/status/?cc=4&lang=en,"
                           "Couldn't connect to server,网络：ReachableViaLocalAreaNetwork"));
}

TEST_F(StatusReplyTest, AGoodReplySetsVersionsHostsFolderAndKey) {
  answerOnce(Reply()
                 .str("r_ver", "20240101")
                 .str("content", "notice text")
                 .num("abkey", 77)
                 .str("trial_ver", "0.9.0|0.9.1")
                 .str("ver", "1.0.0")
                 .num("res_ver", 12)
                 .strings("cdn_domain", {"http://cdn-a", "http://cdn-b"})
                 .num("open_gameload", 1)
                 .str("cdn_dir", "res_v12")
                 .real("ratio", 0.5)  // keys the launcher does not know are left alone, whatever their type
                 .nil("none")
                 .body());
  EXPECT_TRUE(main().getServerStateSuccess);
  EXPECT_EQ(Main::serverVersion, "20240101");
  EXPECT_EQ(AppConst::notices, "notice text");
  EXPECT_EQ(launch::BundleKey(), 77);
  EXPECT_EQ(AppConst::betaVer.value_or(""), "0.9.0|0.9.1");
  EXPECT_EQ(AppConst::appVer.value_or(""), "1.0.0");
  // The number 12 from the reply is kept as text.
  EXPECT_EQ(AppConst::resVer.value_or(""), "12");
  // The list is dereferenced on the next line, so an unset one has to end the test here.
  ASSERT_TRUE(AppConst::cdns);
  EXPECT_EQ(*AppConst::cdns, (std::vector<std::string>{"http://cdn-a", "http://cdn-b"}));
  EXPECT_EQ(AppConst::open_gameload, 1);
  // The address is the first host, "/assets/", the cdn_dir and a closing slash; the second host
  // plays no part in it.
  EXPECT_EQ(AppConst::WebUrl, "http://cdn-a/assets/res_v12/");
  // Built as "v", ver, a dot and res_ver: 1.0.0 and 12 give v1.0.0.12.
  EXPECT_EQ(AppConst::version, "v1.0.0.12");
  EXPECT_TRUE(log.contains("ForceLog:betaVer:0.9.0|0.9.1___appVer:1.0.0___open_gameload:1"));
  EXPECT_TRUE(log.contains("ForceLog:LoadServerVer:"));
  EXPECT_TRUE(engine::Milestones::reached("status"));
  EXPECT_EQ(handOvers, 1);
  // ShowSlider: the bar's back and fill are shown.
  EXPECT_TRUE(forwardChild("Load/Slider/back")->activeSelf());
  EXPECT_TRUE(forwardChild("Load/Slider/Fill Area")->activeSelf());
}

// trial_ver is a list parted by "|". The client counts as a beta version when its own version is
// in it: "0.1|1.0.0" matches here and "0.1" does not.
TEST_F(StatusReplyTest, KeysThatDependOnChannelMetaDataAndBetaList) {
  struct Case {
    const char* what;
    std::string meta;
    std::string body;
    std::function<void()> check;
  };
  const std::string addr = R"("address": "http://127.0.0.1:1")";
  const Case cases[] = {
      {"cdn_dir without cdn_domain leaves WebUrl", "{\"apptype\": 4, " + addr + "}",
       Reply().str("cdn_dir", "res").body(), [] { EXPECT_EQ(AppConst::WebUrl, ""); }},
      {"a fixed web address wins", "{\"apptype\": 4, " + addr + ", \"web\": \"http://fixed/assets/x/\"}",
       Reply().strings("cdn_domain", {"http://cdn"}).str("cdn_dir", "res").body(),
       [] { EXPECT_EQ(AppConst::WebUrl, "http://fixed/assets/x/"); }},
      {"a beta version on a channel of 5 or more ignores open_gameload", "{\"apptype\": 1011, " + addr + "}",
       Reply().str("trial_ver", "0.1|1.0.0").num("open_gameload", 1).body(),
       [] { EXPECT_EQ(AppConst::open_gameload, 0); }},
      {"a beta version below channel 5 takes it", "{\"apptype\": 4, " + addr + "}",
       Reply().str("trial_ver", "0.1|1.0.0").num("open_gameload", 1).body(),
       [] { EXPECT_EQ(AppConst::open_gameload, 1); }},
      {"not a beta version takes it", "{\"apptype\": 1011, " + addr + "}",
       Reply().str("trial_ver", "0.1").num("open_gameload", 1).body(),
       [] { EXPECT_EQ(AppConst::open_gameload, 1); }},
      {"game.notice clears the notice", "{\"apptype\": 4, " + addr + ", \"game.notice\": 1}",
       Reply().str("content", "hello").body(), [] { EXPECT_EQ(AppConst::notices, ""); }},
      {"LAN test channels bust the cache", "{\"apptype\": 1}", Reply().str("r_ver", "fixed").body(), [] {
         // The r_ver of the reply is replaced by a number from 0 to 1. If the text were no number,
         // std::stod would throw and fail the test.
         EXPECT_NE(Main::serverVersion, "fixed");
         double v = std::stod(Main::serverVersion);
         EXPECT_GE(v, 0.0);
         EXPECT_LE(v, 1.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    statusAnswer = [&](int) { return ScriptedResponse{.code = 200, .body = c.body}; };
    boot(c.meta);
    // The LAN case has no address in its meta-data, so a server button has to be pressed before a
    // reply can come.
    if (AppConst::socketType == 1) {
      ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/btn_pt147")));
    }
    step(3);
    // Some checks expect a default such as an empty WebUrl, which a failed reply would leave as
    // well, so the reply must have been accepted first.
    ASSERT_TRUE(main().getServerStateSuccess);
    c.check();
  }
}

// The reply offers key 77 and the meta-data key 9. With 1.0.0 listed in trial_ver the client is a
// beta version, so 9 wins and the address moves to the beta gateway.
TEST_F(StatusReplyTest, IOSBetaVersionsTakeTheMetaKeyAndTheBetaGateway) {
  onIOS(R"({"apptype": 4, "address": "http://127.0.0.1:1", "abkey": 9, "enableLog": 1})");
  statusAnswer = [](int) {
    return ScriptedResponse{.code = 200, .body = Reply().num("abkey", 77).str("trial_ver", "1.0.0").body()};
  };
  loadScene();
  step(4);
  ASSERT_TRUE(main().getServerStateSuccess);
  EXPECT_EQ(launch::BundleKey(), 9);
  EXPECT_EQ(AppConst::HttpAddress, "http://" + Deployment::current().iosBetaGateway);
  EXPECT_TRUE(log.contains("httpaddress to -> http://" + Deployment::current().iosBetaGateway));
}

TEST_F(StatusReplyTest, GarbageInLoadingKeepsTheEarlierTable) {
  // Stored before the boot, this is the table that must survive a loading text that cannot be
  // parsed.
  ClientSettings::WriteLangSetttings2(R"({"SURE": "Okay"})");
  answerOnce(Reply().str("loading", "{not json").str("ver", "1.0.0").body());
  EXPECT_TRUE(main().getServerStateSuccess) << "loading is any text; the reply stands";
  // The raw text is kept even though no table could be made from it.
  EXPECT_EQ(main().loadingLang, "{not json");
  EXPECT_EQ(StartLoading::SURE, "Okay");
  EXPECT_EQ(handOvers, 1);
}

TEST_F(StatusReplyTest, LoadingTextsReachTheScreen) {
  engine::PlayerPrefs::SetString("Language", "fr");
  // The map is turned into JSON text and parsed again on the way to the screen. The tab, quote,
  // slash and backslash in QUIT_GAME would come out changed if that escaping were wrong.
  answerOnce(Reply().map("loading", {{"SURE", "D'accord"}, {"Loading_Tips", "Chargement"}, {"QUIT_GAME", "退出?\t\"/\\"}}).body());
  EXPECT_EQ(StartLoading::SURE, "D'accord");
  EXPECT_EQ(StartLoading::QUIT_GAME, "退出?\t\"/\\") << "a map travels as its JSON text";
  EXPECT_EQ(StartLoading::Loading_Tips, "Chargement");
  EXPECT_EQ(StartLoading::CANCEL, "Cancel") << "missing keys keep the default";
  EXPECT_EQ(screen().lang, "fr");
}

}  // namespace
