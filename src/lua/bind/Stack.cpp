// The out-of-line conversions: type errors, text of any value, references,
// Values, and the fields of the value classes.
#include "lua/bind/Stack.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lua/bind/Class.h"
#include "lua/bind/State.h"

namespace lua {

namespace {

// Names the value as a script author would see it, for TypeError. A live handle gives the class of
// the object itself, since typeid on the dereferenced pointer yields its dynamic type, and a
// destroyed one is told apart from other userdata. The null test has to come before that
// dereference.
const char* typeNameAt(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNONE) return "no value";
  if (lua_type(L, index) == LUA_TUSERDATA) {
    bool isHandle = false;
    engine::Object* o = ToObject(L, index, &isHandle);
    if (isHandle && !o) return "destroyed object";
    if (isHandle) return ClassName(L, typeid(*o));
  }
  return luaL_typename(L, index);
}

}  // namespace

// Throws a C++ exception and leaves the Lua stack as it was. A nil passed for a Vector3 reads
// "Vector3 expected, got nil"; an argument left out reads "got no value".
void TypeError(lua_State* L, int index, const char* expected) {
  throw ArgError(index, std::string(expected) + " expected, got " + typeNameAt(L, index));
}

std::string ToText(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: return "";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      lua_pushvalue(L, index);  // converting a copy leaves the argument a number
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      std::string out(s, n);
      lua_pop(L, 1);
      return out;
    }
    default: break;
  }
  // A successful call leaves one result on the stack, which is popped after copying. A result that
  // is neither string nor number gives empty text.
  if (luaL_callmeta(L, index, "__tostring")) {
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return out;
  }
  lua_pushfstring(L, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
  std::string out = lua_tostring(L, -1);
  lua_pop(L, 1);
  return out;
}

// Nil, an absent argument and a lua_State without a State all give an empty reference, which
// PushRef turns back into nil.
LuaRef ToRef(lua_State* L, int index) {
  State* s = State::from(L);
  if (!s || lua_isnoneornil(L, index)) return {};
  return s->makeRef(index, L);
}

void PushRef(lua_State* L, const LuaRef& ref) {
  // A reference number has meaning only in the registry of its own State; looked up in another it
  // could fetch an unrelated value, so a foreign reference pushes nil.
  if (ref.valid() && ref.state() == State::from(L)) lua_rawgeti(L, LUA_REGISTRYINDEX, ref.ref());
  else lua_pushnil(L);
}

Value ToValue(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
    case LUA_TLIGHTUSERDATA: return {};  // cjson.null reads as nil
    case LUA_TBOOLEAN: return Value(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: {
      const double d = lua_tonumber(L, index);
      // Whole numbers below 2^53 in magnitude become int64_t: 3.0 is stored as 3, while 2.5 stays
      // a double. NaN fails the first test and infinity the second, so neither reaches the integer
      // cast.
      if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return Value(static_cast<int64_t>(d));
      return Value(d);
    }
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return Value(std::string(s, n));
    }
    case LUA_TUSERDATA: {
      bool isHandle = false;
      engine::Object* o = ToObject(L, index, &isHandle);
      // Decided by isHandle and not by the pointer, so a destroyed object becomes a null object
      // value instead of falling through to the boxed and reference cases.
      if (isHandle) return Value(o);
      if (const Boxed* b = ToBoxed(L, index)) return Value(*b);
      return Value(ToRef(L, index));
    }
    // Tables, functions and threads are held by reference, so a later PushValue in the same State
    // gives back the same Lua object.
    default: return Value(ToRef(L, index));
  }
}

void PushValue(lua_State* L, const Value& value) {
  // Every alternative leaves one Lua value. The last branch takes whatever the earlier ones did
  // not name, so a new alternative in Value needs its own branch before it.
  std::visit(
      [L](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
        else if constexpr (std::is_same_v<X, bool>) lua_pushboolean(L, x);
        else if constexpr (std::is_same_v<X, int64_t> || std::is_same_v<X, double>) lua_pushnumber(L, static_cast<lua_Number>(x));
        else if constexpr (std::is_same_v<X, std::string>) lua_pushlstring(L, x.data(), x.size());
        else if constexpr (std::is_same_v<X, Value::Object>) PushObject(L, x.get());
        else if constexpr (std::is_same_v<X, LuaRef>) PushRef(L, x);
        else if constexpr (std::is_same_v<X, Boxed>) PushBoxed(L, x);
        else Type<std::vector<Value>>::push(L, x);
      },
      value.v);
}

float NumberField(lua_State* L, int index, const char* name, float fallback, const char* what) {
  lua_getfield(L, index, name);
  const int t = lua_type(L, -1);
  const float v = t == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : fallback;
  // Popped before the throw so that the stack is balanced on both paths; the type was saved in t
  // beforehand. A numeric string such as "1" is refused here, unlike in a plain number argument.
  lua_pop(L, 1);
  if (t != LUA_TNUMBER && t != LUA_TNIL) throw ArgError(index, std::string(what) + "." + name + " must be a number");
  return v;
}

double WidenFloat(float f) {
  // Whole and non-finite floats convert to double exactly and skip the round trip through text.
  if (!std::isfinite(f) || f == std::trunc(f)) return f;
  char text[32];
  // to_chars writes no terminator, so one byte is held back for the zero that strtod needs.
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, f);
  if (ec != std::errc()) return f;
  *end = 0;
  return std::strtod(text, nullptr);
}

// Expects the target table on top of the stack; the pushed number moves it to -2, and setfield
// pops the number again.
void SetNumberField(lua_State* L, const char* name, float value) {
  lua_pushnumber(L, WidenFloat(value));
  lua_setfield(L, -2, name);
}

engine::Bounds CheckBounds(lua_State* L, int i) {
  // Any table passes, whatever its metatable.
  if (!lua_istable(L, i)) TypeError(L, i, "Bounds");
  engine::Bounds b;
  const char* parts[] = {"center", "extents"};
  engine::Vector3* into[] = {&b.center, &b.extents};
  for (int k = 0; k < 2; ++k) {
    lua_getfield(L, i, parts[k]);
    // An absolute index stays right while the Vector3 check pushes fields of its own.
    const int at = lua_gettop(L);
    if (lua_istable(L, at)) {
      try {
        *into[k] = Type<engine::Vector3>::check(L, at);
      } catch (const ArgError&) {
        // The inner error carries the stack slot of this temporary, which means nothing to the
        // caller, so it is replaced by one that names argument i and the part, as in
        // "Bounds.center must be a Vector3".
        lua_pop(L, 1);
        throw ArgError(i, std::string("Bounds.") + parts[k] + " must be a Vector3");
      }
    } else if (!lua_isnil(L, at)) {
      lua_pop(L, 1);
      throw ArgError(i, std::string("Bounds.") + parts[k] + " must be a Vector3");
    }
    lua_pop(L, 1);
  }
  return b;
}

void PushBounds(lua_State* L, const engine::Bounds& b) {
  lua_createtable(L, 0, 2);
  Type<engine::Vector3>::push(L, b.center);
  lua_setfield(L, -2, "center");
  Type<engine::Vector3>::push(L, b.extents);
  lua_setfield(L, -2, "extents");
  PushWithMetatable(L, "Bounds");
}

// Works on the table already on top and leaves it there. When no metatable is registered under the
// name, the table stays a plain one.
void PushWithMetatable(lua_State* L, const char* metatable) {
  luaL_getmetatable(L, metatable);
  if (lua_istable(L, -1)) lua_setmetatable(L, -2);
  else lua_pop(L, 1);
}

}  // namespace lua
