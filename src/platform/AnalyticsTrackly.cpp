// The attribution tracker.
#include "platform/AnalyticsTrackly.h"

#include <exception>

#include "engine/Application.h"
#include "lua/Util.h"
#include "platform/Analytics.h"
#include "platform/JavaBridge.h"
#include "update/UpdateEvents.h"

TracklyManager* TracklyManager::Instance = nullptr;
bool TracklyManager::isTest = false;

void TracklyManager::Awake() {
  Instance = this;
  registerMessage("MessageFromAndroid", [this](const std::string& result) { MessageFromAndroid(result); });
  // The downloader reports its progress milestones here.
  UpdateEvents::trackEvent = [](const std::string& name, const std::string& json) {
    if (Instance) Instance->TrackEvent(name, json);
  };
}

void TracklyManager::OnDestroy() {
  if (Instance == this) {
    Instance = nullptr;
    UpdateEvents::trackEvent = nullptr;
  }
}

void TracklyManager::TrackEvent(const std::string& event_name, const std::string& jsons) {
  AnalyticsLog::record("trackly", "event", {{"event_name", event_name}, {"jsons", jsons}});
}

void TracklyManager::GetAdvertisingId() {
  std::string id;
  if (engine::Application::platform() == engine::Platform::Android) {
    try {
      java::Ref activity = java::android::currentActivity();
      id = activity.call<std::string>("GetAdvertisingId");
    } catch (const std::exception& e) {
      Util::LogError(std::string("GetAdvertisingId: ") + e.what());
      return;
    }
  }
  Util::LogOnScreen(id);
}

void TracklyManager::MessageFromAndroid(const std::string& result) { Util::LogOnScreen("MessageFromAndroid:" + result); }
