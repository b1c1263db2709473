// AndroidCalls: calls into the Android Java side, and the device's addresses.
#include "platform/AndroidCalls.h"

#include "engine/Application.h"
#include "core/HostLog.h"
#include "platform/AndroidHelp.h"
#include "engine/JavaBridge.h"
#include "platform/NetInterfaces.h"

namespace {

// Forwards named calls to the running activity or to a Java class, and looks up version,
// permission and network details. The public call methods test the platform first, then share
// callActivity or callStatic, which log the call before making it; the Back forms convert the
// result to a string. The activity is read afresh for each operation, so none is kept between
// calls. The address lookups do not depend on the platform test.
bool onAndroid() { return engine::Application::platform() == engine::Platform::Android; }

// The running activity, read the one way it always is: the player's static field.
java::Ref currentActivity() {
  return java::Bridge::findClass(java::android::kPlayerClass).get<java::Ref>("currentActivity");
}

java::Value callActivity(const std::string& methodName, const java::Args* args) {
  // A null args means no list was given, which differs from an empty list: for a method Foo the
  // first logs "Foo________0" and the second "Foo________1", though both pass zero arguments.
  // Logging first leaves a trace of a call that throws.
  HostLog::Log(methodName + (args ? "________1" : "________0"));
  return currentActivity().callArgs(methodName, args ? *args : java::Args{});
}

java::Value callStatic(const std::string& className, const std::string& methodName, const java::Args* args) {
  HostLog::Log((args ? "CallAndroidStatic2:" : "CallAndroidStatic1:") + className + "_" + methodName);
  return java::Bridge::findClass(className).callArgs(methodName, args ? *args : java::Args{});
}

}  // namespace

void AndroidCalls::CallAndroid(const std::string& methodName) {
  if (onAndroid()) callActivity(methodName, nullptr);
}

void AndroidCalls::CallAndroid(const std::string& methodName, const java::Args& args) {
  if (onAndroid()) callActivity(methodName, &args);
}

std::string AndroidCalls::CallAndroidBack(const std::string& methodName) {
  return onAndroid() ? java::as<std::string>(callActivity(methodName, nullptr)) : std::string();
}

std::string AndroidCalls::CallAndroidBack(const std::string& methodName, const java::Args& args) {
  return onAndroid() ? java::as<std::string>(callActivity(methodName, &args)) : std::string();
}

void AndroidCalls::CallAndroidStatic(const std::string& className, const std::string& methodName) {
  if (onAndroid()) callStatic(className, methodName, nullptr);
}

void AndroidCalls::CallAndroidStatic(const std::string& className, const std::string& methodName, const java::Args& args) {
  if (onAndroid()) callStatic(className, methodName, &args);
}

std::string AndroidCalls::CallAndroidStaticBack(const std::string& className, const std::string& methodName) {
  return onAndroid() ? java::as<std::string>(callStatic(className, methodName, nullptr)) : std::string();
}

std::string AndroidCalls::CallAndroidStaticBack(const std::string& className, const std::string& methodName,
                                        const java::Args& args) {
  return onAndroid() ? java::as<std::string>(callStatic(className, methodName, &args)) : std::string();
}

void AndroidCalls::CallPermission(const std::string& permission) {
  if (!onAndroid()) return;
  HostLog::Log("CallPermission:" + permission);
  java::Ref activity = currentActivity();
  HostLog::Log("ActivityCompat:");
  const int32_t result = java::Bridge::findClass(java::android::kContextCompatClass)
                             .call<int32_t>("checkSelfPermission", activity, permission);
  HostLog::Log("CallPermission:" + std::to_string(result));
  // Android's granted value is 0, so a log line "CallPermission:0" means that no request follows.
  if (result == java::android::PERMISSION_GRANTED) return;
  HostLog::Log("ActivityCompat:");
  // Android answers this request later, through the activity, so the method returns before the
  // user has decided. A caller has to check again to learn the outcome.
  java::Bridge::findClass(java::android::kActivityCompatClass)
      .call<void>("requestPermissions", activity, java::StringArray{permission}, 1);
}

int AndroidCalls::GetVersionCode() {
  if (!onAndroid()) return 0;
  java::Ref packageManager = currentActivity().call<java::Ref>("getPackageManager");
  // Asks for this application's own package. The flags value 0 requests no optional parts, and
  // versionCode is filled in without any.
  java::Ref info = packageManager.call<java::Ref>("getPackageInfo", engine::Application::identifier(), 0);
  const int32_t code = info.get<int32_t>("versionCode");
  HostLog::Log("versionCode:" + std::to_string(code));
  return code;
}

std::string AndroidCalls::GetUserIp() { return platform::lastIpv4Address(platform::interfaceAddresses()); }

std::string AndroidCalls::GetHostAddresses(const std::string& hostname) {
  const platform::Resolution resolved = platform::resolveHost(hostname);
  if (!resolved.ok) {
    HostLog::LogError(resolved.error + ":" + hostname);
    return "";
  }
  std::string first;
  for (const auto& a : resolved.addresses) {
    HostLog::Log("GetHostAddresses:" + a.address + "__" + platform::addressFamilyName(a.family));
    // The loop goes on after a match so that every address gets logged. With one IPv6 entry
    // followed by two IPv4 entries, the result is the first of the two IPv4 ones.
    if (first.empty() && a.family == platform::AddressFamily::InterNetwork) first = a.address;
  }
  return first;
}

std::string AndroidCalls::GetiOSDeviceToken() { return ""; }

void AndroidCalls::SetAlias(const std::string& alias) {
  // Tested here, ahead of the log line, so that off Android no alias is logged.
  if (!onAndroid()) return;
  HostLog::LogOnScreen("alias.." + alias);
  AndroidHelp::SetAlias(alias);
}
