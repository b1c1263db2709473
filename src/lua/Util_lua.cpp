// Util as scripts see it: the global static class `Util` with its logging
// family and switches, folders and network state (all from core), and the
// script call operation CallMethod (results as an array, nil when nothing
// ran); the lua layer's own families (conversions, scene objects) register
// from RegisterUtil too, the other modules' families from their own binding
// files. Log functions take any value ("an object") and write its text.
#include <cmath>
#include <limits>

#include "engine/UIComponents.h"
#include "core/Facade.h"
#include "core/NotiConst.h"
#include "lua/LuaManager.h"
#include "lua/Util.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "platform/AndroidCalls.h"
#include "ui/LangUtil.h"
#include "update/FileDigest.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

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
  Class<StaticClass<"Util">>(state, "Util")
      // logging
      .field("EnableLog", &HostLog::EnableLog)
      .field("EnableLogWarning", &HostLog::EnableLogWarning)
      .field("EnableLogError", &HostLog::EnableLogError)
      .method("Log", [](AnyText obj) { HostLog::Log(obj.text); })
      .method("LogWarning", [](AnyText obj) { HostLog::LogWarning(obj.text); })
      .method("LogError", [](AnyText obj) { HostLog::LogError(obj.text); })
      .method("LogFormat", [](const std::string& format, Rest<AnyText> args) { HostLog::LogFormat(format, texts(args)); })
      .method("LogWarningFormat",
              [](const std::string& format, Rest<AnyText> args) { HostLog::LogWarningFormat(format, texts(args)); })
      .method("LogErrorFormat",
              [](const std::string& format, Rest<AnyText> args) { HostLog::LogErrorFormat(format, texts(args)); })
      .method("ForceLog", [](AnyText obj) { HostLog::ForceLog(obj.text); })
      .method("LogOnScreen", [](AnyText text) { HostLog::LogOnScreen(text.text); })
      // folders and files
      .property("DataPath", &Folders::DataPath)
      .method("GetRelativePath", &Folders::GetRelativePath)
      .method("AppContentPath", &Folders::AppContentPath)
      .method("GetFileText", &Folders::GetFileText)
      // network state
      .property("NetAvailable", &Folders::NetAvailable)
      .property("IsWifi", &Folders::IsWifi)
      .method("GetNetwork", &Folders::GetNetwork)
      // the script call operation: module + "." + function through the Lua host
      .method("CallMethod", [](const std::string& module, const std::string& function, Rest<Value> args) {
        auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        return host ? host->CallFunctionValues(module + "." + function, args.items) : std::nullopt;
      });
  RegisterUtilValues(state);
  RegisterUtilObjects(state);
}

}  // namespace lua
