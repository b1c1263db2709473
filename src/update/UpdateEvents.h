// Where the update subsystem reports analytics and attribution events. The
// platform layer installs the sinks at start-up; unset sinks drop the event.
#pragma once

#include <functional>
#include <string>

struct UpdateEvents {
  // The attribution tracker's TrackEvent(event_name, jsons).
  static inline std::function<void(const std::string& eventName, const std::string& json)> trackEvent;

  static void TrackEvent(const std::string& eventName, const std::string& json = "{}") {
    if (trackEvent) trackEvent(eventName, json);
  }
  static void reset() { trackEvent = nullptr; }
};
