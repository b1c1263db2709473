// Java stand-in core: values, objects, the class registry and the call record.
#include "engine/JavaBridge.h"

#include <mutex>
#include <optional>

#include "engine/JavaConfig.h"
#include "engine/StateReset.h"

namespace java {

// The base class is initialized before the members, so what() is built from javaClass before the
// move empties it. Without a detail, what() is the class name alone, with no colon.
Exception::Exception(std::string javaClass, const std::string& detail)
    : std::runtime_error(detail.empty() ? javaClass : javaClass + ": " + detail),
      javaClass_(std::move(javaClass)),
      detail_(detail) {}

namespace {

// One instance serves the whole process. recordMutex guards only calls; classes, resolvers and
// installed have no lock and belong to the main thread.
struct BridgeState {
  std::map<std::string, Ref> classes;
  std::vector<Bridge::ClassResolver> resolvers;
  std::mutex recordMutex;  // the record may be read by a test thread while the host calls
  std::vector<CallRecord> calls;
  bool installed = false;
};

// Gives the state without installing anything, so the record functions and reset() can use it
// without setting off an install.
BridgeState& rawState() {
  static BridgeState s;
  return s;
}

// The standard world is installed on first use, so host code never sees an empty Java side.
BridgeState& state() {
  auto& s = rawState();
  if (!s.installed) {
    // Set before install() runs, so that a nested call of state() returns at once instead of
    // starting the install again.
    s.installed = true;
    android::install();
  }
  return s;
}

}  // namespace

const char* typeName(const Value& value) {
  // The case numbers are the positions of the alternatives in ValueBase; reordering that variant
  // means changing them here too.
  switch (value.index()) {
    case 0: return "null";
    case 1: return "java.lang.Boolean";
    case 2: return "java.lang.Integer";
    case 3: return "java.lang.Long";
    case 4: return "java.lang.Float";
    case 5: return "java.lang.Double";
    case 6: return "java.lang.String";
    case 7: return "java.lang.String[]";
    default: {
      // The pointer returned for an object points into its className_, so it is valid only while
      // that object lives.
      const Ref& ref = std::get<Ref>(value);
      return ref ? ref->className().c_str() : "null";
    }
  }
}

// Booleans are handled before the numeric fallback, which would print them as 1 and 0.
// Floating-point values go through std::to_string and get six decimals: 0.5 gives "0.500000". An
// object gives its class name, not its content.
std::string describe(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "null";
        else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, StringArray>) {
          std::string out = "[";
          for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
          return out + "]";
        } else if constexpr (std::is_same_v<T, Ref>) return v ? v->className() : "null";
        else return std::to_string(v);
      },
      static_cast<const ValueBase&>(value));
}

void throwCast(const Value& value, const char* wanted) {
  throw Exception("java.lang.ClassCastException", std::string(typeName(value)) + " cannot be cast to " + wanted);
}

void expectArgs(const Args& args, size_t count, const std::string& method) {
  if (args.size() != count) {
    throw Exception("java.lang.IllegalArgumentException", method + " takes " + std::to_string(count) +
                                                              " argument(s), got " + std::to_string(args.size()));
  }
}

// ---- Ref ----

Value Ref::callArgs(const std::string& method, const Args& args) const {
  // Checked before the object is reached, so a call on a null handle leaves no entry in the
  // record.
  if (!object_) throw Exception("java.lang.NullPointerException", "call of " + method + "() on a null object");
  return object_->call(method, args);
}

Value Ref::getField(const std::string& field) const {
  if (!object_) throw Exception("java.lang.NullPointerException", "read of field " + field + " on a null object");
  return object_->get(field);
}

// ---- Object ----

Object::Object(std::string className, bool isClass) : className_(std::move(className)), isClass_(isClass) {}

void Object::setMethod(const std::string& name, Method method) { methods_[name] = std::move(method); }

void Object::setThrowing(const std::string& name, const Exception& error) {
  // The lambda holds its own copy of the error, so the caller's may go away. Every call throws
  // anew, after Object::call has recorded it.
  methods_[name] = [error](const Args&) -> Value { throw error; };
}

void Object::setField(const std::string& name, Value value) { fields_[name] = std::move(value); }
void Object::removeMethod(const std::string& name) { methods_.erase(name); }
void Object::removeField(const std::string& name) { fields_.erase(name); }

// Skips the configuration as well as the record; an unset field and one set to null look the same
// here.
Value Object::peekField(const std::string& name) const {
  auto it = fields_.find(name);
  return it == fields_.end() ? Value{} : it->second;
}

Value Object::call(const std::string& name, const Args& args) {
  // Recorded before the lookup, so calls that end in an exception show up too. Arguments are
  // turned into text now, and later changes to an object cannot alter the entry.
  CallRecord record{className_, name, isClass_, false, {}};
  for (const auto& a : args) record.args.push_back(describe(a));
  Bridge::record(std::move(record));
  auto it = methods_.find(name);
  if (it == methods_.end()) {
    // Reached only when the object has no such method, so setMethod wins over a configured answer
    // and removeMethod lets it through again.
    if (auto answer = JavaConfig::answerFor(className_, isClass_, name)) return *answer;
    throw Exception("java.lang.NoSuchMethodError", className_ + "." + name);
  }
  // Copy: an answer may replace itself while it runs.
  Method method = it->second;
  return method(args);
}

Value Object::get(const std::string& name) {
  Bridge::record(CallRecord{className_, name, isClass_, true, {}});
  auto it = fields_.find(name);
  if (it == fields_.end()) {
    if (auto answer = JavaConfig::answerFor(className_, isClass_, name)) return *answer;
    throw Exception("java.lang.NoSuchFieldError", className_ + "." + name);
  }
  return it->second;
}

Ref newObject(const std::string& className) { return Ref(std::make_shared<Object>(className, false)); }

std::string CallRecord::text() const {
  std::string out = target + (isStatic ? "." : "#") + member;
  if (isField) return out;
  out += "(";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i];
  return out + ")";
}

// ---- Bridge ----

Ref Bridge::findClass(const std::string& name) {
  // The registry comes first, then the resolvers in the order they were added. The first non-null
  // result is stored, so later lookups return the same object; a failed lookup is not remembered
  // and asks the resolvers again.
  auto& s = state();
  if (auto it = s.classes.find(name); it != s.classes.end()) return it->second;
  for (const auto& resolver : s.resolvers) {
    if (Ref cls = resolver(name)) {
      s.classes[name] = cls;
      return cls;
    }
  }
  throw Exception("java.lang.ClassNotFoundException", name);
}

Ref Bridge::defineClass(const std::string& name) {
  auto& s = state();
  // operator[] inserts a null Ref for a new name, which the next line fills. A class that exists
  // keeps its methods and fields.
  auto& slot = s.classes[name];
  if (!slot) slot = Ref(std::make_shared<Object>(name, true));
  return slot;
}

// Handles already given out keep the object alive; the next findClass asks the resolvers again.
void Bridge::removeClass(const std::string& name) { state().classes.erase(name); }

void Bridge::addClassResolver(ClassResolver resolver) { state().resolvers.push_back(std::move(resolver)); }

void Bridge::record(CallRecord call) {
  auto& s = rawState();
  std::lock_guard lock(s.recordMutex);
  s.calls.push_back(std::move(call));
}

// Returns a copy made under the lock, so callers can walk it while new calls are recorded.
std::vector<CallRecord> Bridge::calls() {
  auto& s = rawState();
  std::lock_guard lock(s.recordMutex);
  return s.calls;
}

std::vector<std::string> Bridge::callTexts() {
  std::vector<std::string> out;
  for (const auto& c : calls()) out.push_back(c.text());
  return out;
}

void Bridge::clearCalls() {
  auto& s = rawState();
  std::lock_guard lock(s.recordMutex);
  s.calls.clear();
}

void Bridge::reset() {
  auto& s = rawState();
  s.classes.clear();
  s.resolvers.clear();
  {
    std::lock_guard lock(s.recordMutex);
    s.calls.clear();
  }
  // Marks the world as installed first, so that state() used during install() does not install a
  // second time. The JavaConfig values are left as they are.
  s.installed = true;
  android::install();
}

const engine::StateReset bridgeReset(&Bridge::reset);

}  // namespace java
