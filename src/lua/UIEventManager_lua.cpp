// UIEventManager, EventTriggerBehaviour and the UI controls as scripts see them.
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterUIEvents(State& state) {}

}  // namespace lua
