// The two boundary helpers of the binding layer.
//
// Host to script: SafeCall runs a function under a traceback handler; a
// script error is logged with its traceback and the call yields nothing.
// Every host-to-script call goes through it, under the State::Entry that
// counts how deep such calls nest: one nested past the state's bound fails
// as a script error saying so, and the function does not run.
//
// Script to host: Guarded runs a bound C++ body; a C++ exception is caught
// and turned into a Lua error only after the catch block has ended, so the
// Lua error never unwinds over a live C++ frame with pending destructors.
// Lua errors raised by the Lua API inside the body pass through untouched.
#pragma once

#include <cxxabi.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "lua/bind/LuaApi.h"
#include "lua/bind/State.h"

namespace lua {

// A bad argument from a script: "bad argument #N to 'Class.Method' (...)".
class ArgError : public std::runtime_error {
 public:
  ArgError(int index, const std::string& detail) : std::runtime_error(detail), index_(index) {}
  int index() const { return index_; }

 private:
  int index_;
};

// Pushes the traceback handler (kept in the registry, no allocation per call).
void PushTraceback(lua_State* L);

// Calls the function below `nargs` arguments. True: the results are on the
// stack (`nresults`, or all of them with LUA_MULTRET). False: the error and
// its traceback were logged and nothing is left on the stack; `error`, when
// given, receives the error's message (without the traceback).
bool SafeCall(const State::Entry& entry, int nargs, int nresults, std::string* error = nullptr);

namespace detail {
// Logs the error on top of the stack and cuts the stack to below `handler`.
bool CallFailed(lua_State* L, int handler, std::string* error);
// Fails the call nested too deep as a script error, without running it.
bool RefuseTooDeep(lua_State* L, int handler, int nargs, int limit, std::string* error);
}  // namespace detail

// SafeCall for callers that pushed the handler (PushTraceback) themselves,
// below the function, at index `handler`: no stack shuffling. On error the
// stack is cut back to just below the handler. Inline: it is on the road of
// every host-to-script call.
inline bool SafeCallAt(const State::Entry& entry, int handler, int nargs, int nresults,
                       std::string* error = nullptr) {
  lua_State* L = entry.state().L();
  if (entry.tooDeep()) [[unlikely]]
    return detail::RefuseTooDeep(L, handler, nargs, entry.state().maxCallDepth(), error);
  if (lua_pcall(L, nargs, nresults, handler) == 0) return true;
  return detail::CallFailed(L, handler, error);
}

// Raises the error of a call nested past `limit` in the calling script (for
// the binding's own functions that run scripts, such as coroutine.start).
int RaiseTooDeep(lua_State* L, int limit);

// "<message>\n<traceback>" of the error value on top of the stack (popped),
// as SafeCall logs it; for resumed coroutines (`co` is the failed thread).
std::string ErrorWithTraceback(lua_State* L, lua_State* co);

namespace detail {
// Builds the message of a caught C++ exception and pushes it.
void PushFailure(lua_State* L, const char* where, const std::string& what, int argIndex, int level);
}  // namespace detail

// Runs `body` (returning the number of results) with C++ exceptions turned
// into Lua errors that name `where` ("Util.Random") and the script position
// `level` frames up (1: the caller of the bound function).
template <class Body>
int Guarded(lua_State* L, const char* where, Body&& body, int level = 1) {
  {
    std::string what;
    int argIndex = 0;
    try {
      return body();
    } catch (const ArgError& e) {
      what = e.what();
      argIndex = e.index();
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      // A foreign exception is a Lua error unwinding (LuaJIT raises errors
      // as exceptions on x64): let it continue.
      if (abi::__cxa_current_exception_type() == nullptr) throw;
      what = "unknown C++ exception";
    }
    detail::PushFailure(L, where, what, argIndex, level);
  }  // `what` is destroyed here, before the Lua error unwinds
  return lua_error(L);
}

}  // namespace lua
