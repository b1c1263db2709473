// The update classes scripts see: the manifest manager and the on-demand CDN loader.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterUpdate(State& state) {}

}  // namespace lua
