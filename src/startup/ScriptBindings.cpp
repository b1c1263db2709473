// The binding registry. Base classes first: a class finds the members of the
// bases registered before it.
#include "startup/ScriptBindings.h"

#include "core/Ports.h"

namespace lua {

// Fills a new Lua state with the script bindings by calling the register functions one after
// another on the same state. The order of the calls matters, because a class finds inherited
// members only in bases that are already registered, so a new line belongs below the lines of its
// base classes.
void RegisterAll(State& state) {
  RegisterEngineClasses(state);
  RegisterEngineUIClasses(state);
  RegisterEngineLayoutClasses(state);
  RegisterEngineStatics(state);
  RegisterEngineFxClasses(state);
  RegisterAppConst(state);
  RegisterUtil(state);
  // The further Util families come after RegisterUtil, which registers the global Util itself.
  RegisterUtilDigests(state);
  RegisterUtilLang(state);
  RegisterUtilAndroid(state);
  RegisterUtilCodec(state);
  RegisterUtilScene(state);
  RegisterUtilPlatform(state);
  RegisterUtilBattle(state);
  RegisterLuaHelper(state);
  RegisterLuaManager(state);
  RegisterTween(state);
  RegisterEventDispatcher(state);
  RegisterUIEvents(state);
  RegisterLuaBehaviour(state);
  RegisterPanelManager(state);
  RegisterAssets(state);
  RegisterSound(state);
  RegisterTranslateManager(state);
  RegisterUIHelper(state);
  RegisterVideo(state);
  RegisterNetwork(state);
  RegisterLauncherClasses(state);
  RegisterFramework(state);
  RegisterUpdate(state);
  RegisterLanguage(state);
  RegisterBattle(state);
  RegisterBattleManager(state);
  RegisterEffects(state);
  RegisterAnimationEvents(state);
  RegisterVisualEffects(state);
  RegisterPlatform(state);
  RegisterFrendo(state);
  RegisterAdvertising(state);
  RegisterMinigame(state);
  RegisterWidgets(state);
}

}  // namespace lua
