// The binding registry. Base classes first: a class finds the members of the
// bases registered before it.
#include "lua/bind/Registry.h"

namespace lua {

void RegisterAll(State& state) {
  RegisterEngineClasses(state);
  RegisterAppConst(state);
  RegisterUtil(state);
  RegisterLuaHelper(state);
  RegisterLuaManager(state);
}

}  // namespace lua
