// The script call operation.
#include "framework/ScriptCall.h"

#include "framework/Facade.h"
#include "framework/NotiConst.h"

// Joins "Game" and "Start" into "Game.Start" and has the registered Lua host call it; without a
// host the result is nullopt, as for a failed call.
std::optional<ScriptArgs> ScriptCall::CallMethod(const std::string& module, const std::string& function,
                                                 const ScriptArgs& args) {
  auto* lua = AppFacade::Instance().GetManager<ILuaHost>(ManagerName::Lua);
  if (!lua) return std::nullopt;
  return lua->CallFunction(module + "." + function, args);
}
