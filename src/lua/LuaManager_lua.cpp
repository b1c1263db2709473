// LuaManager as scripts see it (instance members; results come back as an
// array, nil when nothing ran), and the plain record LuaValueInfo.
#include "lua/LuaManager.h"
#include "lua/bind/Class.h"

namespace lua {

// Binds the manager's instance methods for scripts. The lambdas route DoFile and CallFunction to
// their Values variants, so arguments and results of any kind can cross, and Rest gathers the
// trailing script arguments into one list.
void RegisterLuaManager(State& state) {
  Class<LuaManager>(state, "LuaManager")
      .base<engine::Component>()
      .method("InitStart",
              [](LuaManager& m, LuaRef ready) {
                // Stays empty when the script passes no function, so no wrapper is built around an
                // empty reference. Otherwise the captured copy of the reference keeps the script
                // function alive until the callback is destroyed.
                std::function<void()> done;
                if (ready) done = [ready] { ready.call(); };
                m.InitStart(std::move(done));
              })
      .method("DoFile", [](LuaManager& m, const std::string& name) { return m.DoFileValues(name); })
      .method("CallFunction", [](LuaManager& m, const std::string& path,
                                 Rest<Value> args) { return m.CallFunctionValues(path, args.items); })
      .method("CallLuaNetwork", [](LuaManager& m, Rest<Value> args) { return m.CallLuaNetwork(args.items); })
      .method("LuaGC", &LuaManager::LuaGC)
      .method("Close", &LuaManager::Close)
      .method("OpenZbsDebugger", &LuaManager::OpenZbsDebugger);

  Class<LuaValueInfo>(state, "LuaValueInfo")
      .constructor<>()
      .field("name", &LuaValueInfo::name)
      .field("valueType", &LuaValueInfo::valueType)
      .field("valueStr", &LuaValueInfo::valueStr)
      .field("isValue", &LuaValueInfo::isValue);
}

}  // namespace lua
