// The framework classes scripts see: the facade, the game manager, ticks and timers.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterFramework(State& state) {}

}  // namespace lua
