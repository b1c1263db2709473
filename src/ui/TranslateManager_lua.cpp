// TranslateManager as scripts see it: the two routes, the Android side's
// TransBack and TransCall, Instance (static), the last id `key` and the
// pending requests `transDict` (a snapshot table, id -> function).
#include <map>

#include "lua/bind/Class.h"
#include "ui/TranslateManager.h"

namespace lua {

namespace {

struct PendingTranslations {
  const std::map<int32_t, LuaRef>* entries = nullptr;
};

}  // namespace

template <>
struct Type<PendingTranslations> {
  static int push(lua_State* L, const PendingTranslations& pending) {
    lua_newtable(L);
    if (!pending.entries) return 1;
    for (const auto& [id, callback] : *pending.entries) {
      lua_pushinteger(L, id);
      Type<LuaRef>::push(L, callback);
      lua_settable(L, -3);
    }
    return 1;
  }
};

void RegisterTranslateManager(State& state) {
  using TM = TranslateManager;
  Class<TM>(state, "TranslateManager")
      .base<engine::Component>()
      .property("Instance", [] { return TM::Instance.get(); },
                [](TM* instance) { TM::Instance = engine::Handle<TM>(instance); })
      .field("key", &TM::key)
      .property("transDict", [](TM& m) { return PendingTranslations{&m.transDict}; })
      .method("Translate", &TM::Translate)
      .method("Translate2", &TM::Translate2)
      .method("TransBack", &TM::TransBack)
      .method("TransCall", &TM::TransCall);
}

}  // namespace lua
