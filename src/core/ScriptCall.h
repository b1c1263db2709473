// The script call operation: module + "." + function through the Lua host
// registered as "LuaManager"; nothing when there is none.
#pragma once

#include <optional>
#include <string>

#include "core/Ports.h"

class ScriptCall {
 public:
  static std::optional<ScriptArgs> CallMethod(const std::string& module, const std::string& function,
                                              const ScriptArgs& args = {});
};
