// Base: the component every manager and view derives from. It reaches the
// facade and the other managers through cached references that are fetched
// by name on first use (and again once the cached one was destroyed).
// Manager: a Base with nothing of its own. View: a Base that receives
// controller messages.
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "framework/Interfaces.h"

class AppFacade;
class LuaManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class TimerManager;
class ThreadManager;
class ObjectPoolManager;
class PanelManager;
class BattleManager;
class SingletonObjectManager;
class SDKManager;
class UIEventManager;

class Base : public engine::Component {
 public:
  AppFacade& facade();
  ::LuaManager* LuaManager();
  ::ResourceManager* ResManager();
  ::NetworkManager* NetManager();
  ::SoundManager* SoundManager();
  ::TimerManager* TimerManager();
  ::ThreadManager* ThreadManager();
  ::ObjectPoolManager* ObjPoolManager();
  ::PanelManager* PanelManager();
  ::BattleManager* BattleManager();
  ::SingletonObjectManager* SingletonManager();
  ::SDKManager* SDKManager();
  ::UIEventManager* UIEventManager();

  // Register or remove the view for these message names with the controller;
  // an empty list does nothing.
  void RegisterMessage(IView* view, const std::vector<std::string>& messages);
  void RemoveMessage(IView* view, const std::vector<std::string>& messages);

 protected:
  Base() = default;

 private:
  template <class T>
  T* cached(engine::Handle<T>& ref, const std::string& name);

  AppFacade* m_Facade = nullptr;
  engine::Handle<::LuaManager> m_LuaMgr;
  engine::Handle<::ResourceManager> m_ResMgr;
  engine::Handle<::NetworkManager> m_NetMgr;
  engine::Handle<::SoundManager> m_SoundMgr;
  engine::Handle<::TimerManager> m_TimerMgr;
  engine::Handle<::ThreadManager> m_ThreadMgr;
  engine::Handle<::ObjectPoolManager> m_ObjectPoolMgr;
  engine::Handle<::PanelManager> m_PanelMgr;
  engine::Handle<::BattleManager> m_BattleMgr;
  engine::Handle<::SingletonObjectManager> m_SingletonMgr;
  engine::Handle<::SDKManager> m_SDKMgr;
  engine::Handle<::UIEventManager> m_UIEventMgr;
};

class Manager : public Base {
 public:
  Manager() = default;
};

class View : public Base, public IView {
 public:
  View() = default;
  void OnMessage(IMessage& message) override {}

 protected:
  // A view that goes away stops listening.
  void OnDestroy() override;
};
