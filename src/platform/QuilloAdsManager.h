// QuilloAdsManager: the scripts' rewarded-video advertising, a static facade
// over the AdtideManager component it adds to the game manager's scene
// object. Ad events come back from the ad mediation layer through Callback;
// the scripts' luaFun is the reward callback. Scripts see it through
// Advertising_lua.cpp.
#pragma once

#include <string>

#include "engine/Object.h"
#include "lua/bind/LuaRef.h"

class AdtideManager;

class QuilloAdsManager {
 public:
  // The ad networks as the mediation service reports them: "frendo_audience"
  // is the social network's ad network, which rewards on the impression;
  // "reelplay" is the video ad network, which rewards on the completed video.
  static constexpr const char* kSocialAdNetwork = "frendo_audience";
  static constexpr const char* kVideoAdNetwork = "reelplay";
  static constexpr const char* kImpressionEvent = "logging_impression";
  static constexpr const char* kRewardedCompleteEvent = "incentivized_result_complete";
  // Either network's ad is gone: a reward it did not pay is not owed any more.
  static constexpr const char* kClosedEvent = "ad_closed";

  static inline bool isAdtide = false;
  static inline engine::Handle<AdtideManager> adtideManager;
  static inline lua::LuaRef luaFun;  // the reward callback; stays set for later ads
  static inline bool isInited = false;
  static inline bool isDebug = false;

  // iOS and Android, not the partner edition, once: adds the AdtideManager
  // to the game manager's object and initialises it.
  static void Init();
  static void Show();
  static void Fetch();
  static bool IsAvailable();
  static void SetDebug(bool b);
  // An ad event from the mediation layer. The reward events of the two
  // networks call luaFun, once per shown ad while it is open: a network that
  // reports the reward of one ad again, or after it closed, pays nothing more.
  static void Callback(const std::string& network, const std::string& callback);
  // Logs an error on purpose, to try the error reporting.
  static void ThrowAnError();

  // The ad shown now has not paid its reward yet (AdtideManager::Show sets it).
  static void OnAdShown() { rewardOwed_ = true; }

  static void reset();

 private:
  static inline bool rewardOwed_ = false;
};
