// TracklyManager: the attribution tracker, a component on its own scene
// object "TracklyManager" (made by the launcher after the status reply and
// registered with the facade under that name). Events are recorded, not sent.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"
#include "core/Ports.h"

class TracklyManager : public engine::Component, public IAttribution {
 public:
  static TracklyManager* Instance;  // set when created, cleared when destroyed
  static bool isTest;

  bool isReady = true;
  bool isEnable = false;
  bool tokenSent = false;
  engine::Handle<engine::Text> text;  // for scripts

  // An event name and a JSON text of values; recorded as "trackly.event".
  void TrackEvent(const std::string& event_name, const std::string& jsons) override;
  // The activity's "GetAdvertisingId"; the result goes to the on-screen log.
  void GetAdvertisingId();
  // Sent by the Java side by name: on-screen log "MessageFromAndroid:" + result.
  void MessageFromAndroid(const std::string& result);

 protected:
  void Awake() override;
  void OnDestroy() override;
};
