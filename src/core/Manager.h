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
#include "core/Facade.h"
#include "core/Interfaces.h"
#include "core/NotiConst.h"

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
  // The managers under their registry names, found on first use and cached
  // (found again once the cached one was destroyed); null when absent. The
  // manager classes live in the layers above: a caller includes the header
  // of the one it uses, and only then is its accessor compiled.
  template <class M = ::LuaManager>
  M* LuaManager() {
    return cached<M>(m_LuaMgr, ManagerName::Lua);
  }
  template <class M = ::ResourceManager>
  M* ResManager() {
    return cached<M>(m_ResMgr, ManagerName::Resource);
  }
  template <class M = ::NetworkManager>
  M* NetManager() {
    return cached<M>(m_NetMgr, ManagerName::Network);
  }
  template <class M = ::SoundManager>
  M* SoundManager() {
    return cached<M>(m_SoundMgr, ManagerName::Sound);
  }
  template <class M = ::TimerManager>
  M* TimerManager() {
    return cached<M>(m_TimerMgr, ManagerName::Timer);
  }
  template <class M = ::ThreadManager>
  M* ThreadManager() {
    return cached<M>(m_ThreadMgr, ManagerName::Thread);
  }
  template <class M = ::ObjectPoolManager>
  M* ObjPoolManager() {
    return cached<M>(m_ObjectPoolMgr, ManagerName::ObjectPool);
  }
  template <class M = ::PanelManager>
  M* PanelManager() {
    return cached<M>(m_PanelMgr, ManagerName::Panel);
  }
  template <class M = ::BattleManager>
  M* BattleManager() {
    return cached<M>(m_BattleMgr, ManagerName::Battle);
  }
  template <class M = ::SingletonObjectManager>
  M* SingletonManager() {
    return cached<M>(m_SingletonMgr, ManagerName::Singleton);
  }
  template <class M = ::SDKManager>
  M* SDKManager() {
    return cached<M>(m_SDKMgr, ManagerName::SDK);
  }
  template <class M = ::UIEventManager>
  M* UIEventManager() {
    return cached<M>(m_UIEventMgr, ManagerName::UIEvent);
  }

  // Register or remove the view for these message names with the controller;
  // an empty list does nothing.
  void RegisterMessage(IView* view, const std::vector<std::string>& messages);
  void RemoveMessage(IView* view, const std::vector<std::string>& messages);

 protected:
  Base() = default;

 private:
  template <class M>
  M* cached(engine::Handle<engine::Component>& ref, const std::string& name) {
    if (M* live = dynamic_cast<M*>(ref.get())) return live;
    M* found = facade().template GetManager<M>(name);
    ref = engine::Handle<engine::Component>(found);
    return found;
  }

  AppFacade* m_Facade = nullptr;
  engine::Handle<engine::Component> m_LuaMgr;
  engine::Handle<engine::Component> m_ResMgr;
  engine::Handle<engine::Component> m_NetMgr;
  engine::Handle<engine::Component> m_SoundMgr;
  engine::Handle<engine::Component> m_TimerMgr;
  engine::Handle<engine::Component> m_ThreadMgr;
  engine::Handle<engine::Component> m_ObjectPoolMgr;
  engine::Handle<engine::Component> m_PanelMgr;
  engine::Handle<engine::Component> m_BattleMgr;
  engine::Handle<engine::Component> m_SingletonMgr;
  engine::Handle<engine::Component> m_SDKMgr;
  engine::Handle<engine::Component> m_UIEventMgr;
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
