// FrendoManager: the state of the social sign-in, whose operations are inert
// in this host. SDKManager keeps the scripts' login callback here and reads
// the login result and player data from it.
#pragma once

#include <functional>
#include <string>

class FrendoManager {
 public:
  static inline std::function<void()> initBack;
  static inline std::function<void()> loginBack;
  static inline std::string PlayerData;
  static inline std::string loginResult;
  static inline std::string access_token;
  static inline int errorTime = 0;

  static void reset() {
    initBack = nullptr;
    loginBack = nullptr;
    PlayerData.clear();
    loginResult.clear();
    access_token.clear();
    errorTime = 0;
  }
};
