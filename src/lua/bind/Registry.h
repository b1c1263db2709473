// The binding registry: every script-visible class, registered into a state
// by LuaManager when it creates the state. A new *_lua.cpp file adds its
// Register function here and one line to RegisterAll (Registry.cpp).
#pragma once

namespace lua {

class State;

void RegisterAll(State& state);

// The engine's scene classes (Object, Component, GameObject, Transform).
void RegisterEngineClasses(State& state);
// The engine's user-interface classes (src/lua/bind/EngineUIClasses.cpp).
void RegisterEngineUIClasses(State& state);
// src/launcher/AppConst_lua.cpp
void RegisterAppConst(State& state);
// src/lua/Util_lua.cpp
void RegisterUtil(State& state);
// src/lua/LuaHelper_lua.cpp
void RegisterLuaHelper(State& state);
// src/lua/LuaManager_lua.cpp
void RegisterLuaManager(State& state);
// src/lua/TweenManager_lua.cpp
void RegisterTween(State& state);
// src/lua/EventDispatcher_lua.cpp
void RegisterEventDispatcher(State& state);
// src/lua/UIEventManager_lua.cpp
void RegisterUIEvents(State& state);
// src/lua/LuaBehaviour_lua.cpp
void RegisterLuaBehaviour(State& state);
// src/assets/PanelManager_lua.cpp
void RegisterPanelManager(State& state);
// src/assets/ResourceManager_lua.cpp
void RegisterAssets(State& state);
// src/ui/SoundManager_lua.cpp
void RegisterSound(State& state);
// src/network/NetworkManager_lua.cpp
void RegisterNetwork(State& state);
// src/launcher/Launcher_lua.cpp
void RegisterLauncherClasses(State& state);
// src/framework/Framework_lua.cpp
void RegisterFramework(State& state);
// src/update/Update_lua.cpp
void RegisterUpdate(State& state);
// src/ui/Language_lua.cpp
void RegisterLanguage(State& state);
// src/battle/Geometry_lua.cpp
void RegisterBattle(State& state);
// src/platform/SDKManager_lua.cpp
void RegisterPlatform(State& state);

}  // namespace lua
