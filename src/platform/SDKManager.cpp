// The SDK manager.
#include "platform/SDKManager.h"

#include "engine/Application.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "core/PlatformConfig.h"
#include "platform/Analytics.h"
#include "platform/FrendoManager.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"

namespace {
// Gives scripts static entry points to analytics, the Java-side sign-in and the social login.
// Analytics calls are passed on only on mobile platforms. Sign-in takes two steps: SignInQuorra
// stores a callback and asks the activity to start, and OnGoogleLoginBack later hands the reply to
// that callback. The social calls read and write FrendoManager's static state, and only on one
// channel.
java::Ref activity() { return java::Bridge::findClass(java::android::kPlayerClass).get<java::Ref>("currentActivity"); }

// There is a single slot: a new sign-in replaces one still waiting, whose callback is then never
// called.
SDKManager::SignInCallback& pendingSignIn() {
  static SDKManager::SignInCallback callback;
  return callback;
}
}  // namespace

void SDKManager::InitSDK() { AnalyticsLog::record("sdk", "InitSDK"); }

void SDKManager::Metrona_start(const std::string& appId, const std::string& channel, const std::string& gameVersion,
                               bool requestPermission) {
  if (engine::Application::isMobile()) Metrona::start(appId, channel, gameVersion, requestPermission);
}

void SDKManager::Metrona_setUser(const std::string& userId, int userType, int userSex, int userAge,
                                 const std::string& userName) {
  if (engine::Application::isMobile()) Metrona::setUser(userId, userType, userSex, 18, userName);
}

void SDKManager::Metrona_setLevel(int level) {
  if (engine::Application::isMobile()) Metrona::setLevel(level);
}

void SDKManager::Metrona_setServer(const std::string& server) {
  if (engine::Application::isMobile()) Metrona::setServer(server);
}

void SDKManager::SetPendingSignIn(SignInCallback callback) { pendingSignIn() = std::move(callback); }

bool SDKManager::HasPendingSignIn() { return static_cast<bool>(pendingSignIn()); }

void SDKManager::OnGoogleLoginBack(const std::string& msg) {
  // An empty reply leaves the callback pending, so a later reply with text can still answer it.
  if (!pendingSignIn() || msg.empty()) return;
  // Cleared before the call: the callback may start a new sign-in.
  SignInCallback callback = std::move(pendingSignIn());
  // A moved-from std::function is in an unspecified state. This assignment is what makes the slot
  // reliably empty and HasPendingSignIn false.
  pendingSignIn() = nullptr;
  callback(1, msg);
}

void SDKManager::QuorraInit(Callback callback) {
  if (!engine::Application::isMobile()) return;
  // Other mobile platforms skip the Java call and go straight to the callback.
  if (engine::Application::platform() == engine::Platform::Android) {
    try {
      activity().call<void>("loginInit");
    } catch (const java::Exception&) {
      HostLog::LogOnScreen("newLogin  初始化配置错误!");
      return;
    }
  }
  // Released once called.
  if (callback) std::move(callback)();
}

void SDKManager::SignInQuorra(SignInCallback callback) {
  if (!engine::Application::isMobile()) return;
  // Stored before the Java call, so a reply that arrives while signIn is still running finds it.
  // If the call throws, the callback stays pending until it is replaced, answered or reset.
  pendingSignIn() = std::move(callback);
  if (engine::Application::platform() == engine::Platform::Android)
    activity().call<void>("signIn");
}

namespace {
// The social sign-in belongs to the desktop-store channel on the phones.
bool frendoChannel() {
  return engine::Application::isMobile() && AppConst::socketType == ToInt(PlatformConfig::desktop_store);
}
}  // namespace

void SDKManager::SignInFrendo(Callback callback) {
  // On other channels the callback is dropped without being called.
  if (frendoChannel()) FrendoManager::loginBack = std::move(callback);
}
std::string SDKManager::GetFrendoLoginResult() { return frendoChannel() ? FrendoManager::loginResult : std::string(); }
std::string SDKManager::FrendoLoginData() { return frendoChannel() ? FrendoManager::loginResult : std::string(); }
std::string SDKManager::FrendoPlayerData() { return frendoChannel() ? FrendoManager::PlayerData : std::string(); }

void SDKManager::SdkLogin() {
  HostLog::Log("c# sdklogin()");
  HostLog::Log("c# sdklogin 2 failed.");
}

// A pending sign-in callback is discarded, not called with an error, so a reply that comes after
// the reset is ignored.
void SDKManager::reset() {
  pendingSignIn() = nullptr;
  FrendoManager::reset();
}

const engine::StateReset signInReset(&SDKManager::reset);
