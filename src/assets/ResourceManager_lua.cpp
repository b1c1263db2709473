// The asset classes as scripts see them.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterAssets(State& state) {}

}  // namespace lua
