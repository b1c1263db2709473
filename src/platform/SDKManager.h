// SDKManager: the manager (registered as "SDKManager") that exposes the
// platform services to the scripts: the analytics calls, the game-services
// sign-in carried out by the Java side, the social sign-in (inert here) and
// the partner-SDK hooks (inert here). Scripts see it through SDKManager_lua.cpp.
#pragma once

#include <functional>
#include <string>

#include "core/Manager.h"

class SDKManager : public Manager {
 public:
  // Called by the pipeline after the main game script ran.
  void InitSDK();

  // Analytics (iOS and Android only). The age sent is always 18.
  static void Metrona_start(const std::string& appId, const std::string& channel, const std::string& gameVersion,
                            bool requestPermission);
  static void Metrona_setUser(const std::string& userId, int userType, int userSex, int userAge,
                              const std::string& userName);
  static void Metrona_setLevel(int level);
  static void Metrona_setServer(const std::string& server);

  // Game-services sign-in: the pending callback the Java side's reply
  // ("GoogleLoginBack" to the game manager) answers with (1, reply).
  using SignInCallback = std::function<void(int code, const std::string& reply)>;
  using Callback = std::function<void()>;
  static void SetPendingSignIn(SignInCallback callback);
  static bool HasPendingSignIn();
  // An empty reply, or no pending callback: ignored.
  static void OnGoogleLoginBack(const std::string& msg);
  // iOS and Android: the activity's "loginInit"; then `callback` once. A
  // Java error goes to the on-screen log and the callback is not called.
  static void QuorraInit(Callback callback);
  // iOS and Android: `callback` becomes the pending sign-in, then the
  // activity's "signIn". Java errors reach the caller.
  static void SignInQuorra(SignInCallback callback);
  static std::string QRPlayerData() { return {}; }
  static void GoogleSignOut() {}
  static bool GoogleIsLoggedIn() { return false; }

  // Social sign-in, on the desktop-store channel (1100) of iOS and Android:
  // nothing takes place; the login callback is kept. Elsewhere the results are "".
  static void FrendoInit(Callback callback) {}
  static void SignInFrendo(Callback callback);
  static std::string GetFrendoLoginResult();
  static bool FrendoIsLoggedIn() { return false; }
  static std::string FrendoLoginData();
  static std::string FrendoPlayerData();

  // Partner-SDK hooks: nothing in this host.
  static void zelLogin() {}
  static void zelReportRoleData(const std::string& roleId, const std::string& roleName, const std::string& roleLevel,
                                const std::string& zoneId, const std::string& zoneName) {}
  static void zelExit() {}
  static void OpenURL(const std::string& url) {}
  static void SdkReportRoleData(const std::string& roleData) {}
  static void SdkEnterServer(const std::string& roleData) {}
  static void SdkCreateRole(const std::string& roleData) {}
  static void SdkLogout() {}
  static void SdkExit() {}
  // Logs "c# sdklogin()" and then "c# sdklogin 2 failed.".
  static void SdkLogin();

  static void reset();
};
