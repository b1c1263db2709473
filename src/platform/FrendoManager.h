// FrendoManager: the state of the social sign-in, whose operations are inert
// in this host. SDKManager keeps the scripts' login callback here and reads
// the login result and player data from it; the social SDK's handlers
// (initialisation complete, game visibility) only log. Scripts see it
// through FrendoManager_lua.cpp.
#pragma once

#include <functional>
#include <string>

class FrendoManager {
 public:
  using Callback = std::function<void()>;

  static inline Callback initBack;
  static inline Callback loginBack;
  static inline std::string PlayerData;   // scripts may write it
  static inline std::string loginResult;  // scripts may write it
  static inline std::string access_token;
  static inline int errorTime = 0;

  // Script operations; none of them reaches a social network here.
  static std::string GetLoginResult() { return {}; }
  static void CallFrendoPlayerData() {}
  static void ShareLink(const std::string& contentURL, const std::string& contentTitle,
                        const std::string& contentDescription, const std::string& photoURL, Callback callback) {}
  static void FeedShare(const std::string& toId, const std::string& link, const std::string& linkName,
                        const std::string& linkCaption, const std::string& linkDescription, const std::string& picture,
                        const std::string& mediaSource, Callback callback) {}
  static void GetAppLink(Callback callback) {}
  static bool IsLoggedIn() { return false; }

  // The SDK's initialisation is complete: on-screen log "Success - OnInitComplete",
  // then initBack once (released).
  static void OnInitComplete();
  // The SDK hides or shows the game: on-screen log "Success - Check log for details".
  static void OnGameVisibility(bool isGameShown);

  static void reset() {
    initBack = nullptr;
    loginBack = nullptr;
    PlayerData.clear();
    loginResult.clear();
    access_token.clear();
    errorTime = 0;
  }
};
