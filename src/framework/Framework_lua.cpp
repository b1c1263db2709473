// The framework classes scripts see: the game manager's script operations
// (and the Java side's messages, for scripts that stand in for it), the
// per-frame tick list, and the interval timer with its TimerInfo records.
// Scripts reach the managers through LuaHelper, or as components of the
// "GameManager" object (GameObject.Find("GameManager"):GetComponent("TimerManager")).
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/GameManager.h"
#include "core/TickManager.h"
#include "framework/TimerManager.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// ---- ticks ----

// One action per script function, so RemoveTick(fn) finds what AddTick(fn)
// added; dropped (with its function) once removed as often as it was added.
struct ScriptTick {
  LuaRef fn;
  TickManager::Action action;
  int added = 0;
};

std::vector<ScriptTick>& scriptTicks() {
  static std::vector<ScriptTick> ticks;
  return ticks;
}

ScriptTick* findTick(const LuaRef& fn) {
  for (auto& t : scriptTicks())
    if (t.fn.refersToSameValue(fn)) return &t;
  return nullptr;
}

LuaRef checkFunction(const LuaRef& fn, int index) {
  if (!fn.isFunction()) throw ArgError(index, "function expected");
  return fn;
}

void addTick(const LuaRef& given) {
  LuaRef fn = checkFunction(given, 1);
  auto& ticks = scriptTicks();
  // Functions of a closed state never run again: drop them.
  for (size_t i = ticks.size(); i-- > 0;) {
    if (ticks[i].fn.valid()) continue;
    for (size_t n = TickManager::Size(); n-- > 0;) TickManager::RemoveTick(ticks[i].action);
    ticks.erase(ticks.begin() + static_cast<std::ptrdiff_t>(i));
  }
  ScriptTick* tick = findTick(fn);
  if (!tick) {
    ticks.push_back({fn, TickManager::MakeAction([fn] {
                       LuaRef f = fn;  // the list may drop the action while it runs
                       f.call();
                     })});
    tick = &ticks.back();
  }
  TickManager::AddTick(tick->action);
  ++tick->added;
}

void removeTick(const LuaRef& given) {
  LuaRef fn = checkFunction(given, 1);
  ScriptTick* tick = findTick(fn);
  if (!tick) return;
  TickManager::RemoveTick(tick->action);
  if (--tick->added > 0) return;
  auto& ticks = scriptTicks();
  ticks.erase(ticks.begin() + (tick - ticks.data()));
}

// ---- timers ----

// A timer target written in Lua: a function, or a table with a TimerUpdate
// method (called as target:TimerUpdate()).
class ScriptTimerTarget final : public ITimerTarget {
 public:
  ScriptTimerTarget(LuaRef target, LuaRef invokeMethod) : target_(std::move(target)), invoke_(std::move(invokeMethod)) {}
  void TimerUpdate() override {
    LuaRef target = target_;
    if (target.isFunction()) target.call();
    else LuaRef(invoke_).call({Value(target)});
  }
  const LuaRef& target() const { return target_; }

 private:
  LuaRef target_;
  LuaRef invoke_;
};

// Looks the method up inside Lua, so a failing __index is a script error.
constexpr const char* kInvokeTimerUpdate = R"(
  return function(target)
    local update = target.TimerUpdate
    if update == nil then error("timer target has no TimerUpdate function", 0) end
    return update(target)
  end)";

LuaRef compileInvoke(State& state) {
  lua_State* L = state.L();
  const int top = lua_gettop(L);
  LuaRef fn;
  if (luaL_loadbuffer(L, kInvokeTimerUpdate, std::char_traits<char>::length(kInvokeTimerUpdate), "=TimerInfo") == 0 &&
      lua_pcall(L, 0, 1, 0) == 0)
    fn = state.makeRef(-1);
  lua_settop(L, top);
  return fn;
}

// The info argument of the timer manager's methods (stack slot 2, after self).
TimerManager::Info checkInfo(const TimerManager::Info& info) {
  if (!info) throw ArgError(2, "TimerInfo expected, got nil");
  return info;
}

}  // namespace

void RegisterFramework(State& state) {
  Class<GameManager>(state, "GameManager")
      .base<engine::Component>()
      .field("updateMaxSize", &GameManager::updateMaxSize)
      .field("isExtractRes", &GameManager::isExtractRes)
      .method("SaveAuthTokenToLocal", &GameManager::SaveAuthTokenToLocal)
      .method("CheckExtractResource", &GameManager::CheckExtractResource)
      .method("StartUpdateResource", &GameManager::StartUpdateResource)
      .method("OnUpdateResource", &GameManager::OnUpdateResource)
      .method("SaveFile", &GameManager::SaveFile)
      .method("OnResourceInited", &GameManager::OnResourceInited)
      .method("UnZipBaseData", &GameManager::UnZipBaseData)
      .method("SetPreLoadTips", &GameManager::SetPreLoadTips)
      .method("LoadFontSet", &GameManager::LoadFontSet)
      .method("FontSetComplete", &GameManager::FontSetComplete)
      .method("PrepareEnd", &GameManager::PrepareEnd)
      .method("CreateLoad", &GameManager::CreateLoad)
      .method("LoadDispose", &GameManager::LoadDispose)
      .method("ReLoad", &GameManager::ReLoad)
      .method("goComment", &GameManager::goComment)
      // what the Java side sends by name
      .method("AndroidMessage", &GameManager::AndroidMessage)
      .method("AndroidJsonData", &GameManager::AndroidJsonData)
      .method("AndroidToScript", &GameManager::AndroidToScript)
      .method("GoogleLoginBack", &GameManager::GoogleLoginBack);

  Class<TickManager>(state, "TickManager")
      .field("count", &TickManager::count)
      .method("AddTick", [](LuaRef fn) { addTick(fn); })
      .method("RemoveTick", [](LuaRef fn) { removeTick(fn); });

  LuaRef invoke = compileInvoke(state);
  Class<TimerInfo>(state, "TimerInfo")
      .method("New",
              [invoke](const std::string& className, LuaRef target) {
                if (!target.valid()) throw ArgError(2, "function or table expected");
                return std::make_shared<TimerInfo>(className, std::make_shared<ScriptTimerTarget>(target, invoke));
              })
      .field("tick", &TimerInfo::tick)
      .field("stop", &TimerInfo::stop)
      .field("delete", &TimerInfo::delete_)
      .field("className", &TimerInfo::className)
      .property("target", [](TimerInfo& info) {
        auto* script = dynamic_cast<ScriptTimerTarget*>(info.target.get());
        return script ? script->target() : LuaRef();
      });

  Class<TimerManager>(state, "TimerManager")
      .base<engine::Component>()
      .property("Interval", &TimerManager::Interval, &TimerManager::SetInterval)
      .method("StartTimer", &TimerManager::StartTimer)
      .method("StopTimer", &TimerManager::StopTimer)
      .method("AddTimerEvent", [](TimerManager& m, TimerManager::Info info) { m.AddTimerEvent(checkInfo(info)); })
      .method("RemoveTimerEvent", [](TimerManager& m, TimerManager::Info info) { m.RemoveTimerEvent(checkInfo(info)); })
      .method("StopTimerEvent", [](TimerManager& m, TimerManager::Info info) { m.StopTimerEvent(checkInfo(info)); })
      .method("ResumeTimerEvent",
              [](TimerManager& m, TimerManager::Info info) { m.ResumeTimerEvent(checkInfo(info)); });
}

}  // namespace lua
