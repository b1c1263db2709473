// The Java side's game services and rewarded-video ad: what the activity
// answers and what it sends to the "GameManager" object, as configured.
#include <nlohmann/json.hpp>

#include "AndroidFixture.h"
#include "engine/Clock.h"
#include "engine/GameObject.h"
#include "engine/HostMessages.h"
#include "engine/JavaConfig.h"
#include "engine/JavaServices.h"

namespace {

// Drives the activity's ad and sign-in calls on a stepped clock and checks the messages they send
// back. Listener stores the raw text of both message methods in one list, in order of arrival, and
// adEvents() picks the ad events out of it. Delayed replies arrive only while steps() runs the
// engine, so a test sets its JavaConfig values, makes the calls, steps, and then reads the list.
class Listener : public engine::Component {
 public:
  std::vector<std::string> got;

 protected:
  void Awake() override {
    for (const char* method : {"GoogleLoginBack", java::android::kAdEventMethod})
      registerMessage(method, [this](const std::string& text) { got.push_back(text); });
  }
};

class JavaServices : public AndroidFixture {
 protected:
  void SetUp() override {
    AndroidFixture::SetUp();
    // Each step is 0.1 s, so a delay of 0.5 needs about five steps.
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    // The messages are addressed to the name "GameManager", so the object must carry exactly this
    // name.
    listener = engine::GameObject::Create("GameManager")->AddComponent<Listener>();
    java::android::attachHostMessages();
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) engine::Engine::instance().step();
  }
  // The callback names of the ad events heard so far.
  std::vector<std::string> adEvents() const {
    std::vector<std::string> out;
    for (const auto& text : listener->got) {
      // With exceptions off, unparsable text gives a discarded value; contains() is false for it,
      // so the text is skipped.
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.contains("callback")) out.push_back(j["callback"].get<std::string>());
    }
    return out;
  }
  Listener* listener = nullptr;
};

TEST_F(JavaServices, OneAdLoadsAtATimeAndShowingUsesItUp) {
  java::JavaConfig::set("adtide.loadDelay", 0.5);
  java::Ref ad = activity();
  EXPECT_THROW(ad.call<void>("createAndLoadRewardedAd"), java::Exception) << "before initAdtide";
  ad.call<void>("initAdtide");
  // Nothing is loaded yet, which gives the ad_show_failed at the head of the expected list.
  ad.call<void>("showAds");
  ad.call<void>("createAndLoadRewardedAd");
  // A repeated request adds nothing: the expected list has a single ad_loaded.
  ad.call<void>("createAndLoadRewardedAd");  // already loading
  // 0.3 s is short of the 0.5 s delay; the five steps after the check bring it to 0.8 s.
  steps(3);
  EXPECT_FALSE(ad.call<bool>("isLoaded"));
  steps(5);
  EXPECT_TRUE(ad.call<bool>("isLoaded"));
  ad.call<void>("createAndLoadRewardedAd");  // already loaded
  ad.call<void>("showAds");
  EXPECT_FALSE(ad.call<bool>("isLoaded"));
  steps(40);
  EXPECT_EQ(adEvents(), (std::vector<std::string>{"ad_show_failed", "ad_loaded", "ad_opened",
                                                  "incentivized_result_complete", "ad_closed"}));
}

TEST_F(JavaServices, TheSocialNetworkPaysOnItsImpression) {
  java::JavaConfig::set("adtide.network", std::string("frendo_audience"));
  // Two rewards match the two logging_impression events expected below, which stand where the
  // other network's test has incentivized_result_complete.
  java::JavaConfig::set("adtide.rewards", 2);
  java::Ref ad = activity();
  ad.call<void>("initAdtide");
  ad.call<void>("createAndLoadRewardedAd");
  steps(20);
  ad.call<void>("showAds");
  steps(40);
  EXPECT_EQ(adEvents(), (std::vector<std::string>{"ad_loaded", "ad_opened", "logging_impression",
                                                  "logging_impression", "ad_closed"}));
  EXPECT_NE(listener->got.back().find("frendo_audience"), std::string::npos);
}

TEST_F(JavaServices, TheSignInAnswersOnceAfterItsDelay) {
  java::JavaConfig::set("signIn.delay", 1);
  java::Ref a = activity();
  a.call<void>("loginInit");
  a.call<void>("signIn");
  // 0.5 s of the 1 s delay, so nothing has come yet; ten more steps make 1.5 s.
  steps(5);
  EXPECT_TRUE(listener->got.empty());
  steps(10);
  ASSERT_EQ(listener->got.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(listener->got[0]).value("status", ""), "success");
  // A player who never comes back: no reply at all.
  java::JavaConfig::set("signIn.result", std::string("none"));
  a.call<void>("signIn");
  // 2 s is twice the delay still in force, so a reply would have arrived by now.
  steps(20);
  EXPECT_EQ(listener->got.size(), 1u);
}

}  // namespace
