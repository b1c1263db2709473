// The components that decide when an effect has finished. ParticleLoopSet
// watches the effect's particle systems (and an optional time limit) and,
// with a loop delay, replays the effect that long after it ended.
// ParticleAutoDestruction, derived from it, then hands the object back to
// its pool (or destroys it) and calls the script back. AnimtorTimeCtrl does
// the release after a fixed time, for effects without particle ends.
// Main thread only; the per-frame checks allocate nothing.
#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/ParticleSystem.h"
#include "lua/bind/LuaRef.h"

class ParticleLoopSet : public engine::Component {
 public:
  ParticleLoopSet() = default;
  ParticleLoopSet(const ParticleLoopSet& other);

  // The particle systems of the object's subtree, taken when the component wakes.
  std::vector<engine::Handle<engine::ParticleSystem>> particleSystems;
  bool allStopped = false;
  float duration = 0;      // > 0: ends after this much game time even while playing
  float playingTime = 0;   // what is left of duration
  float loopDelay = 0;     // > 0: replays this long after it ended
  double replayTime = 0;   // game time the replay is due; 0: none

  // Every system stopped (true for none); with a duration, also its end.
  bool CheckPlayEnd();
  // Once, when the end is detected.
  virtual void StopHandler();
  void Reset();

 protected:
  void Awake() override;
  void Update() override;
};

class ParticleAutoDestruction final : public ParticleLoopSet {
 public:
  ParticleAutoDestruction() = default;
  // A copy keeps its pool, not its script callback.
  ParticleAutoDestruction(const ParticleAutoDestruction& other)
      : ParticleLoopSet(other), poolType(other.poolType), poolName(other.poolName) {}

  std::string poolType;  // "": destroyed instead of pooled
  std::string poolName;
  lua::LuaRef luaF;
  lua::LuaRef luaT;

  void AddCallback(lua::LuaRef fn, lua::LuaRef table) {
    luaF = std::move(fn);
    luaT = std::move(table);
  }
  // Without a loop delay: back to the pool (or destroyed), then luaF(luaT).
  void StopHandler() override;
};

class AnimtorTimeCtrl : public engine::Component {
 public:
  std::string poolType;
  std::string poolName;
  float duration = 0;
  double start_time = 0;

  void Reset();

 protected:
  // The clock starts when the object becomes active, so a copy taken from
  // a pool again runs its whole time.
  void OnEnable() override { Reset(); }
  void Update() override;
};

namespace engine {
class ComponentRegistry;
}
// "ParticleLoopSet", "ParticleAutoDestruction" (duration, loopDelay,
// poolType, poolName) and "AnimtorTimeCtrl" (poolType, poolName, duration).
void registerEffectComponents(engine::ComponentRegistry& registry);
