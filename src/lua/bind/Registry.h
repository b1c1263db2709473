// The binding registry: every script-visible class, registered into a state
// by LuaManager when it creates the state. A new *_lua.cpp file adds its
// Register function here and one line to RegisterAll (Registry.cpp).
#pragma once

namespace lua {

class State;

void RegisterAll(State& state);

// The engine's scene classes (Object, Component, GameObject, Transform).
void RegisterEngineClasses(State& state);
// src/launcher/AppConst_lua.cpp
void RegisterAppConst(State& state);
// src/lua/Util_lua.cpp
void RegisterUtil(State& state);
// src/lua/LuaHelper_lua.cpp
void RegisterLuaHelper(State& state);
// src/lua/LuaManager_lua.cpp
void RegisterLuaManager(State& state);

}  // namespace lua
