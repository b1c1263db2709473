// The standard Android world of the Java stand-in: the engine's player class
// with the running activity, the activity's package manager, application and
// package info, the meta-data bundle and the application's BuildConfig.
#include <memory>

#include "engine/Application.h"
#include "platform/JavaBridge.h"
#include "platform/MetaData.h"

namespace java::android {

namespace {

using BundleData = std::map<std::string, Value>;

// Builds the Java objects that the rest of the host talks to: an activity held in a static field
// of the player class, its package manager, and the info objects and bundles that this hands out.
// The methods are closures over shared data and take their answers from engine::Application and
// MetaData when called. install puts the activity and classes in place and must run before code
// that looks them up. BuildConfig is made on demand, by a resolver.
template <class T>
Method bundleGetter(std::shared_ptr<const BundleData> data, const char* method, T missing, const char* javaType) {
  // The closure shares ownership of the map, so the values live as long as some getter of the
  // bundle does. The two names are kept as bare pointers and must outlive it, as the string
  // literals passed by newBundle do.
  return [data, method, missing, javaType](const Args& args) -> Value {
    expectArgs(args, 1, method);
    auto it = data->find(as<std::string>(args[0]));
    // A missing key is no error: getInt gives 0 and getString gives null. A key that holds another
    // type is one, so getInt on the string "5" throws a cast error.
    if (it == data->end()) return Value(missing);
    // Strings may hold null, as Bundle.getString does for a missing key.
    if constexpr (std::is_same_v<T, Value>) {
      // getString uses Value as its T because a std::string could not express the null default;
      // the type to test for is therefore named here outright.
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
    // The emptiness test runs before the move, so values is still intact when it is read. With
    // flags 0, or with no entries, the field is set to null and callers have to expect that.
    info->setField("metaData", (flags & GET_META_DATA) && !values.empty() ? Value(newBundle(std::move(values))) : Value{});
    return info;
  });
  pm->setMethod("getPackageInfo", [](const Args& args) -> Value {
    expectArgs(args, 2, "getPackageInfo");
    const std::string name = as<std::string>(args[0]);
    // The flags are converted but not used: they do not change the reply.
    as<int32_t>(args[1]);
    if (name != engine::Application::identifier())
      throw Exception("android.content.pm.PackageManager$NameNotFoundException", name);
    Ref info = newObject("android.content.pm.PackageInfo");
    info->setField("packageName", name);
    // Read at the time of the call, so each info object carries the version the application
    // reports at that moment.
    info->setField("versionCode", static_cast<int32_t>(engine::Application::versionCode()));
    info->setField("versionName", engine::Application::version());
    return info;
  });
  return pm;
}

// Worked out on each use, so the name follows a change of identifier.
std::string buildConfigClass() { return engine::Application::identifier() + ".BuildConfig"; }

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
    // Java's size() is an int, so the unsigned count is converted to the matching value type.
    return static_cast<int32_t>(data->size());
  });
  bundle->setMethod("keySet", [data](const Args& args) -> Value {
    expectArgs(args, 0, "keySet");
    StringArray keys;
    // The map is ordered, so the keys come out sorted and not in the order they were added.
    for (const auto& [k, v] : *data) keys.push_back(k);
    return keys;
  });
  return bundle;
}

Ref newActivity() {
  Ref activity = newObject(kMainActivityClass);
  // Made once and captured, so repeated getPackageManager calls on one activity return the same
  // object.
  Ref packageManager = newPackageManager();
  activity->setMethod("getPackageManager", [packageManager](const Args& args) -> Value {
    expectArgs(args, 0, "getPackageManager");
    return packageManager;
  });
  return activity;
}

Ref currentActivity() { return as<Ref>(Bridge::defineClass(kPlayerClass)->peekField("currentActivity")); }

// AndroidCalls and AndroidHelp read this field again for each operation, so a replacement takes
// effect from their next call.
void setCurrentActivity(Ref activity) { Bridge::defineClass(kPlayerClass)->setField("currentActivity", activity); }

void setBuildConfigField(const std::string& name, Value value) {
  // The class is picked by the current identifier, so set the identifier first; a field set
  // earlier belongs to the class of the old name.
  Bridge::findClass(buildConfigClass())->setField(name, std::move(value));
}

void install() {
  setCurrentActivity(newActivity());
  Bridge::defineClass(kMainActivityClass);
  Bridge::defineClass(kPackageManagerClass)->setField("GET_META_DATA", GET_META_DATA);
  // BuildConfig is named after the identifier, which the runner may set after install.
  Bridge::addClassResolver([](const std::string& name) -> Ref {
    // An empty Ref says that this resolver does not know the name. The comparison is made at
    // lookup time, and so are the reads of version and identifier below.
    if (name != buildConfigClass()) return {};
    auto cls = std::make_shared<Object>(name, true);
    cls->setField("APPLICATION_ID", engine::Application::identifier());
    cls->setField("VERSION_NAME", engine::Application::version());
    cls->setField("VERSION_CODE", static_cast<int32_t>(engine::Application::versionCode()));
    cls->setField("BUILD_TYPE", std::string("release"));
    cls->setField("DEBUG", false);
    return Ref(cls);
  });
}

}  // namespace java::android
