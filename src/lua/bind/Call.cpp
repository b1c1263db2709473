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

bool SafeCall(const State::Entry& entry, int nargs, int nresults, std::string* error) {
  lua_State* L = entry.state().L();
  const int fnIndex = lua_gettop(L) - nargs;
  PushTraceback(L);
  lua_insert(L, fnIndex);
  if (!SafeCallAt(entry, fnIndex, nargs, nresults, error)) return false;
  lua_remove(L, fnIndex);
  return true;
}

int RaiseTooDeep(lua_State* L, int limit) {
  return luaL_error(L, "host-to-script calls nested deeper than %d levels: refused", limit);
}

namespace detail {

namespace {

int tooDeep(lua_State* L) { return RaiseTooDeep(L, static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)))); }

}  // namespace

bool CallFailed(lua_State* L, int handler, std::string* error) {
  const char* text = lua_tostring(L, -1);
  engine::Log::error(text ? text : "(error without a message)");
  if (error) {
    // The handler put the traceback after the message.
    std::string message = text ? text : "(error without a message)";
    if (size_t at = message.find("\nstack traceback:"); at != std::string::npos) message.resize(at);
    *error = message.empty() ? "(error without a message)" : message;
  }
  lua_settop(L, handler - 1);
  return false;
}

bool RefuseTooDeep(lua_State* L, int handler, int nargs, int limit, std::string* error) {
  // Raised in place of the function, under the same handler, so the log
  // carries the traceback of the scripts that recursed.
  lua_pushinteger(L, limit);
  lua_pushcclosure(L, tooDeep, 1);
  lua_replace(L, -(nargs + 2));
  lua_pcall(L, nargs, 0, handler);
  return CallFailed(L, handler, error);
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
