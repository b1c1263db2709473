// NetworkManager and the byte readers as scripts see them.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterNetwork(State& state) {}

}  // namespace lua
