// The Java side's game services and rewarded-video ads on the activity, as
// the application's Java code carries them out: what the configuration
// (JavaConfig.h, keys "java.signIn.*" and "java.adtide.*") says the player
// and the ad network do, answered asynchronously through the Java-to-host
// messages (HostMessages.h) to the "GameManager" object.
#pragma once

#include "engine/JavaBridge.h"

namespace java::android {

// The ad mediation layer's event message: method "OnAdtideEvent", text
// {"network": <ad network id>, "callback": <event name>}.
inline constexpr const char* kAdEventMethod = "OnAdtideEvent";

// "loginInit" and "signIn"; the reply goes out as "GoogleLoginBack".
void installGameServices(Ref activity);
// "initAdtide", "isLoaded", "createAndLoadRewardedAd" and "showAds".
void installRewardedAds(Ref activity);

}  // namespace java::android
