// The rewarded-video ad component.
#include "platform/AdtideManager.h"

#include <nlohmann/json.hpp>

#include "core/HostLog.h"
#include "engine/Application.h"
#include "engine/JavaServices.h"
#include "platform/QuilloAdsManager.h"

void AdtideManager::Awake() {
  // The flag is read once here, and Init, IsAvailable, Fetch and Show all return early while it is
  // false. The event handler below is registered on any platform.
  isAndroid = engine::Application::platform() == engine::Platform::Android;
  isIos = false;
  registerMessage(java::android::kAdEventMethod, [](const std::string& json) { OnAdEvent(json); });
}

void AdtideManager::Init() {
  if (!isAndroid) return;
  // Until this succeeds jo stays null, and the other methods test it, so calls made before Init do
  // nothing.
  jo = java::android::currentActivity();
  if (!jo) return;
  HostLog::ForceLog("调用初始化adtide");
  jo.call<void>("initAdtide");
}

bool AdtideManager::IsAvailable() {
  if (!isAndroid || !jo) return false;
  const bool loaded = jo.call<bool>("isLoaded");
  HostLog::ForceLog(std::string("adtide isAvailable:") + (loaded ? "True" : "False"));
  return loaded;
}

void AdtideManager::Fetch() {
  if (!isAndroid || !jo) return;
  HostLog::ForceLog("加载adtide ads");
  if (!IsAvailable()) jo.call<void>("createAndLoadRewardedAd");
}

void AdtideManager::Show() {
  if (!isAndroid || !jo) return;
  HostLog::ForceLog("调用show adtide ads");
  if (!IsAvailable()) {
    HostLog::ForceLog("adtide not available，show failed！");
    return;
  }
  jo.call<void>("showAds");
  // Reached only after the availability check passed and showAds was called, so a refused show is
  // never reported as shown.
  QuilloAdsManager::OnAdShown();
}

void AdtideManager::OnAdEvent(const std::string& json) {
  // With exceptions turned off, unparsable text gives a discarded value that is not an object, so
  // it takes the same logged exit as a missing or non-string field.
  const auto event = nlohmann::json::parse(json, nullptr, false);
  if (!event.is_object() || !event.contains("network") || !event["network"].is_string() ||
      !event.contains("callback") || !event["callback"].is_string()) {
    HostLog::LogError("ad event dropped, not {network, callback}: " + json);
    return;
  }
  QuilloAdsManager::Callback(event["network"].get<std::string>(), event["callback"].get<std::string>());
}
