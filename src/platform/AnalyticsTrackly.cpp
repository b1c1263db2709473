// The attribution tracker.
#include "platform/AnalyticsTrackly.h"

#include <exception>

#include "engine/Application.h"
#include "core/HostLog.h"
#include "core/Ports.h"
#include "platform/Analytics.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"

// Publishes the live tracker both as Instance and as the IAttribution port, so callers can reach
// it without holding the object. Awake sets up both and registers the Java message; OnDestroy
// withdraws them. Events go to the analytics log, while Java messages and the advertising id go to
// the on-screen log.
TracklyManager* TracklyManager::Instance = nullptr;
bool TracklyManager::isTest = false;
const engine::StateReset instanceReset([] { TracklyManager::Instance = nullptr; });

void TracklyManager::Awake() {
  Instance = this;
  registerMessage("MessageFromAndroid", [this](const std::string& result) { MessageFromAndroid(result); });
  // The downloader reports its progress milestones here.
  Port<IAttribution>::install(this);
}

void TracklyManager::OnDestroy() {
  // A later tracker may have taken over Instance in its Awake; an older one being destroyed must
  // then leave it in place.
  if (Instance == this) {
    Instance = nullptr;
    Port<IAttribution>::uninstall(this);
  }
}

void TracklyManager::TrackEvent(const std::string& event_name, const std::string& jsons) {
  AnalyticsLog::record("trackly", "event", {{"event_name", event_name}, {"jsons", jsons}});
}

void TracklyManager::GetAdvertisingId() {
  // Off Android this stays empty and is still logged; a Java failure logs an error and returns
  // instead.
  std::string id;
  if (engine::Application::platform() == engine::Platform::Android) {
    try {
      java::Ref activity = java::android::currentActivity();
      id = activity.call<std::string>("GetAdvertisingId");
    } catch (const std::exception& e) {
      HostLog::LogError(std::string("GetAdvertisingId: ") + e.what());
      return;
    }
  }
  HostLog::LogOnScreen(id);
}

void TracklyManager::MessageFromAndroid(const std::string& result) { HostLog::LogOnScreen("MessageFromAndroid:" + result); }
