// AdtideManager: the component (on the game manager's object) that drives
// the Java side's rewarded-video ad, and receives the ad mediation layer's
// events (sent to that object by name) for QuilloAdsManager.Callback.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/JavaBridge.h"

class AdtideManager : public engine::Component {
 public:
  bool isAndroid = false;  // set when created on Android
  bool isIos = false;
  java::Ref jo;  // the activity, taken at Init

  // Takes the activity and calls its "initAdtide".
  void Init();
  // The activity's "isLoaded"; false without one.
  bool IsAvailable();
  // Loads an ad unless one is loaded.
  void Fetch();
  // Shows the loaded ad; without one logs that the show failed.
  void Show();

  // A mediation event {"network": ..., "callback": ...}; a malformed one is logged and dropped.
  static void OnAdEvent(const std::string& json);

 protected:
  void Awake() override;
};
