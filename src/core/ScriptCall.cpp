// The script call operation.
#include "core/ScriptCall.h"

#include "core/Facade.h"
#include "core/NotiConst.h"

std::optional<ScriptArgs> ScriptCall::CallMethod(const std::string& module, const std::string& function,
                                                 const ScriptArgs& args) {
  auto* lua = Port<ILuaHost>::find();
  // A missing host ends the call here, before any name is joined; otherwise "Game" and "Start"
  // reach the host as "Game.Start".
  if (!lua) return std::nullopt;
  return lua->CallFunction(module + "." + function, args);
}
