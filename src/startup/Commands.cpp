// The start-up command.
#include "startup/Commands.h"


#include "engine/GameObject.h"
#include "engine/Log.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "core/NotiConst.h"
#include "assets/ObjectPoolManager.h"
#include "assets/ResourceManager.h"
#include "assets/SingletonObjectManager.h"
#include "ui/TranslateManager.h"
#include "battle/BattleManager.h"
#include "battle/EffectManager.h"
#include "assets/PanelManager.h"
#include "lua/TweenManager.h"
#include "lua/UIEventManager.h"
#include "ui/SoundManager.h"
#include "lua/LuaManager.h"
#include "network/NetworkManager.h"
#include "framework/ThreadManager.h"
#include "framework/TimerManager.h"
#include "core/HostLog.h"
#include "platform/SDKManager.h"

// Start-up runs in one pass: the command places the message-listening view on the scene's
// generator object if there is one, registers the managers with the facade under their names, and
// then starts the game manager. The translation manager takes a separate path, because its object
// is created and parented here before the finished component is registered. Initialisation comes
// last, once the registrations above it have been made.
void AppView::Awake() {
  RegisterMessage(this, {NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT, NotiConst::UPDATE_DOWNLOAD,
                         NotiConst::UPDATE_PROGRESS});
}

void StartUpCommand::Execute(IMessage& message) {
  // The environment check always passes in this build.
  if (auto* generator = engine::GameObject::Find("GlobalGenerator")) generator->AddComponent<AppView>();

  AppFacade& app = AppFacade::Instance();
  app.AddManager<LuaManager>(ManagerName::Lua);
  app.AddManager<SDKManager>(ManagerName::SDK);
  app.AddManager<PanelManager>(ManagerName::Panel);
  app.AddManager<SoundManager>(ManagerName::Sound);
  app.AddManager<TimerManager>(ManagerName::Timer);
  app.AddManager<NetworkManager>(ManagerName::Network);
  app.AddManager<ResourceManager>(ManagerName::Resource);
  app.AddManager<ThreadManager>(ManagerName::Thread);
  app.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
  app.AddManager<GameManager>(ManagerName::Game);
  app.AddManager<BattleManager>(ManagerName::Battle);
  app.AddManager<TweenManager>(ManagerName::Tween);
  app.AddManager<EffectManager>(ManagerName::Effect);
  app.AddManager<SingletonObjectManager>(ManagerName::Singleton);
  app.AddManager<UIEventManager>(ManagerName::UIEvent);

  // The translation manager sits on an object of its own beside "GameManager".
  auto* translate = engine::GameObject::Create(ManagerName::Translate);
  // Passing false keeps the new object's local transform instead of preserving its world
  // placement. Without a game manager object the parenting is skipped, but the translation manager
  // is still created and registered.
  if (engine::GameObject* host = app.AppGameManager())
    translate->transform().SetParent(host->transform().parent(), false);
  // This overload takes a component that already exists, since this manager lives on the object
  // made above.
  app.AddManager(ManagerName::Translate, translate->AddComponent<TranslateManager>());

  HostLog::ForceLog("StartUpCommand");

  // Keep this after the registrations, so that Init can look up the other managers by name. If the
  // lookup yields null, start-up ends here without initialising the game.
  if (auto* game = app.GetManager<GameManager>(ManagerName::Game)) game->Init();
}
