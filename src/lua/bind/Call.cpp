// Boundary helpers: the traceback handler, SafeCall and the failure text of
// converted C++ exceptions.
#include "lua/bind/Call.h"

#include "engine/Log.h"

namespace lua {

namespace {

char tracebackKey;

// The text of any error value: strings as they are, __tostring when there is one.
const char* messageOf(lua_State* L, int index) {
  if (const char* s = lua_tostring(L, index)) return s;
  if (luaL_callmeta(L, index, "__tostring") && lua_isstring(L, -1)) return lua_tostring(L, -1);
  return lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, index));
}

int traceback(lua_State* L) {
  const char* msg = messageOf(L, 1);
  luaL_traceback(L, L, msg, 1);
  return 1;
}

}  // namespace

void PushTraceback(lua_State* L) {
  lua_pushlightuserdata(L, &tracebackKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isfunction(L, -1)) return;
  lua_pop(L, 1);
  lua_pushcfunction(L, traceback);
  lua_pushlightuserdata(L, &tracebackKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

bool SafeCall(lua_State* L, int nargs, int nresults) {
  const int fnIndex = lua_gettop(L) - nargs;
  PushTraceback(L);
  lua_insert(L, fnIndex);
  const int status = lua_pcall(L, nargs, nresults, fnIndex);
  if (status != 0) {
    const char* text = lua_tostring(L, -1);
    engine::Log::error(text ? text : "(error without a message)");
    lua_settop(L, fnIndex - 1);
    return false;
  }
  lua_remove(L, fnIndex);
  return true;
}

namespace detail {

bool CallFailed(lua_State* L, int handler) {
  const char* text = lua_tostring(L, -1);
  engine::Log::error(text ? text : "(error without a message)");
  lua_settop(L, handler - 1);
  return false;
}

}  // namespace detail

std::string ErrorWithTraceback(lua_State* L, lua_State* co) {
  std::string msg = messageOf(co, -1);
  luaL_traceback(L, co, msg.c_str(), 0);
  std::string text = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_settop(co, 0);
  return text;
}

namespace detail {

void PushFailure(lua_State* L, const char* where, const std::string& what, int argIndex, int level) {
  luaL_where(L, level);
  if (argIndex > 0) lua_pushfstring(L, "bad argument #%d to '%s' (%s)", argIndex, where, what.c_str());
  else lua_pushfstring(L, "%s: %s", where, what.c_str());
  lua_concat(L, 2);
}

}  // namespace detail

}  // namespace lua
