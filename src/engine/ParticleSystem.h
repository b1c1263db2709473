// Particle systems as the headless engine has them: a system emits
// particles from its object's origin over its duration, ages them on game
// time and lets them die; what is alive is observable state (positions,
// sizes, colours), which the renderer draws as quads. Its renderer holds
// the material and the sorting order.
//
// States: playing (emitting, or no longer emitting while particles live),
// paused, stopped. A system stops by itself once it no longer emits and its
// last particle died: a non-looping one after its duration, any one after
// Stop(). Enabling the object plays a system from its start when
// playOnAwake is set; disabling it stops and clears it, so deactivating
// then reactivating an object restarts its effects.
//
// Particle storage is reserved once for maxParticles: a playing system
// allocates nothing per frame. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/MaterialRenderer.h"

namespace engine {

class ComponentRegistry;

enum class MinMaxCurveMode { Constant = 0, Curve = 1, TwoCurves = 2, TwoConstants = 3 };

// A value as the main module holds it: one constant, a random pick between
// two constants, or a curve over the system's duration (keys of (time 0..1,
// value), linear between them) times a multiplier.
struct MinMaxCurve {
  struct Key {
    float time = 0;
    float value = 0;
  };
  MinMaxCurveMode mode = MinMaxCurveMode::Constant;
  float constantMin = 0;
  float constantMax = 0;
  float curveMultiplier = 1;
  std::vector<Key> curve;

  MinMaxCurve() = default;
  MinMaxCurve(float constant) : constantMin(constant), constantMax(constant) {}
  MinMaxCurve(float min, float max) : mode(MinMaxCurveMode::TwoConstants), constantMin(min), constantMax(max) {}

  // Constant mode reads and writes constantMax (as the engine's own type does).
  float constant() const { return constantMax; }
  void setConstant(float value) { constantMin = constantMax = value; }

  // The value at normalised time t (0..1) with `random` in [0, 1].
  float Evaluate(float t, float random) const;
};

class ParticleSystem : public Component {
 public:
  struct MainModule {
    float duration = 5;
    bool loop = true;
    float startDelay = 0;
    MinMaxCurve startLifetime{5};
    MinMaxCurve startSpeed{5};
    MinMaxCurve startSize{1};
    Color startColor = Color::white();
    float simulationSpeed = 1;
    bool playOnAwake = true;
    int maxParticles = 1000;
  };
  struct Burst {
    float time = 0;
    int count = 0;
  };
  struct EmissionModule {
    bool enabled = true;
    float rateOverTime = 10;
    std::vector<Burst> bursts;
  };
  struct Particle {
    Vector3 position;  // in the system's local space
    Vector3 velocity;
    float startSize = 1;
    float size = 1;
    float startLifetime = 1;
    float remainingLifetime = 1;
    Color color = Color::white();
  };
  enum class StopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };

  ParticleSystem() = default;
  ParticleSystem(const ParticleSystem& other);

  MainModule main;
  EmissionModule emission;
  // Seeds the system's own random sequence (the same seed gives the same particles).
  uint32_t randomSeed = 1;

  // withChildren: the particle systems of the object's descendants too.
  void Play(bool withChildren = true);
  void Pause(bool withChildren = true);
  void Stop(bool withChildren = true, StopBehavior behavior = StopBehavior::StopEmitting);
  void Clear(bool withChildren = true);
  // Advances by `t` seconds at once (restart: from the start, cleared
  // first), on steps of Time::fixedDeltaTime when fixedTimeStep, else in one
  // step. The system is left paused, as the engine's own Simulate leaves it.
  void Simulate(float t, bool withChildren = true, bool restart = true, bool fixedTimeStep = true);
  // Still emitting or with live particles (any of the children too).
  bool IsAlive(bool withChildren = true) const;

  bool isPlaying() const { return state_ == State::Playing; }
  bool isPaused() const { return state_ == State::Paused; }
  bool isStopped() const { return state_ == State::Stopped; }
  bool isEmitting() const { return state_ == State::Playing && emitting_; }
  // Seconds into the current cycle of the duration.
  float time() const { return time_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }

  // The system's seconds between fixed steps of Simulate.
  static constexpr float kFixedDeltaTime = 0.02f;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  enum class State { Stopped, Playing, Paused };
  template <class F>
  void forTree(bool withChildren, F&& f);
  void restart();
  void advance(float dt);
  void emit(int count);
  float random01();

  State state_ = State::Stopped;
  bool emitting_ = false;
  float time_ = 0;        // into the current cycle
  float played_ = 0;      // since Play, delay included
  float emitCarry_ = 0;   // fractional particles owed by the rate
  size_t nextBurst_ = 0;  // the next burst of this cycle
  uint32_t rng_ = 1;
  std::vector<Particle> particles_;
};

// The renderer of a particle system (material and sorting order).
class ParticleSystemRenderer : public Renderer {};

// "ParticleSystem": duration, loop, startDelay, startLifetime, startSpeed,
// startSize (a number, [min, max] or {"curve": [[t, v], ...],
// "multiplier": m}), startColor, simulationSpeed, playOnAwake,
// maxParticles, rateOverTime, bursts ([[time, count], ...]), randomSeed;
// "ParticleSystemRenderer": sortingOrder, sortingLayerName, materials.
void registerParticleComponents(ComponentRegistry& registry);

}  // namespace engine
