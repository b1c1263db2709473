// AndroidHelp: the activity helper calls.
#include "platform/AndroidHelp.h"

#include <cmath>
#include <limits>

#include "engine/Application.h"
#include "core/HostLog.h"
#include "engine/JavaBridge.h"

namespace {

// Wraps a few fixed methods of the running activity, each behind a platform test and with the
// activity read again for each call. The string results of the dialog, vibration and alias calls
// are dropped. The memory figure alone is used, and truncated brings it from float to int.
bool onAndroid() { return engine::Application::platform() == engine::Platform::Android; }

java::Ref activity() { return java::Bridge::findClass(java::android::kPlayerClass).get<java::Ref>("currentActivity"); }

// Java's (int) of a float, without C++'s undefined cases.
int truncated(float value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // As a float the int maximum rounds up to 2147483648, the first value that does not fit, so
  // equality has to be caught too.
  if (value >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

void AndroidHelp::MyShowDialog(const std::string& tips, const std::string& content) {
  if (onAndroid()) activity().call<std::string>("ShowDialog", tips, content);
}

void AndroidHelp::MySetVibrator() {
  if (onAndroid()) activity().call<std::string>("SetVibrator");
}

void AndroidHelp::DownLoadApk(const std::string& path) {
  if (!onAndroid()) return;
  HostLog::LogOnScreen("DownLoadApk");
  HostLog::LogOnScreen("开始已下载：" + path);
  activity().call<std::string>("ShowDownDialog", "tips", "The installation package has been updated, please update it",
                               path, "Brambles.apk");
}

void AndroidHelp::SetAlias(const std::string& alias) {
  if (onAndroid()) activity().call<std::string>("SetAlias", alias);
}

int AndroidHelp::GetUseMemory() {
  if (!onAndroid()) return 0;
  // The class lookup, the activity read and the call all sit inside the try, so a java::Exception
  // from any of them gives -1, distinct from the 0 returned off Android.
  try {
    java::Ref mainActivity = java::Bridge::findClass(java::android::kMainActivityClass);
    return truncated(mainActivity.call<float>("GetMemory", activity()));
  } catch (const java::Exception& e) {
    HostLog::LogError(std::string(java::android::kMainActivityClass) + " GetMemory: " + e.message());
    return -1;
  }
}
