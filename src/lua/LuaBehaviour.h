// The Lua behaviour: ties a script-driven panel to the script module of its name.
#pragma once

#include <string>

#include "framework/Base.h"

class LuaBehaviour : public View {
 public:
  std::string abName;
};
