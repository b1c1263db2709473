// The Java side's game-services sign-in. "loginInit" builds the sign-in
// client; "signIn" opens the account picker, and when the player is done the
// result goes to the host as "GoogleLoginBack" with one JSON text:
//
//   {"status": "success", "playerId": ..., "account": ..., "displayName": ..., "idToken": ...}
//   {"status": "cancel", "code": 12501}                   the player closed the picker
//   {"status": "error", "code": N, "message": ...}        sign-in failed (or no loginInit)
#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/HostMessages.h"
#include "engine/JavaConfig.h"
#include "engine/JavaServices.h"

namespace java::android {

namespace {

// The status codes of the sign-in API.
constexpr int32_t kSignInCancelled = 12501;
constexpr int32_t kSignInFailed = 12500;
constexpr int32_t kDeveloperError = 10;

std::string text(const std::string& key, const std::string& fallback) {
  return JavaConfig::textOr("signIn." + key, fallback);
}

double number(const std::string& key, double fallback) { return JavaConfig::numberOr("signIn." + key, fallback); }

std::string errorReply(int32_t code, const std::string& message) {
  return nlohmann::json{{"status", "error"}, {"code", code}, {"message", message}}.dump();
}

// What the player's account picker ends with.
std::string signInReply() {
  const std::string result = text("result", "success");
  if (result == "cancel") return nlohmann::json{{"status", "cancel"}, {"code", kSignInCancelled}}.dump();
  if (result == "error")
    return errorReply(static_cast<int32_t>(number("errorCode", kSignInFailed)), text("message", "sign-in failed"));
  return nlohmann::json{{"status", "success"},
                        {"playerId", text("playerId", "g-0001")},
                        {"account", text("account", "player@velmor.test")},
                        {"displayName", text("displayName", "Player")},
                        {"idToken", text("idToken", "id-token-0001")}}
      .dump();
}

struct SignInClient {
  bool built = false;
};

}  // namespace

void installGameServices(Ref activity) {
  auto client = std::make_shared<SignInClient>();
  activity->setMethod("loginInit", [client](const Args& args) -> Value {
    expectArgs(args, 0, "loginInit");
    if (auto error = JavaConfig::find("signIn.initError")) throw Exception("java.lang.IllegalStateException", describe(*error));
    client->built = true;
    return Value{};
  });
  activity->setMethod("signIn", [client](const Args& args) -> Value {
    expectArgs(args, 0, "signIn");
    if (auto error = JavaConfig::find("signIn.throw")) throw Exception("java.lang.IllegalStateException", describe(*error));
    // "none": the picker stays open, nothing comes back.
    if (text("result", "success") == "none") return Value{};
    const std::string reply =
        client->built ? signInReply() : errorReply(kDeveloperError, "signIn before loginInit");
    const int replies = std::clamp(static_cast<int>(number("replies", 1)), 0, 16);
    PostToJava(number("delay", 0), [reply, replies] {
      for (int i = 0; i < replies; ++i) SendToHost("GoogleLoginBack", reply);
    });
    return Value{};
  });
}

}  // namespace java::android
