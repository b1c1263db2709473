// The per-frame driver.
#include "lua/bind/Looper.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "lua/bind/Call.h"
#include "lua/bind/Stack.h"
#include "lua/bind/State.h"

namespace lua {

namespace {

// Calls the global `name` with numbers when the scripts define it.
void raise(State& state, const char* name, std::initializer_list<double> args) {
  State::Entry entry(state);
  lua_State* L = state.L();
  lua_pushstring(L, name);
  // The raw read bypasses a metatable on the globals table, so a name the scripts never defined
  // reads as nil and is skipped quietly.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  for (double a : args) lua_pushnumber(L, a);
  SafeCall(entry, static_cast<int>(args.size()), 0);
}

}  // namespace

LuaLooper* LuaLooper::Attach(engine::GameObject& host, State& state) {
  LuaLooper* looper = host.GetComponent<LuaLooper>();
  if (!looper) looper = host.AddComponent<LuaLooper>();
  if (looper) looper->core_ = state.core();
  return looper;
}

State* LuaLooper::state() const {
  auto core = core_.lock();
  return core ? core->owner : nullptr;
}

engine::Routine LuaLooper::releaseEachFrame(std::weak_ptr<StateCore> core) {
  while (true) {
    co_await engine::EndOfFrame{};
    // The lock lasts one round only, so the suspended routine does not keep the core alive between
    // frames.
    auto c = core.lock();
    if (!c || !c->owner) co_return;
    c->owner->releasePending();
  }
}

void LuaLooper::OnEnable() {
  // Attach sets core_ only after AddComponent returns; an OnEnable that runs before that starts
  // nothing, and Update starts the routine later.
  if (!core_.expired()) releaser_ = StartCoroutine(releaseEachFrame(core_));
}

void LuaLooper::OnDisable() { StopCoroutine(releaser_); }

void LuaLooper::Update() {
  if (!releaser_.running() && !core_.expired()) releaser_ = StartCoroutine(releaseEachFrame(core_));
  // From an empty backlog, a 0.5 s frame is cut to 1/3 s; with a 0.02 s step that runs 16 steps
  // and carries about 0.013 s into the next frame.
  fixedBacklog_ = std::min(fixedBacklog_ + engine::Time::deltaTime(), kMaxFixedTimePerFrame);
  // The step as scripts set it (Time.fixedDeltaTime), read once per frame.
  const double fixedStep = WidenFloat(engine::Time::fixedDeltaTime());
  while (fixedBacklog_ >= fixedStep) {
    fixedBacklog_ -= fixedStep;
    // Looked up again for each step, because the script run by the previous one may have closed
    // the state.
    State* s = state();
    if (!s) return;
    raise(*s, "FixedUpdate", {fixedStep});
  }
  if (State* s = state()) raise(*s, "Update", {WidenFloat(engine::Time::deltaTime()), WidenFloat(engine::Time::unscaledDeltaTime())});
}

void LuaLooper::LateUpdate() {
  if (State* s = state()) raise(*s, "LateUpdate", {});
}

}  // namespace lua
