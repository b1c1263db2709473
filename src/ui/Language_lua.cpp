// Language detection and localised text as scripts see them.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterLanguage(State& state) {}

}  // namespace lua
