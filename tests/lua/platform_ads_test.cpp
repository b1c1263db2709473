// Rewarded-video advertising as the game's scripts run it: QuilloAdsManager
// adds the AdtideManager to the game manager's object, the Java side loads
// and shows the ad as configured, and the mediation layer's events come back
// through the game manager's object to QuilloAdsManager.Callback, which pays
// the scripts' luaFun once per shown ad.
#include <algorithm>

#include "core/HostLog.h"
#include "engine/JavaServices.h"
#include "engine/Lifetime.h"
#include "framework/ErrorLog.h"
#include "platform/AdtideManager.h"
#include "platform/AgentManager.h"
#include "platform/QuilloAdsManager.h"
#include "platform_lua_fixture.h"

namespace {

using luatest::PlatformScripts;

class AdScripts : public PlatformScripts {
 protected:
  void SetUp() override {
    PlatformScripts::SetUp();
    run("rewards = 0\nQuilloAdsManager.luaFun = function() rewards = rewards + 1 end");
  }
  // The game's flow: initialise, fetch, wait until an ad is available.
  bool initAndLoad() {
    run("QuilloAdsManager.Init()\nQuilloAdsManager.Fetch()");
    return stepUntil("QuilloAdsManager.IsAvailable()");
  }
  size_t adtideComponents() const { return managers->GetComponents<AdtideManager>().size(); }
  static int count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
};

TEST_F(AdScripts, BeforeInitNothingHappens) {
  configure("{}");
  run(R"(
    assert(QuilloAdsManager.isInited == false)
    assert(QuilloAdsManager.IsAvailable() == false)
    QuilloAdsManager.Show()
    QuilloAdsManager.Fetch()
  )");
  step(3);
  EXPECT_TRUE(activityCalls().empty());
  EXPECT_EQ(adtideComponents(), 0u);
  EXPECT_FALSE(log.contains("show adtide"));
}

TEST_F(AdScripts, InitAddsOneComponentToTheGameManagerObjectOnce) {
  configure("{}");
  run("QuilloAdsManager.Init()\nQuilloAdsManager.Init()");
  EXPECT_EQ(adtideComponents(), 1u);
  EXPECT_EQ(count(activityCalls(), "initAdtide"), 1);
  EXPECT_TRUE(log.containsExact("isAdtide:True", engine::LogLevel::Warning));
  EXPECT_TRUE(log.contains("ForceLog:调用初始化adtide"));
  // A script that clears the flag initialises again, on the one component.
  run("QuilloAdsManager.isInited = false\nQuilloAdsManager.Init()\nassert(QuilloAdsManager.isInited)");
  EXPECT_EQ(adtideComponents(), 1u);
}

TEST_F(AdScripts, InitIsForThePhonesAndNotThePartnerEdition) {
  struct Case {
    const char* what;
    engine::Platform platform;
    const char* meta;
    bool inited;
    size_t components;
    bool javaInit;
  };
  const Case cases[] = {
      {"desktop", engine::Platform::Desktop, "{}", false, 0, false},
      {"partner edition", engine::Platform::Android, R"({"isTessaly": 1})", false, 0, false},
      // iOS carries the component, which has no Java side to drive.
      {"iOS", engine::Platform::IOS, "{}", true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QuilloAdsManager::reset();
    AppConst::reset();
    for (auto* m : managers->GetComponents<AdtideManager>()) engine::DestroyImmediate(m);
    configure(c.meta);
    engine::Application::setPlatform(c.platform);
    run("QuilloAdsManager.Init()");
    EXPECT_EQ(truth("QuilloAdsManager.isInited"), c.inited);
    EXPECT_EQ(adtideComponents(), c.components);
    EXPECT_EQ(count(activityCalls(), "initAdtide"), c.javaInit ? 1 : 0);
    EXPECT_FALSE(truth("QuilloAdsManager.IsAvailable()"));
  }
}

TEST_F(AdScripts, AShownAdPaysOneRewardEvenWhenReportedTwice) {
  // Both networks, each reporting its reward twice for the one ad.
  for (const char* network : {"reelplay", "frendo_audience"}) {
    SCOPED_TRACE(network);
    configure(std::string(R"({"java.adtide.rewards": 2, "java.adtide.network": ")") + network + "\"}");
    run("rewards = 0");
    QuilloAdsManager::isInited = false;
    ASSERT_TRUE(initAndLoad());
    run("QuilloAdsManager.Show()");
    EXPECT_FALSE(truth("QuilloAdsManager.IsAvailable()")) << "showing uses the ad up";
    step(60);
    EXPECT_EQ(number("rewards"), 1);
    // luaFun stays set: the next ad pays again, once.
    run("QuilloAdsManager.Fetch()");
    ASSERT_TRUE(stepUntil("QuilloAdsManager.IsAvailable()"));
    run("QuilloAdsManager.Show()");
    step(60);
    EXPECT_EQ(number("rewards"), 2);
    EXPECT_TRUE(truth("QuilloAdsManager.luaFun ~= nil"));
  }
}

TEST_F(AdScripts, AnAdThatFailsToLoadCannotBeShown) {
  configure(R"({"java.adtide.load": "fail"})");
  run("QuilloAdsManager.SetDebug(true)");
  run("QuilloAdsManager.Init()\nQuilloAdsManager.Fetch()");
  step(30);
  EXPECT_FALSE(truth("QuilloAdsManager.IsAvailable()"));
  // In debug mode the overlay shows the mediation layer's report.
  ASSERT_FALSE(ErrorLog::mLines.empty());
  EXPECT_EQ(ErrorLog::mLines.back(), "reelplay....ad_load_failed");
  run("QuilloAdsManager.Show()");
  step(60);
  EXPECT_TRUE(log.contains("ForceLog:adtide not available，show failed！"));
  EXPECT_EQ(count(activityCalls(), "showAds"), 0);
  EXPECT_EQ(number("rewards"), 0);
  // A later fetch tries again.
  run("QuilloAdsManager.Fetch()");
  EXPECT_EQ(count(activityCalls(), "createAndLoadRewardedAd"), 2);
}

TEST_F(AdScripts, OnlyTheTwoRewardEventsOfAShownAdCallLuaFun) {
  // The network reports no reward by itself, and the ad stays open a minute.
  configure(R"({"java.adtide.rewards": 0, "java.adtide.closeDelay": 60})");
  auto mediation = [](const char* network, const char* event) {
    java::android::SendToHost(java::android::kAdEventMethod,
                              std::string(R"({"network":")") + network + R"(","callback":")" + event + "\"}");
  };
  // A reward event before any ad was shown pays nothing.
  run(R"(QuilloAdsManager.Callback("reelplay", "incentivized_result_complete"))");
  EXPECT_EQ(number("rewards"), 0);
  ASSERT_TRUE(initAndLoad());
  run("QuilloAdsManager.Show()");
  step(40);
  EXPECT_EQ(number("rewards"), 0);
  // While the ad is open: events that are no reward, the reward event of the
  // other network, and reports that are no event at all.
  mediation("reelplay", "ad_opened");
  mediation("reelplay", "logging_impression");
  mediation("frendo_audience", "incentivized_result_complete");
  java::android::SendToHost(java::android::kAdEventMethod, R"({"network":"reelplay"})");
  java::android::SendToHost(java::android::kAdEventMethod, "not json");
  step();
  EXPECT_EQ(number("rewards"), 0);
  EXPECT_TRUE(log.containsExact(R"(ad event dropped, not {network, callback}: {"network":"reelplay"})",
                                engine::LogLevel::Error));
  EXPECT_TRUE(log.containsExact("ad event dropped, not {network, callback}: not json", engine::LogLevel::Error));
  // The reward was still owed: the video network's own event pays it.
  mediation("reelplay", "incentivized_result_complete");
  step();
  EXPECT_EQ(number("rewards"), 1);
  // The next ad closes before its end: a reward reported after that pays nothing.
  run("QuilloAdsManager.Fetch()");
  ASSERT_TRUE(stepUntil("QuilloAdsManager.IsAvailable()"));
  run("QuilloAdsManager.Show()");
  mediation("reelplay", "ad_closed");
  step();
  mediation("reelplay", "incentivized_result_complete");
  step();
  EXPECT_EQ(number("rewards"), 1);
}

TEST_F(AdScripts, DebugModeShowsEveryEvent) {
  configure("{}");
  run("QuilloAdsManager.SetDebug(true)");
  EXPECT_TRUE(log.contains("SetDebug:True") || !HostLog::EnableLog);
  ASSERT_TRUE(initAndLoad());
  run("QuilloAdsManager.Show()");
  step(60);
  const std::vector<std::string> want = {"reelplay....ad_loaded", "reelplay....ad_opened",
                                         "reelplay....incentivized_result_complete", "reelplay....ad_closed"};
  EXPECT_EQ(std::vector<std::string>(ErrorLog::mLines.begin(), ErrorLog::mLines.end()), want);
  // With luaFun set the same texts also go to the on-screen log.
  EXPECT_TRUE(log.contains("LogOnScreen:reelplay....incentivized_result_complete"));
  EXPECT_EQ(number("rewards"), 1);
}

TEST_F(AdScripts, ScriptsSeeTheInertAgentAndTheErrorHook) {
  run(R"(
    AgentManager.Init()
    AgentManager.Show()
    AgentManager.Pause(true)
    assert(AgentManager.isRewardedVideoAvailable() == false and AgentManager.isInited == false)
    QuilloAdsManager.ThrowAnError()
  )");
  EXPECT_TRUE(log.containsExact("This error is generated from gm,ignore it.", engine::LogLevel::Error));
}

}  // namespace
