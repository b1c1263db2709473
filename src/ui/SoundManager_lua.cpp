// SoundManager as scripts see it.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterSound(State& state) {}

}  // namespace lua
