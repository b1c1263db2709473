// LuaHelper as scripts see it: the managers by their facade names, the class
// lookup GetType, and the two callback relays OnCallLuaFunc and OnJsonCallFunc.
#include "engine/Component.h"
#include "engine/Text.h"
#include "core/Facade.h"
#include "framework/LuaHelper.h"
#include "core/NotiConst.h"
#include "core/HostLog.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// The manager registered under `name` (nil when there is none); scripts see
// it as its own registered class.
engine::Component* manager(const std::string& name) { return AppFacade::Instance().GetManager<engine::Component>(name); }

// GetType(name): the class table of that registered class, or nil.
int getType(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  ClassInfo* cls = State::from(L)->classes().findByName(name);
  if (cls) lua_rawgeti(L, LUA_REGISTRYINDEX, cls->tableRef);
  else lua_pushnil(L);
  return 1;
}

}  // namespace

void RegisterLuaHelper(State& state) {
  Class<LuaHelper>(state, "LuaHelper")
      .method("GetGameManager", [] { return manager(ManagerName::Game); })
      .method("GetPanelManager", [] { return manager(ManagerName::Panel); })
      .method("GetResManager", [] { return manager(ManagerName::Resource); })
      .method("GetNetManager", [] { return manager(ManagerName::Network); })
      .method("GetSoundManager", [] { return manager(ManagerName::Sound); })
      .method("GetBattleManager", [] { return manager(ManagerName::Battle); })
      .method("GetTweenManager", [] { return manager(ManagerName::Tween); })
      .method("GetObjectPoolManager", [] { return manager(ManagerName::ObjectPool); })
      .method("GetEffectManager", [] { return manager(ManagerName::Effect); })
      .method("GetSingletonManager", [] { return manager(ManagerName::Singleton); })
      .method("GetSDKManager", [] { return manager(ManagerName::SDK); })
      .method("GetTranslateManager", [] { return manager(ManagerName::Translate); })
      .method("GetTracklyManager", [] { return manager(ManagerName::Trackly); })
      .method("GetUIEventManager", [] { return manager(ManagerName::UIEvent); })
      .raw("GetType", getType)
      .method("OnCallLuaFunc",
              [](const std::vector<uint8_t>& data, LuaRef fn) {
                if (fn) fn.call({Value(std::string(data.begin(), data.end()))});
                HostLog::LogWarning("OnCallLuaFunc length:>>" + std::to_string(data.size()));
              })
      .method("OnJsonCallFunc", [](const std::string& text, LuaRef fn) {
        // The length in UTF-16 code units, as the host's texts report it.
        HostLog::LogWarning("OnJsonCallback data:>>" + text + " lenght:>>" + std::to_string(engine::Utf16Length(text)));
        if (fn) fn.call({Value(text)});
      });
}

}  // namespace lua
