// The launcher classes scripts see: client settings and text tables.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterLauncherClasses(State& state) {}

}  // namespace lua
