// The standard Android world of the Java stand-in: the engine's player class
// with the running activity (package manager, dialogs, vibration, installer
// download, alias, killProcess), application and package info, the
// meta-data bundle, the application's BuildConfig, the support library's
// permission calls and the main activity's memory query.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/HostMessages.h"
#include "engine/JavaBridge.h"
#include "engine/JavaConfig.h"
#include "engine/JavaTranslate.h"
#include "engine/JavaServices.h"
#include "engine/MetaData.h"

namespace java::android {

namespace {

using BundleData = std::map<std::string, Value>;

template <class T>
Method bundleGetter(std::shared_ptr<const BundleData> data, const char* method, T missing, const char* javaType) {
  return [data, method, missing, javaType](const Args& args) -> Value {
    expectArgs(args, 1, method);
    auto it = data->find(as<std::string>(args[0]));
    if (it == data->end()) return Value(missing);
    // Strings may hold null, as Bundle.getString does for a missing key.
    if constexpr (std::is_same_v<T, Value>) {
      if (!std::holds_alternative<std::string>(it->second)) throwCast(it->second, javaType);
    } else {
      if (!std::holds_alternative<T>(it->second)) throwCast(it->second, javaType);
    }
    return it->second;
  };
}

Ref newPackageManager() {
  Ref pm = newObject("android.app.ApplicationPackageManager");
  pm->setMethod("getApplicationInfo", [](const Args& args) -> Value {
    expectArgs(args, 2, "getApplicationInfo");
    const std::string name = as<std::string>(args[0]);
    const int32_t flags = as<int32_t>(args[1]);
    if (name != engine::Application::identifier())
      throw Exception("android.content.pm.PackageManager$NameNotFoundException", name);
    Ref info = newObject("android.content.pm.ApplicationInfo");
    info->setField("packageName", name);
    // As on a device: metaData is only filled with GET_META_DATA, and is null
    // when the package declares none. The bundle is a snapshot.
    auto values = MetaData::values();
    info->setField("metaData", (flags & GET_META_DATA) && !values.empty() ? Value(newBundle(std::move(values))) : Value{});
    return info;
  });
  pm->setMethod("getPackageInfo", [](const Args& args) -> Value {
    expectArgs(args, 2, "getPackageInfo");
    const std::string name = as<std::string>(args[0]);
    as<int32_t>(args[1]);
    if (name != engine::Application::identifier())
      throw Exception("android.content.pm.PackageManager$NameNotFoundException", name);
    Ref info = newObject("android.content.pm.PackageInfo");
    info->setField("packageName", name);
    info->setField("versionCode", static_cast<int32_t>(engine::Application::versionCode()));
    info->setField("versionName", engine::Application::version());
    return info;
  });
  return pm;
}

std::string buildConfigClass() { return engine::Application::identifier() + ".BuildConfig"; }

// Permission answers changed by requestPermissions; the rest come from the configuration.
std::map<std::string, int32_t>& permissionState() {
  static std::map<std::string, int32_t> state;
  return state;
}

int32_t permissionAnswer(const std::string& permission) {
  if (auto it = permissionState().find(permission); it != permissionState().end()) return it->second;
  if (auto v = JavaConfig::find("permission." + permission)) return as<int32_t>(*v);
  if (auto v = JavaConfig::find("permission.default")) return as<int32_t>(*v);
  return 0;
}

// Numbers of any Java type as a float (the configuration may hold an int).
float asFloat(const Value& v) {
  if (auto* f = std::get_if<float>(&v)) return *f;
  if (auto* d = std::get_if<double>(&v)) return static_cast<float>(*d);
  if (auto* i = std::get_if<int32_t>(&v)) return static_cast<float>(*i);
  if (auto* l = std::get_if<int64_t>(&v)) return static_cast<float>(*l);
  throwCast(v, "float");
}

// Resident size of this process in MB.
float residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return static_cast<float>(static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0));
}

// An activity method whose string result the host ignores.
Method ignoredString(const char* name, size_t argCount) {
  return [name, argCount](const Args& args) -> Value {
    expectArgs(args, argCount, name);
    for (const auto& a : args) as<std::string>(a);
    return std::string();
  };
}

void installPermissions() {
  Ref contextCompat = Bridge::defineClass(kContextCompatClass);
  contextCompat->setMethod("checkSelfPermission", [](const Args& args) -> Value {
    expectArgs(args, 2, "checkSelfPermission");
    if (!as<Ref>(args[0])) throw Exception("java.lang.NullPointerException", "context is null");
    return permissionAnswer(as<std::string>(args[1]));
  });
  Ref activityCompat = Bridge::defineClass(kActivityCompatClass);
  activityCompat->setMethod("requestPermissions", [](const Args& args) -> Value {
    expectArgs(args, 3, "requestPermissions");
    if (!as<Ref>(args[0])) throw Exception("java.lang.NullPointerException", "activity is null");
    const StringArray permissions = as<StringArray>(args[1]);
    as<int32_t>(args[2]);
    auto grant = JavaConfig::find("permission.grantOnRequest");
    if (!grant || as<bool>(*grant))
      for (const auto& p : permissions) permissionState()[p] = 0;
    return Value{};
  });
}

void installMemory() {
  Bridge::defineClass(kMainActivityClass)->setMethod("GetMemory", [](const Args& args) -> Value {
    expectArgs(args, 1, "GetMemory");
    if (!as<Ref>(args[0])) throw Exception("java.lang.NullPointerException", "activity is null");
    if (auto error = JavaConfig::find("memory.error")) throw Exception("java.lang.RuntimeException", describe(*error));
    if (auto memory = JavaConfig::find("memory")) return asFloat(*memory);
    return residentMegabytes();
  });
}

}  // namespace

Ref newBundle(std::map<std::string, Value> values) {
  auto data = std::make_shared<const BundleData>(std::move(values));
  Ref bundle = newObject("android.os.Bundle");
  bundle->setMethod("getString", bundleGetter<Value>(data, "getString", Value{}, "java.lang.String"));
  bundle->setMethod("getInt", bundleGetter<int32_t>(data, "getInt", 0, "java.lang.Integer"));
  bundle->setMethod("getBoolean", bundleGetter<bool>(data, "getBoolean", false, "java.lang.Boolean"));
  bundle->setMethod("getFloat", bundleGetter<float>(data, "getFloat", 0.0f, "java.lang.Float"));
  bundle->setMethod("containsKey", [data](const Args& args) -> Value {
    expectArgs(args, 1, "containsKey");
    return data->count(as<std::string>(args[0])) != 0;
  });
  bundle->setMethod("size", [data](const Args& args) -> Value {
    expectArgs(args, 0, "size");
    return static_cast<int32_t>(data->size());
  });
  bundle->setMethod("keySet", [data](const Args& args) -> Value {
    expectArgs(args, 0, "keySet");
    StringArray keys;
    for (const auto& [k, v] : *data) keys.push_back(k);
    return keys;
  });
  return bundle;
}

Ref newActivity() {
  Ref activity = newObject(kMainActivityClass);
  Ref packageManager = newPackageManager();
  activity->setMethod("getPackageManager", [packageManager](const Args& args) -> Value {
    expectArgs(args, 0, "getPackageManager");
    return packageManager;
  });
  activity->setMethod("ShowDialog", ignoredString("ShowDialog", 2));
  activity->setMethod("SetVibrator", ignoredString("SetVibrator", 0));
  activity->setMethod("ShowDownDialog", ignoredString("ShowDownDialog", 4));
  activity->setMethod("SetAlias", ignoredString("SetAlias", 1));
  installTranslate(activity);
  installGameServices(activity);
  installRewardedAds(activity);
  // The process ends the orderly way: the frame loop stops after this frame.
  activity->setMethod("killProcess", [](const Args& args) -> Value {
    expectArgs(args, 0, "killProcess");
    auto code = JavaConfig::find("killProcess.exitCode");
    const int exitCode = code ? as<int32_t>(*code) : 1;
    engine::Log::info("killProcess: exit code " + std::to_string(exitCode));
    engine::Application::Quit(exitCode);
    return Value{};
  });
  return activity;
}

Ref currentActivity() { return as<Ref>(Bridge::defineClass(kPlayerClass)->peekField("currentActivity")); }

void setCurrentActivity(Ref activity) { Bridge::defineClass(kPlayerClass)->setField("currentActivity", activity); }

void setBuildConfigField(const std::string& name, Value value) {
  Bridge::findClass(buildConfigClass())->setField(name, std::move(value));
}

void install() {
  permissionState().clear();
  clearHostMessages();
  // Messages from Java reach the host through the frame loop.
  attachHostMessages();
  setCurrentActivity(newActivity());
  installMemory();
  installPermissions();
  Bridge::defineClass(kPackageManagerClass)->setField("GET_META_DATA", GET_META_DATA);
  // System.exit(status) ends the run the orderly way, with that status.
  Bridge::defineClass("java.lang.System")->setMethod("exit", [](const Args& args) -> Value {
    expectArgs(args, 1, "exit");
    engine::Application::Quit(as<int32_t>(args[0]));
    return Value{};
  });
  // BuildConfig is named after the identifier, which the runner may set after install.
  Bridge::addClassResolver([](const std::string& name) -> Ref {
    if (name != buildConfigClass()) return {};
    auto cls = std::make_shared<Object>(name, true);
    cls->setField("APPLICATION_ID", engine::Application::identifier());
    cls->setField("VERSION_NAME", engine::Application::version());
    cls->setField("VERSION_CODE", static_cast<int32_t>(engine::Application::versionCode()));
    cls->setField("BUILD_TYPE", std::string("release"));
    cls->setField("DEBUG", false);
    return Ref(cls);
  });
  // Classes the configuration names exist, answering from it.
  Bridge::addClassResolver([](const std::string& name) -> Ref {
    if (!JavaConfig::namesClass(name)) return {};
    return Ref(std::make_shared<Object>(name, true));
  });
}

}  // namespace java::android
