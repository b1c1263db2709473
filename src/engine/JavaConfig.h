// What the Java stand-in answers beyond its standard world, configured from
// the meta-data file of the Android profile: every key of that flat JSON
// object that starts with "java." goes here (without the prefix) instead of
// into the package meta-data. Values are scalars or null (Java null).
//
//   "java.activity.<method>"           answer of the activity's <method> (any arguments),
//                                      e.g. "java.activity.GetDeviceId": "dev-1"
//   "java.static.<class>.<member>"     answer of the static method <member> of <class>
//                                      and of its static field <member>; the class exists
//                                      once any key names it, e.g.
//                                      "java.static.com.sdk.Tracker.getId": "t-9",
//                                      "java.static.com.velmor.game.BuildConfig.CHANNEL": "gp"
//   "java.permission.<permission>"     ContextCompat.checkSelfPermission answer for it (0 granted, -1 denied)
//   "java.permission.default"          the answer for permissions not listed (default 0)
//   "java.permission.grantOnRequest"   false: requestPermissions leaves them as they are
//                                      (default true: the player allows)
//   "java.memory"                      MainActivity.GetMemory answer (default: the resident
//                                      size of this process in MB)
//   "java.memory.error"                GetMemory throws java.lang.RuntimeException with this text
//   "java.killProcess.exitCode"        the exit code of the activity's killProcess (default 1)
//   "java.activity.googleTranslate"    what the activity's googleTranslate returns (default a
//                                      status text naming the languages and the request id)
//   "java.googleTranslate.text"        the translated text it sends back (default: the text
//                                      tagged with the target language, "[fr] hello")
//   "java.googleTranslate.back"        false: it never sends TransBack (default true)
//   "java.googleTranslate.call"        it also sends TransCall with this text, before TransBack
//
// The game-services sign-in of the activity (JavaGameServices.cpp):
//   "java.signIn.initError"            loginInit throws java.lang.IllegalStateException with this text
//   "java.signIn.throw"                signIn throws java.lang.IllegalStateException with this text
//   "java.signIn.result"               "success" (default), "cancel", "error", or "none" (no reply)
//   "java.signIn.account", ".playerId", ".displayName", ".idToken"   the signed-in account
//   "java.signIn.errorCode", ".message" the error reply's status code (12500) and text
//   "java.signIn.delay"                seconds until the reply (default 0: the next frame)
//   "java.signIn.replies"              how often the reply is sent (default 1)
//
// The rewarded-video ad of the activity (JavaRewardedAds.cpp):
//   "java.adtide.network"              the network serving the ads: "reelplay" (default) or
//                                      "frendo_audience"
//   "java.adtide.load"                 "success" (default) or "fail"
//   "java.adtide.loadDelay"            seconds a load takes (default 1)
//   "java.adtide.rewards"              reward reports per shown ad (default 1; 0: closed early)
//   "java.adtide.rewardDelay"          seconds from the show to the reward (default 3)
//   "java.adtide.closeDelay"           seconds from the show to the close (default 3.5)
//
// Methods and fields of the standard world take precedence over configured ones.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/JavaBridge.h"

namespace java {

class JavaConfig {
 public:
  static constexpr const char* kPrefix = "java.";

  // Keys without the "java." prefix.
  static void set(const std::string& key, Value value);
  static void remove(const std::string& key);
  static std::optional<Value> find(const std::string& key);
  // The key's text (describe), or `fallback` when it is missing or null.
  static std::string textOr(const std::string& key, const std::string& fallback);
  // The key's number of any Java number type, or `fallback` when it is missing;
  // another type throws java.lang.ClassCastException.
  static double numberOr(const std::string& key, double fallback);
  static void clear();
  static std::map<std::string, Value> values();

  // The configured answer of a member that the object does not define itself.
  static std::optional<Value> answerFor(const std::string& className, bool isClass, const std::string& member);
  // True when some "static.<className>.<member>" key exists.
  static bool namesClass(const std::string& className);
};

}  // namespace java
