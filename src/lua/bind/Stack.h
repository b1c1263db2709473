// Conversions between C++ values and the Lua stack: one Type<T> per kind.
//
//   T    check(L, i)   reads argument i, or throws ArgError (never a Lua error)
//   int  score(L, i)   2 exact, 1 or 0 convertible, -1 not this type; the
//                      overload with the best total wins
//   int  push(L, v)    pushes the value; returns how many Lua values
//   bool optional      the argument may be left out (reads as empty)
//
// Kinds: booleans, integers (a fraction is truncated), floating point (both
// from numbers, or numeric strings as Lua's own functions take them), enums,
// strings, byte arrays (Lua strings), the value types of ValueTypes.h
// (tables with x/y/z/w, r/g/b/a, x/y/width/height or center/extents;
// Space as "World" or "Self"), scene objects
// (T* and Handle<T>: userdata handles, nil when null or destroyed), shared
// records (std::shared_ptr<T> of a registered class), std::optional (nil),
// arrays (tables; nullable elements leave holes and set the field `n`),
// pairs (two results), LuaRef, Value, the framework's script values, Rest
// (the remaining arguments) and AnyText (any value as text).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "lua/bind/LuaApi.h"

#include "engine/Math.h"
#include "engine/Object.h"
#include "lua/bind/Call.h"
#include "lua/bind/LuaRef.h"

namespace lua {

template <class T>
struct Type;

// ---- helpers shared by the conversions (Stack.cpp, Class.cpp) ----

[[noreturn]] void TypeError(lua_State* L, int index, const char* expected);
inline bool IsNone(lua_State* L, int index) { return lua_type(L, index) <= LUA_TNIL; }

struct ClassInfo;

// The live object behind a handle userdata; null when destroyed. `isHandle`
// tells whether the value was a handle at all; `cls` receives its proxy's class.
engine::Object* ToObject(lua_State* L, int index, bool* isHandle, const ClassInfo** cls = nullptr);
// The class is `type` or declares it among its bases.
bool ClassIs(const ClassInfo* cls, std::type_index type);
// Pushes the one proxy of the object (nil for null or destroyed).
void PushObject(lua_State* L, const engine::Object* object);
// The registered name of a class ("GameObject"), or a readable fallback.
const char* ClassName(lua_State* L, std::type_index type);
// The record behind a shared-record userdata; null when it is not one.
const Boxed* ToBoxed(lua_State* L, int index);
void PushBoxed(lua_State* L, const Boxed& boxed);
// Any value as text (tostring; nil as "").
std::string ToText(lua_State* L, int index);
LuaRef ToRef(lua_State* L, int index);
void PushRef(lua_State* L, const LuaRef& ref);
Value ToValue(lua_State* L, int index);
void PushValue(lua_State* L, const Value& value);

// Reads field `name` of the table at `index` as a number (`fallback` when absent).
float NumberField(lua_State* L, int index, const char* name, float fallback, const char* what);
void SetNumberField(lua_State* L, const char* name, float value);  // widened as below
void PushWithMetatable(lua_State* L, const char* metatable);

template <class T>
concept SceneObject = std::is_base_of_v<engine::Object, T>;

// The object as a T: a static cast when its proxy's class chain says it is
// one (the common case, no RTTI walk), else a checked dynamic cast.
template <SceneObject T>
T* CastObject(engine::Object* o, const ClassInfo* cls) {
  if (!o) return nullptr;
  if (ClassIs(cls, typeid(T))) return static_cast<T*>(o);
  return dynamic_cast<T*>(o);
}

// The remaining arguments from this one on.
template <class T>
struct Rest {
  std::vector<T> items;
};

// Any value as text, for log functions that take "an object".
struct AnyText {
  std::string text;
};

// ---- scalars ----

template <>
struct Type<bool> {
  static constexpr bool optional = false;
  static bool check(lua_State* L, int i) {
    const int t = lua_type(L, i);
    if (t == LUA_TBOOLEAN) return lua_toboolean(L, i) != 0;
    if (t <= LUA_TNIL) return false;
    TypeError(L, i, "boolean");
  }
  static int score(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TBOOLEAN ? 2 : t <= LUA_TNIL ? 0 : -1;
  }
  static int push(lua_State* L, bool b) {
    lua_pushboolean(L, b);
    return 1;
  }
};

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct Type<T> {
  static constexpr bool optional = false;
  static T check(lua_State* L, int i) {
    int isNumber = 0;
    const double t = std::trunc(lua_tonumberx(L, i, &isNumber));  // numeric strings too, as Lua does
    if (!isNumber) TypeError(L, i, "number");
    // The upper bound 2^(bits) or 2^(bits-1) is exact in a double.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = std::is_signed_v<T> ? -lo : static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (!(t >= lo && t < hi)) throw ArgError(i, "number out of range");
    return static_cast<T>(t);
  }
  static int score(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) return -1;
    const double d = lua_tonumber(L, i);
    return d == std::trunc(d) ? 2 : 0;
  }
  static int push(lua_State* L, T v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
  }
};

// A float reaches scripts as the double of its shortest decimal form, so
// 2.35f reads as 2.35 in Lua (not 2.3499999046326).
double WidenFloat(float f);

template <std::floating_point T>
struct Type<T> {
  static constexpr bool optional = false;
  static T check(lua_State* L, int i) {
    int isNumber = 0;
    const double d = lua_tonumberx(L, i, &isNumber);
    if (!isNumber) TypeError(L, i, "number");
    return static_cast<T>(d);
  }
  static int score(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) return -1;
    const double d = lua_tonumber(L, i);
    return d == std::trunc(d) ? 1 : 2;
  }
  static int push(lua_State* L, T v) {
    if constexpr (std::is_same_v<T, float>) lua_pushnumber(L, WidenFloat(v));
    else lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
  }
};

template <class T>
  requires std::is_enum_v<T>
struct Type<T> {
  using U = std::underlying_type_t<T>;
  static constexpr bool optional = false;
  static T check(lua_State* L, int i) { return static_cast<T>(Type<U>::check(L, i)); }
  static int score(lua_State* L, int i) { return Type<U>::score(L, i); }
  static int push(lua_State* L, T v) { return Type<U>::push(L, static_cast<U>(v)); }
};

// ---- text and bytes ----

template <>
struct Type<std::string_view> {
  static constexpr bool optional = false;
  // Valid while the argument stays on the stack (the whole bound call).
  static std::string_view check(lua_State* L, int i) {
    const int t = lua_type(L, i);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) TypeError(L, i, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return {s, n};
  }
  static int score(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TSTRING ? 2 : t == LUA_TNUMBER ? 0 : -1;
  }
  static int push(lua_State* L, std::string_view s) {
    lua_pushlstring(L, s.data(), s.size());
    return 1;
  }
};

template <>
struct Type<std::string> {
  static constexpr bool optional = false;
  static std::string check(lua_State* L, int i) { return std::string(Type<std::string_view>::check(L, i)); }
  static int score(lua_State* L, int i) { return Type<std::string_view>::score(L, i); }
  static int push(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
    return 1;
  }
};

template <>
struct Type<const char*> {
  static int push(lua_State* L, const char* s) {
    if (s) lua_pushstring(L, s);
    else lua_pushnil(L);
    return 1;
  }
};

template <>
struct Type<std::vector<uint8_t>> {
  static constexpr bool optional = false;
  static std::vector<uint8_t> check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) TypeError(L, i, "string (bytes)");
    size_t n = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
    return std::vector<uint8_t>(s, s + n);
  }
  static int score(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING ? 2 : -1; }
  static int push(lua_State* L, const std::vector<uint8_t>& bytes) {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 1;
  }
};

template <>
struct Type<std::span<const uint8_t>> {
  static int push(lua_State* L, std::span<const uint8_t> bytes) {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 1;
  }
};

template <>
struct Type<AnyText> {
  static constexpr bool optional = false;
  static AnyText check(lua_State* L, int i) { return {ToText(L, i)}; }
  static int score(lua_State*, int) { return 1; }
};

// ---- value classes: tables with a metatable of that name ----

// One number field of a value class: its key, its member, and what a missing
// key reads as.
template <class T>
struct NumberMember {
  const char* key;
  float T::*member;
  float fallback;
};

// A value class read from and pushed as a table of number fields. Fields
// names the metatable (`name`) and lists the fields in order (`members`).
template <class T, class Fields>
struct NumberTableType {
  static constexpr bool optional = false;
  static T check(lua_State* L, int i) {
    if (!lua_istable(L, i)) TypeError(L, i, Fields::name);
    T v;
    for (const NumberMember<T>& f : Fields::members) v.*f.member = NumberField(L, i, f.key, f.fallback, Fields::name);
    return v;
  }
  static int score(lua_State* L, int i) { return lua_istable(L, i) ? 1 : -1; }
  static int push(lua_State* L, T v) {
    lua_createtable(L, 0, static_cast<int>(std::size(Fields::members)));
    for (const NumberMember<T>& f : Fields::members) SetNumberField(L, f.key, v.*f.member);
    PushWithMetatable(L, Fields::name);
    return 1;
  }
};

namespace detail {
using engine::Color, engine::Quaternion, engine::Rect, engine::Vector2, engine::Vector3, engine::Vector4;

struct Vector2Fields {
  static constexpr const char* name = "Vector2";
  static constexpr NumberMember<Vector2> members[] = {{"x", &Vector2::x, 0}, {"y", &Vector2::y, 0}};
};
struct Vector3Fields {
  static constexpr const char* name = "Vector3";
  static constexpr NumberMember<Vector3> members[] = {
      {"x", &Vector3::x, 0}, {"y", &Vector3::y, 0}, {"z", &Vector3::z, 0}};
};
struct QuaternionFields {
  static constexpr const char* name = "Quaternion";
  static constexpr NumberMember<Quaternion> members[] = {
      {"x", &Quaternion::x, 0}, {"y", &Quaternion::y, 0}, {"z", &Quaternion::z, 0}, {"w", &Quaternion::w, 1}};
};
struct ColorFields {
  static constexpr const char* name = "Color";
  static constexpr NumberMember<Color> members[] = {
      {"r", &Color::r, 0}, {"g", &Color::g, 0}, {"b", &Color::b, 0}, {"a", &Color::a, 1}};
};
struct Vector4Fields {
  static constexpr const char* name = "Vector4";
  static constexpr NumberMember<Vector4> members[] = {
      {"x", &Vector4::x, 0}, {"y", &Vector4::y, 0}, {"z", &Vector4::z, 0}, {"w", &Vector4::w, 0}};
};
struct RectFields {
  static constexpr const char* name = "Rect";
  static constexpr NumberMember<Rect> members[] = {
      {"x", &Rect::x, 0}, {"y", &Rect::y, 0}, {"width", &Rect::width, 0}, {"height", &Rect::height, 0}};
};
}  // namespace detail

template <>
struct Type<engine::Vector2> : NumberTableType<engine::Vector2, detail::Vector2Fields> {};
template <>
struct Type<engine::Vector3> : NumberTableType<engine::Vector3, detail::Vector3Fields> {};
template <>
struct Type<engine::Quaternion> : NumberTableType<engine::Quaternion, detail::QuaternionFields> {};
template <>
struct Type<engine::Color> : NumberTableType<engine::Color, detail::ColorFields> {};
template <>
struct Type<engine::Vector4> : NumberTableType<engine::Vector4, detail::Vector4Fields> {};
template <>
struct Type<engine::Rect> : NumberTableType<engine::Rect, detail::RectFields> {};

// {center = Vector3, extents = Vector3}; a missing part reads as zero.
engine::Bounds CheckBounds(lua_State* L, int i);
void PushBounds(lua_State* L, const engine::Bounds& b);

template <>
struct Type<engine::Bounds> {
  static constexpr bool optional = false;
  static engine::Bounds check(lua_State* L, int i) { return CheckBounds(L, i); }
  static int score(lua_State* L, int i) { return lua_istable(L, i) ? 1 : -1; }
  static int push(lua_State* L, const engine::Bounds& b) {
    PushBounds(L, b);
    return 1;
  }
};

// Space.World and Space.Self are the strings "World" and "Self", so a
// rotation's space and its angle (a number) never read as each other.
template <>
struct Type<engine::Space> {
  static constexpr bool optional = false;
  static engine::Space check(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TSTRING) {
      const std::string_view s = lua_tostring(L, i);
      if (s == "World") return engine::Space::World;
      if (s == "Self") return engine::Space::Self;
    }
    TypeError(L, i, "Space (Space.World or Space.Self)");
  }
  static int score(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) return -1;
    const std::string_view s = lua_tostring(L, i);
    return s == "World" || s == "Self" ? 2 : -1;
  }
  static int push(lua_State* L, engine::Space s) {
    lua_pushstring(L, s == engine::Space::World ? "World" : "Self");
    return 1;
  }
};

// ---- scene objects ----

template <SceneObject T>
struct Type<T*> {
  static constexpr bool optional = true;
  // nil, and a destroyed object, read as null.
  static T* check(lua_State* L, int i) {
    if (IsNone(L, i)) return nullptr;
    bool isHandle = false;
    const ClassInfo* cls = nullptr;
    engine::Object* o = ToObject(L, i, &isHandle, &cls);
    if (!isHandle) TypeError(L, i, ClassName(L, typeid(T)));
    if (!o) return nullptr;
    T* t = CastObject<T>(o, cls);
    if (!t) TypeError(L, i, ClassName(L, typeid(T)));
    return t;
  }
  static int score(lua_State* L, int i) {
    if (IsNone(L, i)) return 1;
    bool isHandle = false;
    const ClassInfo* cls = nullptr;
    engine::Object* o = ToObject(L, i, &isHandle, &cls);
    if (!isHandle) return -1;
    return !o || CastObject<T>(o, cls) ? 2 : -1;
  }
  static int push(lua_State* L, const T* object) {
    PushObject(L, object);
    return 1;
  }
};

template <SceneObject T>
struct Type<engine::Handle<T>> {
  static constexpr bool optional = true;
  static engine::Handle<T> check(lua_State* L, int i) { return engine::Handle<T>(Type<T*>::check(L, i)); }
  static int score(lua_State* L, int i) { return Type<T*>::score(L, i); }
  static int push(lua_State* L, const engine::Handle<T>& h) {
    PushObject(L, h.get());
    return 1;
  }
};

// `self` of an instance member: a live object, else a clear error.
template <SceneObject T>
T& CheckSelf(lua_State* L, int i) {
  bool isHandle = false;
  const ClassInfo* cls = nullptr;
  engine::Object* o = ToObject(L, i, &isHandle, &cls);
  if (!isHandle) TypeError(L, i, ClassName(L, typeid(T)));
  if (!o) throw std::runtime_error(std::string("attempt to use a destroyed object (") + ClassName(L, typeid(T)) + ")");
  T* t = CastObject<T>(o, cls);
  if (!t) TypeError(L, i, ClassName(L, typeid(T)));
  return *t;
}

// ---- shared records of registered classes ----

template <class T>
  requires(!SceneObject<T>)
struct Type<std::shared_ptr<T>> {
  static constexpr bool optional = true;
  static std::shared_ptr<T> check(lua_State* L, int i) {
    if (IsNone(L, i)) return nullptr;
    const Boxed* b = ToBoxed(L, i);
    if (!b || b->type != typeid(T)) TypeError(L, i, ClassName(L, typeid(T)));
    return std::static_pointer_cast<T>(b->ptr);
  }
  static int score(lua_State* L, int i) {
    if (IsNone(L, i)) return 1;
    const Boxed* b = ToBoxed(L, i);
    return b && b->type == typeid(T) ? 2 : -1;
  }
  static int push(lua_State* L, const std::shared_ptr<T>& p) {
    if (!p) lua_pushnil(L);
    else PushBoxed(L, Boxed::of(std::const_pointer_cast<std::remove_const_t<T>>(p)));
    return 1;
  }
};

template <class T>
  requires(!SceneObject<T>)
T& CheckSelf(lua_State* L, int i) {
  const Boxed* b = ToBoxed(L, i);
  if (!b || b->type != typeid(T) || !b->ptr) TypeError(L, i, ClassName(L, typeid(T)));
  return *static_cast<T*>(b->ptr.get());
}

// ---- wrappers ----

template <class T>
struct Type<std::optional<T>> {
  static constexpr bool optional = true;
  static std::optional<T> check(lua_State* L, int i) {
    if (IsNone(L, i)) return std::nullopt;
    return Type<T>::check(L, i);
  }
  static int score(lua_State* L, int i) { return IsNone(L, i) ? 1 : Type<T>::score(L, i); }
  static int push(lua_State* L, const std::optional<T>& v) {
    if (!v) {
      lua_pushnil(L);
      return 1;
    }
    return Type<T>::push(L, *v);
  }
};

namespace detail {
template <class T> struct Nullable : std::false_type {};
template <class T> struct Nullable<T*> : std::true_type {};
template <class T> struct Nullable<std::optional<T>> : std::true_type {};
template <class T> struct Nullable<engine::Handle<T>> : std::true_type {};
template <class T> struct Nullable<std::shared_ptr<T>> : std::true_type {};
template <> struct Nullable<Value> : std::true_type {};
// Length of an array table: its field `n` when it has one, else its border.
size_t ArrayLength(lua_State* L, int index);
// The longest array a script may hand over.
constexpr size_t kMaxArrayLength = size_t(1) << 24;
}  // namespace detail

template <class T>
  requires(!std::same_as<T, uint8_t>)
struct Type<std::vector<T>> {
  static constexpr bool optional = false;
  static std::vector<T> check(lua_State* L, int i) {
    if (!lua_istable(L, i)) TypeError(L, i, "table (array)");
    const size_t n = detail::ArrayLength(L, i);
    // A script's field `n` is not a size to trust: no array of ours is near
    // this long, and room is made only for the elements the table has.
    if (n > detail::kMaxArrayLength) throw ArgError(i, "array length " + std::to_string(n) + " out of range");
    std::vector<T> out;
    out.reserve(std::min(n, lua_objlen(L, i)));
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, static_cast<int>(k));
      try {
        out.push_back(Type<T>::check(L, lua_gettop(L)));
      } catch (const ArgError& e) {
        lua_pop(L, 1);
        throw ArgError(i, "element " + std::to_string(k) + ": " + e.what());
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static int score(lua_State* L, int i) { return lua_istable(L, i) ? 1 : -1; }
  static int push(lua_State* L, const std::vector<T>& items) {
    lua_createtable(L, static_cast<int>(items.size()), 0);
    const int table = lua_gettop(L);
    bool holes = false;
    int k = 0;
    for (const auto& item : items) {
      Type<T>::push(L, item);
      if constexpr (detail::Nullable<T>::value) holes = holes || lua_isnil(L, -1);
      lua_rawseti(L, table, ++k);
    }
    if (holes) {
      lua_pushnumber(L, static_cast<lua_Number>(items.size()));
      lua_setfield(L, table, "n");
    }
    return 1;
  }
};

template <class A, class B>
struct Type<std::pair<A, B>> {
  static int push(lua_State* L, const std::pair<A, B>& p) {
    Type<std::remove_cvref_t<A>>::push(L, p.first);
    Type<std::remove_cvref_t<B>>::push(L, p.second);
    return 2;
  }
};

template <>
struct Type<LuaRef> {
  static constexpr bool optional = true;
  // nil reads as an empty reference: every callback may be left out.
  static LuaRef check(lua_State* L, int i) {
    const int t = lua_type(L, i);
    if (t <= LUA_TNIL) return {};
    if (t != LUA_TFUNCTION && t != LUA_TTABLE) TypeError(L, i, "function or table");
    return ToRef(L, i);
  }
  static int score(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TFUNCTION || t == LUA_TTABLE ? 2 : t <= LUA_TNIL ? 1 : -1;
  }
  static int push(lua_State* L, const LuaRef& r) {
    PushRef(L, r);
    return 1;
  }
};

template <>
struct Type<Value> {
  static constexpr bool optional = true;
  static Value check(lua_State* L, int i) { return ToValue(L, i); }
  static int score(lua_State*, int) { return 0; }
  static int push(lua_State* L, const Value& v) {
    PushValue(L, v);
    return 1;
  }
};

// The framework's script values (ScriptValue): nil, booleans, numbers, strings.
using PlainValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

template <>
struct Type<PlainValue> {
  static constexpr bool optional = true;
  static PlainValue check(lua_State* L, int i) {
    switch (lua_type(L, i)) {
      case LUA_TNONE:
      case LUA_TNIL: return std::monostate{};
      case LUA_TBOOLEAN: return lua_toboolean(L, i) != 0;
      case LUA_TNUMBER: {
        const double d = lua_tonumber(L, i);
        if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return static_cast<int64_t>(d);
        return d;
      }
      case LUA_TSTRING: return Type<std::string>::check(L, i);
      default: TypeError(L, i, "nil, boolean, number or string");
    }
  }
  static int score(lua_State* L, int i) { return lua_type(L, i) <= LUA_TSTRING ? 1 : -1; }
  static int push(lua_State* L, const PlainValue& v) {
    std::visit(
        [L](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
          else Type<X>::push(L, x);
        },
        v);
    return 1;
  }
};

template <class T>
struct Type<Rest<T>> {
  static constexpr bool optional = true;
  static Rest<T> check(lua_State* L, int i) {
    Rest<T> rest;
    const int top = lua_gettop(L);
    for (int k = i; k <= top; ++k) rest.items.push_back(Type<T>::check(L, k));
    return rest;
  }
  static int score(lua_State* L, int i) {
    int total = 0;
    for (int k = i, top = lua_gettop(L); k <= top; ++k) {
      const int s = Type<T>::score(L, k);
      if (s < 0) return -1;
      total += s;
    }
    return total;
  }
};

// Pushes any convertible value; the number of Lua values pushed.
template <class T>
int Push(lua_State* L, T&& value) {
  using D = std::remove_cvref_t<T>;
  if constexpr (SceneObject<D>) {
    PushObject(L, &value);  // a reference to a scene object pushes its handle
    return 1;
  } else if constexpr (std::is_convertible_v<D, const char*> && !std::is_same_v<D, std::string>) {
    return Type<const char*>::push(L, value);
  } else {
    return Type<D>::push(L, std::forward<T>(value));
  }
}

}  // namespace lua
