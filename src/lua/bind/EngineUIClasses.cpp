// The engine's user-interface classes as scripts see them.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterEngineUIClasses(State& state) {}

}  // namespace lua
