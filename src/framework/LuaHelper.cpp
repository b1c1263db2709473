// LuaHelper accessors.
#include "framework/LuaHelper.h"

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
#include "platform/AnalyticsTrackly.h"
#include "platform/SDKManager.h"

namespace {
// Hands out the managers held by AppFacade, each as its concrete type. Every accessor goes through
// this one template, which pairs a class with a ManagerName key. Nothing is cached here: each call
// asks the facade again, so callers see what it holds at that moment.
template <class T>
T* get(const std::string& name) {
  // The key picks the manager and T only sets the type it is returned as, so the two must be
  // changed together in an accessor.
  return AppFacade::Instance().GetManager<T>(name);
}
}  // namespace

GameManager* LuaHelper::GetGameManager() { return get<GameManager>(ManagerName::Game); }
PanelManager* LuaHelper::GetPanelManager() { return get<PanelManager>(ManagerName::Panel); }
// The accessor's name is shorter than its key: Res stands for ManagerName::Resource, as Net does
// for Network below.
ResourceManager* LuaHelper::GetResManager() { return get<ResourceManager>(ManagerName::Resource); }
NetworkManager* LuaHelper::GetNetManager() { return get<NetworkManager>(ManagerName::Network); }
SoundManager* LuaHelper::GetSoundManager() { return get<SoundManager>(ManagerName::Sound); }
BattleManager* LuaHelper::GetBattleManager() { return get<BattleManager>(ManagerName::Battle); }
TweenManager* LuaHelper::GetTweenManager() { return get<TweenManager>(ManagerName::Tween); }
ObjectPoolManager* LuaHelper::GetObjectPoolManager() { return get<ObjectPoolManager>(ManagerName::ObjectPool); }
EffectManager* LuaHelper::GetEffectManager() { return get<EffectManager>(ManagerName::Effect); }
// The key is Singleton, although the class is SingletonObjectManager.
SingletonObjectManager* LuaHelper::GetSingletonManager() { return get<SingletonObjectManager>(ManagerName::Singleton); }
SDKManager* LuaHelper::GetSDKManager() { return get<SDKManager>(ManagerName::SDK); }
TranslateManager* LuaHelper::GetTranslateManager() { return get<TranslateManager>(ManagerName::Translate); }
TracklyManager* LuaHelper::GetTracklyManager() { return get<TracklyManager>(ManagerName::Trackly); }
UIEventManager* LuaHelper::GetUIEventManager() { return get<UIEventManager>(ManagerName::UIEvent); }
