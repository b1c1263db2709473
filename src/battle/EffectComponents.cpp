// The effect end components.
#include "battle/EffectComponents.h"

#include "assets/ObjectPoolManager.h"
#include "core/Facade.h"
#include "core/HostLog.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Time.h"

namespace {

// Shared end of a finished effect. An empty poolType means the object belongs to no pool and is
// destroyed.
void release(engine::GameObject& go, const std::string& poolType, const std::string& poolName) {
  if (poolType.empty()) {
    engine::Destroy(&go);
    return;
  }
  // Without a pool manager nothing could take the object back, so it is destroyed instead of being
  // left in the scene.
  if (auto* pools = AppFacade::Instance().GetManager<ObjectPoolManager>(ManagerName::ObjectPool))
    pools->ReleaseWithType(poolType, poolName, &go);
  else
    engine::Destroy(&go);
}

}  // namespace

// Copies settings, not progress: playingTime starts from the full duration, and the flags keep
// their defaults. The particle list is left empty because the source's handles point into the
// source's subtree; Awake fills it from the copy's own.
ParticleLoopSet::ParticleLoopSet(const ParticleLoopSet& other)
    : Component(other), duration(other.duration), playingTime(other.duration), loopDelay(other.loopDelay) {}

void ParticleLoopSet::Awake() {
  particleSystems.clear();
  for (engine::ParticleSystem* p : gameObject().GetComponentsInChildren<engine::ParticleSystem>(true))
    particleSystems.emplace_back(p);
  // The combination is logged but not corrected, so both values stay in force.
  if (loopDelay > 0 && duration > 0) HostLog::LogError("loopDelay与duration不能同时大于0");
  playingTime = duration;
}

// Changes state: each call takes one frame off playingTime, so call it once per frame. With
// duration 2 and frames of 0.5 the fourth call returns true, or an earlier one if the systems have
// stopped by then. Destroyed systems count as stopped.
bool ParticleLoopSet::CheckPlayEnd() {
  bool stopped = true;
  for (const auto& p : particleSystems)
    if (const engine::ParticleSystem* live = p.get(); live && !live->isStopped()) {
      stopped = false;
      break;
    }
  if (duration > 0) {
    playingTime -= engine::Time::deltaTime();
    return playingTime <= 0 || stopped;
  }
  return stopped;
}

// An end at time 10 with loopDelay 1.5 sets the replay for 11.5; Update picks it up there.
void ParticleLoopSet::StopHandler() {
  if (loopDelay > 0) replayTime = engine::Time::time() + loopDelay;
}

void ParticleLoopSet::Reset() {
  allStopped = false;
  replayTime = 0;
  playingTime = duration;
}

// allStopped latches the end, so StopHandler runs once per run until a replay or Reset clears it.
void ParticleLoopSet::Update() {
  if (replayTime > 0 && engine::Time::time() >= replayTime) {
    allStopped = false;
    replayTime = 0;
    playingTime = duration;
    // Off and on again: the particle systems play from their start.
    gameObject().SetActive(false);
    gameObject().SetActive(true);
  }
  if (!allStopped) {
    allStopped = CheckPlayEnd();
    if (allStopped) StopHandler();
  }
}

// The base handler goes first to schedule a replay; an effect with a loop delay is then kept and
// its callback is not called.
void ParticleAutoDestruction::StopHandler() {
  ParticleLoopSet::StopHandler();
  if (loopDelay != 0) return;
  if (poolType.empty()) {
    engine::Destroy(&gameObject());
    particleSystems.clear();
  } else {
    release(gameObject(), poolType, poolName);
  }
  if (!luaF) return;
  if (luaT) luaF.call({lua::Value(luaT)});
  else luaF.call();
}

void AnimtorTimeCtrl::Reset() { start_time = engine::Time::time(); }

// The comparison is strict: started at 10 with duration 2, the object is released in the first
// frame later than 12.
void AnimtorTimeCtrl::Update() {
  if (engine::Time::time() - start_time > duration) {
    // Once: a pooled copy is inactive from here until it is taken again.
    start_time = engine::Time::time();
    release(gameObject(), poolType, poolName);
  }
}

void registerEffectComponents(engine::ComponentRegistry& registry) {
  registry.add<ParticleLoopSet>("ParticleLoopSet")
      .field("duration", &ParticleLoopSet::duration)
      .field("loopDelay", &ParticleLoopSet::loopDelay);
  registry.add<ParticleAutoDestruction>("ParticleAutoDestruction")
      .field("duration", &ParticleAutoDestruction::duration)
      .field("loopDelay", &ParticleAutoDestruction::loopDelay)
      .field("poolType", &ParticleAutoDestruction::poolType)
      .field("poolName", &ParticleAutoDestruction::poolName);
  registry.add<AnimtorTimeCtrl>("AnimtorTimeCtrl")
      .field("poolType", &AnimtorTimeCtrl::poolType)
      .field("poolName", &AnimtorTimeCtrl::poolName)
      .field("duration", &AnimtorTimeCtrl::duration);
}
