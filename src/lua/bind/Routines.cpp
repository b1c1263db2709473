// Script routines over engine routines.
#include "lua/bind/Routines.h"

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "lua/bind/Call.h"
#include "lua/bind/State.h"

namespace lua {

enum class WaitKind { NextFrame, Seconds, Realtime, EndOfFrame };

struct Routines::Routine {
  std::weak_ptr<StateCore> core;
  Routines* owner = nullptr;
  lua_State* co = nullptr;
  LuaRef thread;  // keeps the coroutine from being collected
  WaitKind wait = WaitKind::NextFrame;
  double seconds = 0;
  engine::Coroutine engineRoutine;
  bool stopped = false;
};

namespace {

// Resumes the coroutine; true while it waits again. `L` is the thread doing
// the resuming (for the traceback of a failure).
bool resume(lua_State* L, Routines::Routine& r, int nargs) {
  r.wait = WaitKind::NextFrame;
  const int status = lua_resume(r.co, nargs);
  if (status == LUA_YIELD) {
    lua_settop(r.co, 0);
    return !r.stopped;
  }
  if (status != 0) engine::Log::error("coroutine: " + ErrorWithTraceback(L, r.co));
  return false;
}

bool alive(const Routines::Routine& r) {
  auto core = r.core.lock();
  return core && core->owner && !r.stopped;
}

// Forgets the routine when its engine routine ends, however it ends
// (finished, failed, stopped, or its component destroyed).
struct Farewell {
  std::shared_ptr<Routines::Routine> r;
  ~Farewell() {
    if (alive(*r) && !r->owner->closing()) r->owner->forget(r->co);
  }
};

engine::Routine drive(std::shared_ptr<Routines::Routine> r) {
  Farewell farewell{r};
  while (true) {
    switch (r->wait) {
      case WaitKind::Seconds: co_await engine::WaitForSeconds(r->seconds); break;
      case WaitKind::Realtime: co_await engine::WaitForSecondsRealtime(r->seconds); break;
      case WaitKind::EndOfFrame: co_await engine::EndOfFrame{}; break;
      case WaitKind::NextFrame: co_await engine::NextFrame{}; break;
    }
    if (!alive(*r)) co_return;
    State* state = r->core.lock()->owner;
    bool again = false;
    {
      State::Entry entry(*state);
      again = resume(state->L(), *r, 0);
    }  // a script may have closed the state: it can be gone from here on
    if (!again) co_return;
  }
}

Routines& routinesOf(lua_State* L) { return State::from(L)->routines(); }

int start(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  Routines& routines = routinesOf(L);
  engine::Component* host = routines.host();
  if (!host) return luaL_error(L, "coroutine.start: no component runs script routines yet");
  // Running the routine's first stretch is a host-to-script call like any
  // other: a routine starting routines recursively is refused past the bound.
  State& state = routines.state();
  if (state.callDepth() >= state.maxCallDepth()) return RaiseTooDeep(L, state.maxCallDepth());
  const int nargs = lua_gettop(L) - 1;
  lua_State* co = lua_newthread(L);
  auto r = std::make_shared<Routines::Routine>();
  r->core = routines.state().core();
  r->owner = &routines;
  r->co = co;
  r->thread = routines.state().makeRef(-1, L);
  lua_pop(L, 1);
  lua_xmove(L, co, nargs + 1);
  routines.forget(co);
  routines.add(co, r);
  bool again = false;
  {
    State::Entry entry(state);  // never the outermost: the calling script runs under one
    again = resume(L, *r, nargs);
  }
  if (again) r->engineRoutine = host->StartCoroutine(drive(r));
  if (!r->engineRoutine) routines.forget(co);  // finished, failed, or refused by the host
  lua_pushthread(co);
  lua_xmove(co, L, 1);
  return 1;
}

int waitWith(lua_State* L, WaitKind kind, bool takesSeconds) {
  const double seconds = takesSeconds ? luaL_checknumber(L, 1) : 0;
  Routines::Routine* r = routinesOf(L).find(L);
  if (!r) return luaL_error(L, "coroutine waits only work inside coroutine.start");
  r->wait = kind;
  r->seconds = seconds;
  return lua_yield(L, 0);
}

int wait(lua_State* L) { return waitWith(L, WaitKind::Seconds, true); }
int waitRealtime(lua_State* L) { return waitWith(L, WaitKind::Realtime, true); }
int step(lua_State* L) { return waitWith(L, WaitKind::NextFrame, false); }
int endOfFrame(lua_State* L) { return waitWith(L, WaitKind::EndOfFrame, false); }

int stop(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  if (!co) return 0;
  Routines& routines = routinesOf(L);
  if (Routines::Routine* r = routines.find(co)) {
    r->stopped = true;
    if (engine::Component* host = routines.host()) host->StopCoroutine(r->engineRoutine);
    routines.forget(co);
  }
  return 0;
}

}  // namespace

Routines::Routines(State& state) : state_(state) {}
Routines::~Routines() { stopAll(); }

void Routines::open(lua_State* L) {
  lua_getglobal(L, "coroutine");
  const luaL_Reg fns[] = {{"start", start},       {"wait", wait},           {"waitRealtime", waitRealtime},
                          {"step", step},         {"endOfFrame", endOfFrame}, {"stop", stop},
                          {nullptr, nullptr}};
  for (const luaL_Reg* f = fns; f->name; ++f) {
    lua_pushcfunction(L, f->func);
    lua_setfield(L, -2, f->name);
  }
  lua_pop(L, 1);
}

void Routines::setHost(engine::Component* host) { host_ = engine::Handle<engine::Component>(host); }
engine::Component* Routines::host() const { return host_.get(); }

Routines::Routine* Routines::find(lua_State* co) const {
  auto it = active_.find(co);
  return it == active_.end() ? nullptr : it->second.get();
}

void Routines::add(lua_State* co, std::shared_ptr<Routine> r) { active_[co] = std::move(r); }

void Routines::forget(lua_State* co) { active_.erase(co); }

void Routines::stopAll() {
  closing_ = true;
  auto active = std::move(active_);
  active_.clear();
  engine::Component* h = host();
  for (auto& [co, r] : active) {
    r->stopped = true;
    if (h) h->StopCoroutine(r->engineRoutine);
  }
  closing_ = false;
}

}  // namespace lua
