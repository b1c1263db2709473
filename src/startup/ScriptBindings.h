// The binding registry: every script-visible class, registered into each
// new state. InstallHost (startup/InstallHost.h) installs it as the
// script-bindings port, which LuaManager asks when it creates its state. A
// new *_lua.cpp file adds its Register function here and one line to
// RegisterAll (ScriptBindings.cpp).
#pragma once

#include "lua/bind/Registry.h"

namespace lua {

void RegisterAll(State& state);
// src/lua/AppConst_lua.cpp
void RegisterAppConst(State& state);
// src/lua/Util_lua.cpp: the global Util with its core and lua families
void RegisterUtil(State& state);
// The other modules' families of Util: update/FileDigest_lua.cpp,
// ui/LangUtil_lua.cpp, platform/AndroidCalls_lua.cpp,
// network/CodecUtil_lua.cpp, assets/SceneUtil_lua.cpp, framework/PlatformUtil_lua.cpp
void RegisterUtilDigests(State& state);
void RegisterUtilLang(State& state);
void RegisterUtilAndroid(State& state);
void RegisterUtilCodec(State& state);
void RegisterUtilScene(State& state);
void RegisterUtilPlatform(State& state);
// src/framework/LuaHelper_lua.cpp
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
// src/ui/TranslateManager_lua.cpp
void RegisterTranslateManager(State& state);
// src/ui/UIHelper_lua.cpp
void RegisterUIHelper(State& state);
// src/ui/Video_lua.cpp: the video player
void RegisterVideo(State& state);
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
// src/lua/bind/EngineFxClasses.cpp: particle systems, line renderers, sprite-sheet animators
void RegisterEngineFxClasses(State& state);
// src/battle/Geometry_lua.cpp
void RegisterBattle(State& state);
// src/battle/BattleManager_lua.cpp
void RegisterBattleManager(State& state);
// src/battle/EffectManager_lua.cpp: EffectManager and the effect end components
void RegisterEffects(State& state);
// src/battle/AnimationEvent_lua.cpp: AnimationEvent, BaseCharacter, ModelMgr, and Util's battle family
void RegisterAnimationEvents(State& state);
void RegisterUtilBattle(State& state);
// src/battle/VisualEffects_lua.cpp: ChainLighting, ZShakeCamera, PostEffectDistort
void RegisterVisualEffects(State& state);
// src/platform/SDKManager_lua.cpp
void RegisterPlatform(State& state);
// src/platform/FrendoManager_lua.cpp
void RegisterFrendo(State& state);
// src/platform/Advertising_lua.cpp: QuilloAdsManager and AgentManager
void RegisterAdvertising(State& state);

// src/minigame/SmallGame_lua.cpp
void RegisterMinigame(State& state);
// src/ui/Widgets_lua.cpp: the widgets, the guide mask, Util.SetMaskFilterForObj
void RegisterWidgets(State& state);

}  // namespace lua
