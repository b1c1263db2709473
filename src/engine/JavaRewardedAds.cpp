// The Java side's rewarded-video ad behind the ad mediation layer. The
// mediation layer reports every ad event to the host as kAdEventMethod with
// the serving network's identifier and the event name, as the mediation
// service names them:
//
//   "reelplay"         the video ad network: its reward is "incentivized_result_complete"
//   "frendo_audience"  the social network's ad network: its reward is the
//                      impression, "logging_impression"
//
// Other events: "ad_loaded", "ad_load_failed", "ad_opened", "ad_show_failed",
// "ad_closed". One ad is loaded at a time; showing it uses it up.
#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/HostMessages.h"
#include "engine/JavaConfig.h"
#include "engine/JavaServices.h"

namespace java::android {

namespace {

constexpr const char* kVideoNetwork = "reelplay";
constexpr const char* kSocialNetwork = "frendo_audience";

std::string text(const std::string& key, const std::string& fallback) {
  return JavaConfig::textOr("adtide." + key, fallback);
}

double number(const std::string& key, double fallback) { return JavaConfig::numberOr("adtide." + key, fallback); }

void report(const std::string& network, const std::string& event) {
  SendToHost(kAdEventMethod, nlohmann::json{{"network", network}, {"callback", event}}.dump());
}

struct RewardedAd {
  bool inited = false;
  bool loading = false;
  bool loaded = false;
  std::string network;  // the network that served the loaded ad
};

void load(const std::shared_ptr<RewardedAd>& ad) {
  ad->loading = true;
  PostToJava(number("loadDelay", 1.0), [ad] {
    ad->loading = false;
    const std::string network = text("network", kVideoNetwork);
    if (text("load", "success") == "fail") {
      report(network, "ad_load_failed");
      return;
    }
    ad->loaded = true;
    ad->network = network;
    report(network, "ad_loaded");
  });
}

void show(const std::shared_ptr<RewardedAd>& ad) {
  const std::string network = ad->network;
  ad->loaded = false;
  report(network, "ad_opened");
  const std::string reward = network == kSocialNetwork ? "logging_impression" : "incentivized_result_complete";
  // 0: the player closes the ad before its end; 2: the network reports the reward twice.
  const int rewards = std::clamp(static_cast<int>(number("rewards", 1)), 0, 16);
  const double rewardDelay = number("rewardDelay", 3.0);
  PostToJava(rewardDelay, [network, reward, rewards] {
    for (int i = 0; i < rewards; ++i) report(network, reward);
  });
  PostToJava(std::max(rewardDelay, number("closeDelay", 3.5)), [network] { report(network, "ad_closed"); });
}

}  // namespace

void installRewardedAds(Ref activity) {
  auto ad = std::make_shared<RewardedAd>();
  activity->setMethod("initAdtide", [ad](const Args& args) -> Value {
    expectArgs(args, 0, "initAdtide");
    ad->inited = true;
    return Value{};
  });
  activity->setMethod("isLoaded", [ad](const Args& args) -> Value {
    expectArgs(args, 0, "isLoaded");
    return ad->loaded;
  });
  activity->setMethod("createAndLoadRewardedAd", [ad](const Args& args) -> Value {
    expectArgs(args, 0, "createAndLoadRewardedAd");
    if (!ad->inited) throw Exception("java.lang.IllegalStateException", "initAdtide was not called");
    if (!ad->loading && !ad->loaded) load(ad);
    return Value{};
  });
  activity->setMethod("showAds", [ad](const Args& args) -> Value {
    expectArgs(args, 0, "showAds");
    if (!ad->loaded) {
      report(text("network", kVideoNetwork), "ad_show_failed");
      return Value{};
    }
    show(ad);
    return Value{};
  });
}

}  // namespace java::android
