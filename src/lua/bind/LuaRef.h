// Lua function and table references, and the values host code hands to
// scripts and gets back. Lua-free on purpose: host classes (managers,
// components) keep callbacks as LuaRef members without seeing the Lua API.
//
// Lifetime: a LuaRef pins its Lua value in the state's registry. release()
// frees it at once (main thread); a reference that is merely dropped is
// queued and freed by the per-frame driver at the end of the frame, so a
// LuaRef may be destroyed anywhere, even on another thread, without touching
// the state. Once the state is closed every LuaRef reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "engine/Object.h"

namespace lua {

class State;
struct RefSlot;
struct Value;
using Values = std::vector<Value>;

class LuaRef {
 public:
  LuaRef() = default;

  // Refers to a value of a live state (false once released or closed).
  bool valid() const;
  explicit operator bool() const { return valid(); }
  bool isFunction() const;
  bool isTable() const;

  // Calls the referenced function with the arguments under the traceback
  // handler. A script error is logged with its traceback and yields nullopt,
  // as do an empty reference, a closed state and a call off the main thread.
  std::optional<Values> call(const Values& args) const;
  std::optional<Values> call() const;  // no default argument: Value is not complete here
  // call(number, text) with the results dropped, straight from the host's
  // values (no argument list): the road of every server message. False when
  // nothing ran or the script failed (logged as call does).
  bool callWith(int64_t number, std::string_view text) const;
  // A method call on a script object: table[name](table, args...). Nothing
  // is called (nullopt) when this is no table or the field is no function.
  std::optional<Values> callMethod(const std::string& name, const Values& args) const;

  // Frees the registry slot now, for this reference and every copy of it.
  // Off the main thread it only drops this copy (the last copy queues the slot).
  void release();

  // The state it belongs to; null once closed or empty. Main thread.
  State* state() const;
  // The registry slot (LUA_NOREF when empty); for the binding layer.
  int ref() const;

  // Same slot (copies of one reference).
  bool operator==(const LuaRef& other) const { return slot_ == other.slot_; }
  // Both refer to the one Lua value (a function handed over twice by a script
  // arrives as two references to it). False when either is empty. Main thread.
  bool refersToSameValue(const LuaRef& other) const;

 private:
  friend class State;
  // The state to call into: null when empty, closed, no function, or off
  // the main thread (that one logged).
  State* callableState() const;
  explicit LuaRef(std::shared_ptr<RefSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<RefSlot> slot_;
};

// A shared value of a registered non-scene class (a DataBuffer, a record).
struct Boxed {
  std::shared_ptr<void> ptr;
  std::type_index type = typeid(void);

  template <class T>
  static Boxed of(std::shared_ptr<T> p) {
    return {std::static_pointer_cast<void>(std::move(p)), typeid(T)};
  }
};

// One value crossing the boundary. Arrays reach scripts as tables 1..n; one
// with holes (nil slots) also carries its length in the field `n`. Tables
// and functions coming back from scripts are references.
struct Value {
  using Array = std::vector<Value>;
  using Object = engine::Handle<engine::Object>;
  std::variant<std::monostate, bool, int64_t, double, std::string, Object, LuaRef, Boxed, Array> v;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v(b) {}
  Value(int i) : v(int64_t(i)) {}
  Value(int64_t i) : v(i) {}
  Value(float d) : v(double(d)) {}
  Value(double d) : v(d) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(const engine::Object* o) : v(Object(o)) {}
  Value(Object o) : v(std::move(o)) {}
  Value(LuaRef r) : v(std::move(r)) {}
  Value(Boxed b) : v(std::move(b)) {}
  Value(Array a) : v(std::move(a)) {}

  bool isNil() const { return std::holds_alternative<std::monostate>(v); }
  template <class T> bool is() const { return std::holds_alternative<T>(v); }
  template <class T> const T* get() const { return std::get_if<T>(&v); }
  // Numbers either way; nullopt for anything else.
  std::optional<double> number() const;
  // The text of a string value; nullopt for anything else.
  std::optional<std::string> text() const;
};

}  // namespace lua
