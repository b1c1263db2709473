// Registration of the launcher's components.
#include "launcher/LauncherComponents.h"

#include "battle/BattleComponents.h"
#include "engine/ComponentRegistry.h"
#include "engine/MaterialRenderer.h"
#include "engine/UIRegistry.h"
#include "framework/ErrorLog.h"
#include "launcher/EntryScenes.h"
#include "launcher/FrameRateCounter.h"
#include "launcher/HttpView.h"
#include "launcher/Main.h"
#include "launcher/SplashScreen.h"
#include "minigame/SmallGame.h"
#include "ui/AVPlayOnUGUI.h"
#include "ui/LangComponents.h"
#include "ui/Widgets.h"

// Fills the shared component registry with the types a scene file can name. Engine UI and material
// components go in first, then the launcher's own, then the language, widget, battle, minigame and
// video groups through their own functions. A new launcher component needs its line here.
void registerLauncherComponents() {
  auto& registry = engine::ComponentRegistry::instance();
  engine::registerUIComponents(registry);
  engine::registerMaterialComponents(registry);
  // The string is the name scene files use, so it must stay in step with them; the field call also
  // exposes isTest under its name.
  registry.add<Main>("Main").field("isTest", &Main::isTest);
  registry.add<HttpView>("HttpView");
  registry.add<SplashScreen>("SplashScreen");
  registry.add<Index>("Index");
  registry.add<StartIOS>("StartIOS");
  registry.add<ErrorLog>("ErrorLog");
  registry.add<FrameRateCounter>("FrameRateCounter");
  registerLangComponents(registry);
  registerWidgetComponents(registry);
  registerBattleComponents(registry);
  registerMinigameComponents(registry);
  registerVideoUIComponents(registry);
}
