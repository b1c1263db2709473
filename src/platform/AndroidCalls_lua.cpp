// The Android bridge members of the script global `Util`: the calls take
// their Java arguments as the remaining Lua arguments.
#include <cmath>
#include <limits>

#include "engine/JavaBridge.h"
#include "lua/bind/Class.h"
#include "platform/AndroidCalls.h"

namespace lua {

// Java arguments: nil (null), booleans, numbers (whole numbers as int, or
// long beyond its range; others as double), strings, and arrays of strings.
template <>
struct Type<java::Value> {
  // Lets scripts call Java methods by name with loosely typed arguments. Each trailing Lua
  // argument becomes a java::Value through check, while score rates whether its type can fit. The
  // lambdas bound to Util gather these values and hand them to AndroidCalls. A call with no
  // trailing arguments takes the overload without a list, which shows in the log.
  static constexpr bool optional = true;
  static java::Value check(lua_State* L, int i) {
    switch (lua_type(L, i)) {
      case LUA_TNONE:
      case LUA_TNIL: return {};
      case LUA_TBOOLEAN: return java::Value(lua_toboolean(L, i) != 0);
      case LUA_TNUMBER: {
        const double d = lua_tonumber(L, i);
        // The range is tested on the double, since casting one that does not fit is undefined. 7.0
        // becomes the int 7; 2.5 is not whole and ends as a double.
        if (d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())
          return java::Value(static_cast<int32_t>(d));
        // 3000000000 is whole but above the int maximum 2147483647, so it becomes a long. The
        // limit lies just under 2^63, about 9.223e18, which keeps the cast defined; 1e19 and
        // infinity stay doubles.
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return java::Value(static_cast<int64_t>(d));
        return java::Value(d);
      }
      // The choice follows the actual Lua type, so the string "42" stays a string.
      case LUA_TSTRING: return java::Value(Type<std::string>::check(L, i));
      case LUA_TTABLE: return java::Value(Type<std::vector<std::string>>::check(L, i));
      default: TypeError(L, i, "Java argument (nil, boolean, number, string or string array)");
    }
  }
  // Relies on Lua's type numbering: none is -1, nil 0 and table 5, so functions, full userdata and
  // threads lie above and get -1.
  static int score(lua_State* L, int i) { return lua_type(L, i) <= LUA_TTABLE ? 1 : -1; }
};

namespace {

java::Args javaArgs(const Rest<java::Value>& rest) { return java::Args(rest.items.begin(), rest.items.end()); }

}  // namespace

void RegisterUtilAndroid(State& state) {
  Class<StaticClass<"Util">>(state, "Util")
      .method("CallAndroid",
              [](const std::string& method, Rest<java::Value> args) {
                // One argument is enough to pick the list overload: CallAndroid("Foo", 5) logs
                // "Foo________1".
                if (args.items.empty()) AndroidCalls::CallAndroid(method);
                else AndroidCalls::CallAndroid(method, javaArgs(args));
              })
      .method("CallAndroidBack",
              [](const std::string& method, Rest<java::Value> args) {
                return args.items.empty() ? AndroidCalls::CallAndroidBack(method) : AndroidCalls::CallAndroidBack(method, javaArgs(args));
              })
      .method("CallAndroidStatic",
              [](const std::string& cls, const std::string& method, Rest<java::Value> args) {
                if (args.items.empty()) AndroidCalls::CallAndroidStatic(cls, method);
                else AndroidCalls::CallAndroidStatic(cls, method, javaArgs(args));
              })
      .method("CallAndroidStaticBack",
              [](const std::string& cls, const std::string& method, Rest<java::Value> args) {
                return args.items.empty() ? AndroidCalls::CallAndroidStaticBack(cls, method)
                                          : AndroidCalls::CallAndroidStaticBack(cls, method, javaArgs(args));
              })
      .method("CallPermission", &AndroidCalls::CallPermission)
      .method("GetVersionCode", &AndroidCalls::GetVersionCode)
      .method("GetUserIp", &AndroidCalls::GetUserIp)
      .method("GetHostAddresses", &AndroidCalls::GetHostAddresses)
      .method("GetiOSDeviceToken", &AndroidCalls::GetiOSDeviceToken)
      .method("SetAlias", &AndroidCalls::SetAlias);
}

}  // namespace lua
