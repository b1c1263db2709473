// Resumable routines for scripts: Lua coroutines that the engine loop
// resumes, each driven by an engine routine on the host component (so a
// script routine dies with that component, as C++ routines do).
//
//   local co = coroutine.start(function(a)
//     coroutine.wait(2)          -- 2 s of scaled time (engine WaitForSeconds)
//     coroutine.waitRealtime(1)  -- 1 s of unscaled time
//     coroutine.step()           -- the next frame (a plain coroutine.yield too)
//     coroutine.endOfFrame()     -- the end of this frame
//   end, 1)
//   coroutine.stop(co)
//
// start runs the function at once up to its first wait. An error inside a
// routine is logged with its traceback and ends that routine only.
#pragma once

#include <memory>
#include <unordered_map>

#include "lua/bind/LuaApi.h"

#include "engine/Object.h"

namespace engine {
class Component;
}

namespace lua {

class State;

class Routines {
 public:
  struct Routine;

  explicit Routines(State& state);
  ~Routines();

  // Adds coroutine.start/wait/waitRealtime/step/endOfFrame/stop.
  void open(lua_State* L);

  void setHost(engine::Component* host);
  engine::Component* host() const;

  // Script routines started and not yet finished.
  size_t running() const { return active_.size(); }
  void stopAll();

  // For the Lua functions (Routines.cpp).
  Routine* find(lua_State* co) const;
  void add(lua_State* co, std::shared_ptr<Routine> r);
  void forget(lua_State* co);
  State& state() { return state_; }
  bool closing() const { return closing_; }

 private:
  State& state_;
  engine::Handle<engine::Component> host_;
  std::unordered_map<lua_State*, std::shared_ptr<Routine>> active_;
  bool closing_ = false;
};

}  // namespace lua
