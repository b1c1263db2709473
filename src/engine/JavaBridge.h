// In-process stand-in for the Java side of the Android application.
//
// Host code reaches Java the way it would through JNI: look a class up,
// read static fields, call static or instance methods, and get values or
// object handles back. Here every Java object is an in-process `Object`
// whose methods and fields are answers configured from C++ (the standard
// Android world is installed by android::install, and tests or `velmor run`
// reconfigure it). Every call and field read is recorded, so tests can see
// exactly what the host asked of Java. Java exceptions surface as
// java::Exception; an answer may throw one on purpose.
//
// Main thread only, as JNI calls from the host are.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace java {

// A Java exception: what() is "<java class>: <detail>" like a Java stack-trace head.
class Exception : public std::runtime_error {
 public:
  explicit Exception(std::string javaClass, const std::string& detail = {});
  const std::string& javaClass() const { return javaClass_; }
  // What Java's getMessage() gives: the detail alone ("" when there is none).
  const std::string& message() const { return detail_; }

 private:
  std::string javaClass_;
  std::string detail_;
};

class Object;
struct Value;
using Args = std::vector<Value>;

// A handle to a Java object or to the static side of a class; may be null.
// Calling through a null handle throws java.lang.NullPointerException.
class Ref {
 public:
  Ref() = default;
  Ref(std::shared_ptr<Object> object) : object_(std::move(object)) {}

  explicit operator bool() const { return object_ != nullptr; }
  Object* operator->() const { return object_.get(); }
  Object* get() const { return object_.get(); }
  bool operator==(const Ref& other) const { return object_ == other.object_; }

  Value callArgs(const std::string& method, const Args& args) const;
  Value getField(const std::string& field) const;

  // Typed forms: `R` is the Java result type (void, bool, int32_t, int64_t,
  // float, double, std::string, StringArray, Ref, Value). A result of another
  // type throws java.lang.ClassCastException.
  template <class R = Value, class... A>
  R call(const std::string& method, A&&... args) const;
  template <class R = Value>
  R get(const std::string& field) const;

 private:
  std::shared_ptr<Object> object_;
};

using StringArray = std::vector<std::string>;

// A Java value. monostate is Java null.
using ValueBase = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, StringArray, Ref>;
struct Value : ValueBase {
  using ValueBase::ValueBase;
  Value() = default;
  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
};

// Text of a value as calls are recorded: strings as they are, null as "null".
std::string describe(const Value& value);
const char* typeName(const Value& value);

[[noreturn]] void throwCast(const Value& value, const char* wanted);

// Strict Java conversion: null gives "" for strings and a null Ref; a value
// of another type throws java.lang.ClassCastException.
template <class T>
T as(const Value& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Ref> || std::is_same_v<T, StringArray>) {
    if (value.isNull()) return T{};
    if (auto* v = std::get_if<T>(&value)) return *v;
    throwCast(value, std::is_same_v<T, std::string> ? "java.lang.String" : std::is_same_v<T, Ref> ? "java.lang.Object" : "java.lang.String[]");
  } else {
    if (auto* v = std::get_if<T>(&value)) return *v;
    throwCast(value, std::is_same_v<T, bool> ? "boolean" : std::is_same_v<T, int32_t> ? "int"
                   : std::is_same_v<T, int64_t> ? "long" : std::is_same_v<T, float> ? "float" : "double");
  }
}

// C++ argument -> Java value (string literals stay strings, not booleans).
template <class T>
Value arg(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Value>) return v;
  else if constexpr (std::is_convertible_v<const D&, std::string_view>) return Value(std::string(std::string_view(v)));
  else if constexpr (std::is_same_v<D, bool>) return Value(v);
  else if constexpr (std::is_integral_v<D> && sizeof(D) <= 4) return Value(static_cast<int32_t>(v));
  else if constexpr (std::is_integral_v<D>) return Value(static_cast<int64_t>(v));
  else return Value(std::forward<T>(v));
}

using Method = std::function<Value(const Args& args)>;

// One Java object, or the static side of one class (isClass).
class Object {
 public:
  Object(std::string className, bool isClass);
  virtual ~Object() = default;

  const std::string& className() const { return className_; }
  bool isClass() const { return isClass_; }

  // Answers. A method that is not set is answered from the configuration
  // (JavaConfig.h) when it names one, else throws java.lang.NoSuchMethodError;
  // a field likewise, else java.lang.NoSuchFieldError.
  void setMethod(const std::string& name, Method method);
  void setThrowing(const std::string& name, const Exception& error);
  void setField(const std::string& name, Value value);
  void removeMethod(const std::string& name);
  void removeField(const std::string& name);
  bool hasMethod(const std::string& name) const { return methods_.count(name) != 0; }
  // The configured field value without recording a read (null when unset).
  Value peekField(const std::string& name) const;

  // Recorded, then answered.
  Value call(const std::string& name, const Args& args);
  Value get(const std::string& name);

 private:
  std::string className_;
  bool isClass_;
  std::map<std::string, Method> methods_;
  std::map<std::string, Value> fields_;
};

Ref newObject(const std::string& className);

// Throws java.lang.IllegalArgumentException unless args has exactly `count` entries.
void expectArgs(const Args& args, size_t count, const std::string& method);

struct CallRecord {
  std::string target;  // class name (of the class or of the instance)
  std::string member;
  bool isStatic = false;
  bool isField = false;
  std::vector<std::string> args;
  // "Class.staticMethod(a, b)", "Class#instanceMethod()", "Class.STATIC_FIELD", "Class#field".
  std::string text() const;
};

// The class registry and the call record.
class Bridge {
 public:
  // The static side of a class; throws java.lang.ClassNotFoundException.
  static Ref findClass(const std::string& name);
  // Creates the class when it does not exist yet.
  static Ref defineClass(const std::string& name);
  static void removeClass(const std::string& name);
  // Asked for a class the registry does not hold (null: not found).
  using ClassResolver = std::function<Ref(const std::string& name)>;
  static void addClassResolver(ClassResolver resolver);

  static void record(CallRecord call);
  static std::vector<CallRecord> calls();
  static std::vector<std::string> callTexts();
  static void clearCalls();

  // Empties the registry and the record, then installs the standard Android world.
  static void reset();
};

// The standard Android world (what a device would answer).
namespace android {

// The engine's Java player class; its static `currentActivity` is the running activity.
inline constexpr const char* kPlayerClass = "com.velmor.engine.VelmorPlayer";
// The application's main activity class.
inline constexpr const char* kMainActivityClass = "com.korvix.bramble2.MainActivity";
inline constexpr const char* kPackageManagerClass = "android.content.pm.PackageManager";
inline constexpr const char* kContextCompatClass = "android.support.v4.content.ContextCompat";
inline constexpr const char* kActivityCompatClass = "android.support.v4.app.ActivityCompat";
inline constexpr int32_t PERMISSION_GRANTED = 0;
inline constexpr int32_t PERMISSION_DENIED = -1;
inline constexpr int32_t GET_META_DATA = 0x80;

// Installs the player class, the activity, its package manager (application
// info with the meta-data bundle from MetaData, package info with the
// version code from engine::Application), PackageManager.GET_META_DATA,
// the <identifier>.BuildConfig class, ContextCompat.checkSelfPermission,
// ActivityCompat.requestPermissions and MainActivity.GetMemory, with the
// answers JavaConfig.h describes. The activity answers ShowDialog(title,
// content), SetVibrator(), ShowDownDialog(4 texts) and SetAlias(alias)
// with "", and killProcess() by quitting the application (exit code 1 unless
// configured). Empties the Java-to-host message queue and hooks its
// delivery into the frame loop (HostMessages.h). Called by Bridge::reset.
void install();

// The activity the player class holds now; null when there is none.
Ref currentActivity();
// Null makes the activity absent (currentActivity reads null).
void setCurrentActivity(Ref activity);
Ref newActivity();

// A android.os.Bundle over the given values: getString/getInt/getBoolean/
// getFloat/containsKey/size/keySet with Bundle semantics (a missing key gives
// null, 0, false, 0.0), except that a value of another type throws
// java.lang.ClassCastException.
Ref newBundle(std::map<std::string, Value> values);

// Adds or replaces a static field of <identifier>.BuildConfig.
void setBuildConfigField(const std::string& name, Value value);

}  // namespace android

// ---- template members of Ref ----

template <class R, class... A>
R Ref::call(const std::string& method, A&&... args) const {
  Value result = callArgs(method, Args{arg(std::forward<A>(args))...});
  if constexpr (std::is_void_v<R>) return;
  else return as<R>(result);
}

template <class R>
R Ref::get(const std::string& field) const {
  return as<R>(getField(field));
}

}  // namespace java
