// EffectManager and the effect end components as scripts see them.
#include <string>

#include "battle/EffectComponents.h"
#include "battle/EffectManager.h"
#include "engine/GameObject.h"
#include "lua/bind/Class.h"

namespace lua {

// Hands scripts the effect manager and three end components by registering one Lua class for each
// with the given state. Most manager calls go through small lambdas that take names by reference
// and pass them on with the Lua function and table; the remaining calls bind the member directly.
// CreateEffectWithTypeFromPool and EffectLayerActive are not bound, so scripts ask for effects
// through the three Create calls. The component classes also expose pool names and timing as plain
// fields, written without a setter in between.
void RegisterEffects(State& state) {
  using EM = EffectManager;
  using engine::GameObject;

  Class<EM>(state, "EffectManager")
      .base<engine::Component>()
      .method("CreateEffectWithType",
              [](EM& m, const std::string& poolType, const std::string& abName, const std::string& assetName,
                 LuaRef fn, LuaRef table, int count) { m.CreateEffectWithType(poolType, abName, assetName, fn, table, count); })
      .method("CreateEffect",
              [](EM& m, const std::string& abName, const std::string& assetName, LuaRef fn, LuaRef table, int count) {
                m.CreateEffect(abName, assetName, fn, table, count);
              })
      .method("CreateUIEffect", [](EM& m, const std::string& name, GameObject* parent, LuaRef fn, LuaRef table,
                                   int count) { m.CreateUIEffect(name, parent, fn, table, count); })
      .method("SetParticleSystemSortLayer", &EM::SetParticleSystemSortLayer)
      .method("ResetSpeed", &EM::ResetSpeed)
      .method("ResetSize", &EM::ResetSize)
      .method("DisposeEffect", &EM::DisposeEffect);

  Class<ParticleLoopSet>(state, "ParticleLoopSet")
      .base<engine::Component>()
      .method("Reset", &ParticleLoopSet::Reset)
      .method("CheckPlayEnd", &ParticleLoopSet::CheckPlayEnd)
      .method("StopHandler", [](ParticleLoopSet& p) { p.StopHandler(); })
      .field("duration", &ParticleLoopSet::duration)
      .field("loopDelay", &ParticleLoopSet::loopDelay);

  // StopHandler is bound a second time with the derived type, so name lookup starts at
  // ParticleAutoDestruction instead of its base.
  Class<ParticleAutoDestruction>(state, "ParticleAutoDestruction")
      .base<ParticleLoopSet>()
      .method("AddCallback", [](ParticleAutoDestruction& p, LuaRef fn, LuaRef table) { p.AddCallback(fn, table); })
      .method("StopHandler", [](ParticleAutoDestruction& p) { p.StopHandler(); })
      .field("poolType", &ParticleAutoDestruction::poolType)
      .field("poolName", &ParticleAutoDestruction::poolName);

  // The base here is Component, not ParticleLoopSet, so Reset and duration need their own
  // bindings.
  Class<AnimtorTimeCtrl>(state, "AnimtorTimeCtrl")
      .base<engine::Component>()
      .method("Reset", &AnimtorTimeCtrl::Reset)
      .field("poolType", &AnimtorTimeCtrl::poolType)
      .field("poolName", &AnimtorTimeCtrl::poolName)
      .field("duration", &AnimtorTimeCtrl::duration);
}

}  // namespace lua
