// Util: calls into the Android Java side, and the device's addresses.
#include "engine/Application.h"
#include "lua/Util.h"
#include "platform/AndroidHelp.h"
#include "platform/JavaBridge.h"
#include "platform/NetInterfaces.h"

namespace {

// Passes script requests to the Java side and answers questions about the device and network
// addresses. The CallAndroid family varies in target (running activity or a named class), in
// whether arguments are given and in whether the result is read back as text; every variant tests
// onAndroid first and then goes through callActivity or callStatic. On other platforms the
// Java-backed members do nothing or return an empty string or 0, so scripts can call them
// anywhere. GetUserIp and GetHostAddresses have no such test and work through the platform layer.
bool onAndroid() { return engine::Application::platform() == engine::Platform::Android; }

// The running activity, read the one way it always is: the player's static field.
java::Ref currentActivity() {
  return java::Bridge::findClass(java::android::kPlayerClass).get<java::Ref>("currentActivity");
}

// A null `args` marks the overload without arguments: it selects the log suffix and sends an empty
// list. The suffix tells which overload ran, not how many arguments there were, so an empty Args
// passed by address still logs "________1". The platform test is left to the callers.
java::Value callActivity(const std::string& methodName, const java::Args* args) {
  Util::Log(methodName + (args ? "________1" : "________0"));
  return currentActivity().callArgs(methodName, args ? *args : java::Args{});
}

java::Value callStatic(const std::string& className, const std::string& methodName, const java::Args* args) {
  Util::Log((args ? "CallAndroidStatic2:" : "CallAndroidStatic1:") + className + "_" + methodName);
  return java::Bridge::findClass(className).callArgs(methodName, args ? *args : java::Args{});
}

}  // namespace

void Util::CallAndroid(const std::string& methodName) {
  if (onAndroid()) callActivity(methodName, nullptr);
}

void Util::CallAndroid(const std::string& methodName, const java::Args& args) {
  if (onAndroid()) callActivity(methodName, &args);
}

// The conditional evaluates the Java call only on Android, so elsewhere there is no class lookup
// and no log line either.
std::string Util::CallAndroidBack(const std::string& methodName) {
  return onAndroid() ? java::as<std::string>(callActivity(methodName, nullptr)) : std::string();
}

std::string Util::CallAndroidBack(const std::string& methodName, const java::Args& args) {
  return onAndroid() ? java::as<std::string>(callActivity(methodName, &args)) : std::string();
}

void Util::CallAndroidStatic(const std::string& className, const std::string& methodName) {
  if (onAndroid()) callStatic(className, methodName, nullptr);
}

void Util::CallAndroidStatic(const std::string& className, const std::string& methodName, const java::Args& args) {
  if (onAndroid()) callStatic(className, methodName, &args);
}

std::string Util::CallAndroidStaticBack(const std::string& className, const std::string& methodName) {
  return onAndroid() ? java::as<std::string>(callStatic(className, methodName, nullptr)) : std::string();
}

std::string Util::CallAndroidStaticBack(const std::string& className, const std::string& methodName,
                                        const java::Args& args) {
  return onAndroid() ? java::as<std::string>(callStatic(className, methodName, &args)) : std::string();
}

void Util::CallPermission(const std::string& permission) {
  if (!onAndroid()) return;
  Log("CallPermission:" + permission);
  // Held in a local because it is used twice: as the context of the check and as the activity that
  // makes the request.
  java::Ref activity = currentActivity();
  Log("ActivityCompat:");
  const int32_t result = java::Bridge::findClass(java::android::kContextCompatClass)
                             .call<int32_t>("checkSelfPermission", activity, permission);
  Log("CallPermission:" + std::to_string(result));
  // A permission already held ends here, so the request is made only when it is needed.
  if (result == java::android::PERMISSION_GRANTED) return;
  Log("ActivityCompat:");
  // The request takes an array, so the single name is wrapped in one; the last argument is the
  // caller's request code. The user's answer does not come back through this function, so a caller
  // cannot assume the permission is held on return.
  java::Bridge::findClass(java::android::kActivityCompatClass)
      .call<void>("requestPermissions", activity, java::StringArray{permission}, 1);
}

int Util::GetVersionCode() {
  if (!onAndroid()) return 0;
  java::Ref packageManager = currentActivity().call<java::Ref>("getPackageManager");
  // The lookup uses the application's own identifier, and flags of 0 ask for no optional details.
  java::Ref info = packageManager.call<java::Ref>("getPackageInfo", engine::Application::identifier(), 0);
  const int32_t code = info.get<int32_t>("versionCode");
  Log("versionCode:" + std::to_string(code));
  return code;
}

std::string Util::GetUserIp() { return platform::lastIpv4Address(platform::interfaceAddresses()); }

std::string Util::GetHostAddresses(const std::string& hostname) {
  const platform::Resolution resolved = platform::resolveHost(hostname);
  // A failed lookup returns the same empty text as a host without an IPv4 address; only the error
  // log tells the two apart.
  if (!resolved.ok) {
    LogError(resolved.error + ":" + hostname);
    return "";
  }
  std::string first;
  for (const auto& a : resolved.addresses) {
    Log("GetHostAddresses:" + a.address + "__" + platform::addressFamilyName(a.family));
    // Keeps the first IPv4 address but lets the loop run on, so that each address is logged. A
    // result of one IPv6 entry followed by two IPv4 entries returns the second entry.
    if (first.empty() && a.family == platform::AddressFamily::InterNetwork) first = a.address;
  }
  return first;
}

std::string Util::GetiOSDeviceToken() { return ""; }

void Util::SetAlias(const std::string& alias) {
  if (!onAndroid()) return;
  LogOnScreen("alias.." + alias);
  AndroidHelp::SetAlias(alias);
}
