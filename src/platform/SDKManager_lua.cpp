// The platform services as scripts see them: SDKManager (the manager, with
// static analytics, sign-in and partner-SDK calls, and InitSDK on the
// instance LuaHelper.GetSDKManager() returns), the attribution tracker
// TracklyManager, and the inert iOS analytics bridge VantriiOSManager.
// Script callbacks become host callbacks that run once and release their
// function; a Java error of SignInQuorra reaches the calling script.
#include <string>
#include <utility>

#include "engine/UIComponents.h"
#include "lua/bind/Class.h"
#include "platform/Analytics.h"
#include "platform/AnalyticsTrackly.h"
#include "platform/SDKManager.h"

namespace lua {

namespace {

// Called once without arguments, then released; none for nil.
SDKManager::Callback once(LuaRef fn) {
  if (!fn) return {};
  return [fn]() mutable {
    fn.call();
    fn.release();
  };
}

// The game-services reply: (1, reply), then released.
SDKManager::SignInCallback signInReply(LuaRef fn) {
  if (!fn) return {};
  return [fn](int code, const std::string& reply) mutable {
    fn.call({Value(code), Value(reply)});
    fn.release();
  };
}

void registerSDKManager(State& state) {
  using S = SDKManager;
  Class<S>(state, "SDKManager")
      .base<engine::Component>()
      .method("InitSDK", &S::InitSDK)
      .method("Metrona_start", &S::Metrona_start)
      .method("Metrona_setUser", &S::Metrona_setUser)
      .method("Metrona_setLevel", &S::Metrona_setLevel)
      .method("Metrona_setServer", &S::Metrona_setServer)
      // game-services sign-in
      .method("QuorraInit", [](LuaRef callback) { S::QuorraInit(once(std::move(callback))); })
      .method("SignInQuorra", [](LuaRef callback) { S::SignInQuorra(signInReply(std::move(callback))); })
      .method("QRPlayerData", &S::QRPlayerData)
      .method("GoogleSignOut", &S::GoogleSignOut)
      .method("GoogleIsLoggedIn", &S::GoogleIsLoggedIn)
      // social sign-in
      .method("FrendoInit", [](LuaRef callback) { S::FrendoInit(once(std::move(callback))); })
      .method("SignInFrendo", [](LuaRef callback) { S::SignInFrendo(once(std::move(callback))); })
      .method("GetFrendoLoginResult", &S::GetFrendoLoginResult)
      .method("FrendoIsLoggedIn", &S::FrendoIsLoggedIn)
      .method("FrendoLoginData", &S::FrendoLoginData)
      .method("FrendoPlayerData", &S::FrendoPlayerData)
      // partner-SDK hooks
      .method("zelLogin", &S::zelLogin)
      .method("zelReportRoleData", &S::zelReportRoleData)
      .method("zelExit", &S::zelExit)
      .method("OpenURL", &S::OpenURL)
      .method("SdkReportRoleData", &S::SdkReportRoleData)
      .method("SdkEnterServer", &S::SdkEnterServer)
      .method("SdkCreateRole", &S::SdkCreateRole)
      .method("SdkLogout", &S::SdkLogout)
      .method("SdkExit", &S::SdkExit)
      .method("SdkLogin", &S::SdkLogin);
}

void registerTrackly(State& state) {
  using T = TracklyManager;
  Class<T>(state, "TracklyManager")
      .base<engine::Component>()
      .property("Instance", [] { return T::Instance; })
      .field("isTest", &T::isTest)
      .field("isReady", &T::isReady)
      .field("isEnable", &T::isEnable)
      .field("tokenSent", &T::tokenSent)
      .field("text", &T::text)
      .method("TrackEvent", &T::TrackEvent)
      .method("GetAdvertisingId", &T::GetAdvertisingId);
}

void registerVantri(State& state) {
  using V = VantriiOSManager;
  Class<V>(state, "VantriiOSManager")
      .method("login", &V::login)
      .method("logout", &V::logout)
      .method("track", &V::track)
      .method("timeEvent", &V::timeEvent)
      .method("setSuperProperties", &V::setSuperProperties)
      .method("getDistinctId", &V::getDistinctId);
}

}  // namespace

void RegisterPlatform(State& state) {
  registerSDKManager(state);
  registerTrackly(state);
  registerVantri(state);
}

}  // namespace lua
