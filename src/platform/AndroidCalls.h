// AndroidCalls: Calls into the Android application's Java side and the device's
// addresses. Scripts see them on `Util`.
#pragma once

#include <string>
#include <vector>

namespace java {
struct Value;
using Args = std::vector<Value>;
}  // namespace java

class AndroidCalls {
 public:
  // Off Android these do nothing and return "" or 0. Java exceptions
  // (java::Exception) reach the caller. Without an argument list an empty
  // one is passed and the log says "________0" / "CallAndroidStatic1:".
  static void CallAndroid(const std::string& methodName);
  static void CallAndroid(const std::string& methodName, const java::Args& args);
  static std::string CallAndroidBack(const std::string& methodName);
  static std::string CallAndroidBack(const std::string& methodName, const java::Args& args);
  static void CallAndroidStatic(const std::string& className, const std::string& methodName);
  static void CallAndroidStatic(const std::string& className, const std::string& methodName, const java::Args& args);
  static std::string CallAndroidStaticBack(const std::string& className, const std::string& methodName);
  static std::string CallAndroidStaticBack(const std::string& className, const std::string& methodName,
                                           const java::Args& args);
  // Checks the permission and requests it (request code 1) unless granted.
  static void CallPermission(const std::string& permission);
  static int GetVersionCode();
  // Every platform: the last IPv4 address of the interfaces, "" when none.
  static std::string GetUserIp();
  // Every platform: the first IPv4 address of the name, "" when none or on a resolution error.
  static std::string GetHostAddresses(const std::string& hostname);
  static std::string GetiOSDeviceToken();  // always ""
  static void SetAlias(const std::string& alias);
};
