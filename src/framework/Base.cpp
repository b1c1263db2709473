// Base: cached manager references.
#include "framework/Base.h"

#include "framework/Controller.h"
#include "framework/Facade.h"
#include "framework/NotiConst.h"
#include "assets/ObjectPoolManager.h"
#include "assets/ResourceManager.h"
#include "assets/SingletonObjectManager.h"
#include "framework/PlaceholderManagers.h"
#include "battle/BattleManager.h"
#include "assets/PanelManager.h"
#include "lua/TweenManager.h"
#include "lua/UIEventManager.h"
#include "ui/SoundManager.h"
#include "lua/LuaManager.h"
#include "network/NetworkManager.h"
#include "framework/ThreadManager.h"
#include "framework/TimerManager.h"
#include "platform/SDKManager.h"

// Gives managers and views access to the facade and to one another without a name lookup on each
// call. The manager getters all go through cached(), which asks the facade only when its handle
// holds no live object; the facade pointer itself is fetched once and then kept for the
// component's life. Message calls go straight to the Controller singleton and use none of the
// cached state.
AppFacade& Base::facade() {
  if (!m_Facade) m_Facade = &AppFacade::Instance();
  return *m_Facade;
}

// The template is defined here and not in the header, so its callers have to stay in this file. A
// failed lookup is not remembered: null goes back to the caller, and the next call asks the facade
// again.
template <class T>
T* Base::cached(engine::Handle<T>& ref, const std::string& name) {
  if (T* live = ref.get()) return live;
  T* found = facade().GetManager<T>(name);
  ref = engine::Handle<T>(found);
  return found;
}

::LuaManager* Base::LuaManager() { return cached(m_LuaMgr, ManagerName::Lua); }
::ResourceManager* Base::ResManager() { return cached(m_ResMgr, ManagerName::Resource); }
::NetworkManager* Base::NetManager() { return cached(m_NetMgr, ManagerName::Network); }
::SoundManager* Base::SoundManager() { return cached(m_SoundMgr, ManagerName::Sound); }
::TimerManager* Base::TimerManager() { return cached(m_TimerMgr, ManagerName::Timer); }
::ThreadManager* Base::ThreadManager() { return cached(m_ThreadMgr, ManagerName::Thread); }
::ObjectPoolManager* Base::ObjPoolManager() { return cached(m_ObjectPoolMgr, ManagerName::ObjectPool); }
::PanelManager* Base::PanelManager() { return cached(m_PanelMgr, ManagerName::Panel); }
::BattleManager* Base::BattleManager() { return cached(m_BattleMgr, ManagerName::Battle); }
::SingletonObjectManager* Base::SingletonManager() { return cached(m_SingletonMgr, ManagerName::Singleton); }
::SDKManager* Base::SDKManager() { return cached(m_SDKMgr, ManagerName::SDK); }
::UIEventManager* Base::UIEventManager() { return cached(m_UIEventMgr, ManagerName::UIEvent); }

void Base::RegisterMessage(IView* view, const std::vector<std::string>& messages) {
  if (messages.empty()) return;
  Controller::Instance().RegisterViewCommand(view, messages);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& messages) {
  if (messages.empty()) return;
  Controller::Instance().RemoveViewCommand(view, messages);
}

// Needs no list of names, unlike RemoveMessage. A subclass that overrides this has to call it, or
// the ForgetView call is lost.
void View::OnDestroy() { Controller::Instance().ForgetView(this); }
