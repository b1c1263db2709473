// Util as scripts see it: the global static class `Util` with its logging
// family and switches, folders, network state, MD5 and size functions,
// language and Arabic text, the Android bridge calls and the script call
// operation CallMethod (results as an array, nil when nothing ran); the
// other families register from RegisterUtil too. Log functions take
// any value ("an object") and write its text; the Android calls take their
// Java arguments as the remaining Lua arguments.
#include <cmath>
#include <limits>

#include "engine/UIComponents.h"
#include "framework/Facade.h"
#include "framework/NotiConst.h"
#include "lua/LuaManager.h"
#include "lua/Util.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"
#include "platform/JavaBridge.h"

namespace lua {

// Java arguments: nil (null), booleans, numbers (whole numbers as int, or
// long beyond its range; others as double), strings, and arrays of strings.
template <>
struct Type<java::Value> {
  static constexpr bool optional = true;
  static java::Value check(lua_State* L, int i) {
    switch (lua_type(L, i)) {
      case LUA_TNONE:
      case LUA_TNIL: return {};
      case LUA_TBOOLEAN: return java::Value(lua_toboolean(L, i) != 0);
      case LUA_TNUMBER: {
        const double d = lua_tonumber(L, i);
        if (d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())
          return java::Value(static_cast<int32_t>(d));
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return java::Value(static_cast<int64_t>(d));
        return java::Value(d);
      }
      case LUA_TSTRING: return java::Value(Type<std::string>::check(L, i));
      case LUA_TTABLE: return java::Value(Type<std::vector<std::string>>::check(L, i));
      default: TypeError(L, i, "Java argument (nil, boolean, number, string or string array)");
    }
  }
  static int score(lua_State* L, int i) { return lua_type(L, i) <= LUA_TTABLE ? 1 : -1; }
};

namespace {

java::Args javaArgs(const Rest<java::Value>& rest) { return java::Args(rest.items.begin(), rest.items.end()); }

std::vector<std::string> texts(const Rest<AnyText>& rest) {
  std::vector<std::string> out;
  for (const auto& t : rest.items) out.push_back(t.text);
  return out;
}

}  // namespace

// The further families (Util_lua_values.cpp, Util_lua_objects.cpp).
void RegisterUtilValues(State& state);
void RegisterUtilObjects(State& state);

void RegisterUtil(State& state) {
  Class<Util>(state, "Util")
      // logging
      .field("EnableLog", &Util::EnableLog)
      .field("EnableLogWarning", &Util::EnableLogWarning)
      .field("EnableLogError", &Util::EnableLogError)
      .method("Log", [](AnyText obj) { Util::Log(obj.text); })
      .method("LogWarning", [](AnyText obj) { Util::LogWarning(obj.text); })
      .method("LogError", [](AnyText obj) { Util::LogError(obj.text); })
      .method("LogFormat", [](const std::string& format, Rest<AnyText> args) { Util::LogFormat(format, texts(args)); })
      .method("LogWarningFormat",
              [](const std::string& format, Rest<AnyText> args) { Util::LogWarningFormat(format, texts(args)); })
      .method("LogErrorFormat",
              [](const std::string& format, Rest<AnyText> args) { Util::LogErrorFormat(format, texts(args)); })
      .method("ForceLog", [](AnyText obj) { Util::ForceLog(obj.text); })
      .method("LogOnScreen", [](AnyText text) { Util::LogOnScreen(text.text); })
      // folders and files
      .property("DataPath", &Util::DataPath)
      .method("GetRelativePath", &Util::GetRelativePath)
      .method("AppContentPath", &Util::AppContentPath)
      .method("GetFileText", &Util::GetFileText)
      // network state
      .property("NetAvailable", &Util::NetAvailable)
      .property("IsWifi", &Util::IsWifi)
      .method("GetNetwork", &Util::GetNetwork)
      // digests and sizes (a Lua string given to md5file is a path)
      .method("md5", &Util::md5)
      .method("md5file", [](const std::string& path) { return Util::md5file(path); })
      .method("md5fileFromPath", &Util::md5fileFromPath)
      .method("BytesToString", &Util::BytesToString)
      .method("convertToMd5", &Util::convertToMd5)
      .method("sizefile", &Util::sizefile)
      .method("md5andSize", &Util::md5andSize)
      .method("Exists", &Util::Exists)
      // language, fonts and Arabic text
      .method("GetLocalLang", &Util::GetLocalLang)
      .method("GetLangGameObjects", &Util::GetLangGameObjects)
      .method("RefreshTextFont", &Util::RefreshTextFont)
      .method("RefreshTextFont2", &Util::RefreshTextFont2)
      .method("GetArabicText", &Util::GetArabicText)
      .method("GetRichArabicText", &Util::GetRichArabicText)
      .method("SetArabicText", &Util::SetArabicText)
      // the Android bridge and device addresses
      .method("CallAndroid",
              [](const std::string& method, Rest<java::Value> args) {
                if (args.items.empty()) Util::CallAndroid(method);
                else Util::CallAndroid(method, javaArgs(args));
              })
      .method("CallAndroidBack",
              [](const std::string& method, Rest<java::Value> args) {
                return args.items.empty() ? Util::CallAndroidBack(method) : Util::CallAndroidBack(method, javaArgs(args));
              })
      .method("CallAndroidStatic",
              [](const std::string& cls, const std::string& method, Rest<java::Value> args) {
                if (args.items.empty()) Util::CallAndroidStatic(cls, method);
                else Util::CallAndroidStatic(cls, method, javaArgs(args));
              })
      .method("CallAndroidStaticBack",
              [](const std::string& cls, const std::string& method, Rest<java::Value> args) {
                return args.items.empty() ? Util::CallAndroidStaticBack(cls, method)
                                          : Util::CallAndroidStaticBack(cls, method, javaArgs(args));
              })
      .method("CallPermission", &Util::CallPermission)
      .method("GetVersionCode", &Util::GetVersionCode)
      .method("GetUserIp", &Util::GetUserIp)
      .method("GetHostAddresses", &Util::GetHostAddresses)
      .method("GetiOSDeviceToken", &Util::GetiOSDeviceToken)
      .method("SetAlias", &Util::SetAlias)
      // the script call operation: module + "." + function through the Lua host
      .method("CallMethod", [](const std::string& module, const std::string& function, Rest<Value> args) {
        auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        return host ? host->CallFunctionValues(module + "." + function, args.items) : std::nullopt;
      });
  RegisterUtilValues(state);
  RegisterUtilObjects(state);
}

}  // namespace lua
