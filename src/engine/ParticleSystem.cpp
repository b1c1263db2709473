// The headless particle system.
#include "engine/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Time.h"

namespace engine {

// TwoConstants blends by random: 2 and 6 with random 0.25 give 3. Both curve modes read the single
// key list and ignore random.
float MinMaxCurve::Evaluate(float t, float random) const {
  switch (mode) {
    case MinMaxCurveMode::Constant:
      return constantMax;
    case MinMaxCurveMode::TwoConstants:
      return constantMin + (constantMax - constantMin) * random;
    case MinMaxCurveMode::Curve:
    case MinMaxCurveMode::TwoCurves: {
      if (curve.empty()) return 0;
      if (t <= curve.front().time) return curve.front().value * curveMultiplier;
      // Takes the first segment that ends at or after t, so keys must be in ascending time. Keys
      // (0, 1) and (1, 3) with multiplier 2 give 1.5 * 2 = 3 at t = 0.25. Two keys sharing a time
      // make a step: the earlier value holds at that time, the later one just after it.
      for (size_t i = 1; i < curve.size(); ++i) {
        const Key& a = curve[i - 1];
        const Key& b = curve[i];
        if (t <= b.time) {
          const float span = b.time - a.time;
          const float f = span > 0 ? (t - a.time) / span : 1;
          return (a.value + (b.value - a.value) * f) * curveMultiplier;
        }
      }
      return curve.back().value * curveMultiplier;
    }
  }
  return 0;
}

// Copies the settings only. The copy starts stopped, with no particles and its clock at zero, and
// takes its random sequence from the seed in Awake.
ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Component(other), main(other.main), emission(other.emission), randomSeed(other.randomSeed) {}

template <class F>
void ParticleSystem::forTree(bool withChildren, F&& f) {
  if (!withChildren) {
    f(*this);
    return;
  }
  // Self first, then the systems of the descendants (inactive ones too: their
  // state is set for when they become active).
  for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}

// Xorshift never leaves zero, so a zero seed is replaced by 1. This is the one place the generator
// is seeded: restart() leaves it running, so a second Play gives different particles from the
// first.
void ParticleSystem::Awake() { rng_ = randomSeed ? randomSeed : 1; }

void ParticleSystem::OnEnable() {
  if (main.playOnAwake) {
    restart();
    state_ = State::Playing;
  }
}

// Without playOnAwake the system stays stopped after the object is enabled again, until Play or
// Simulate starts it.
void ParticleSystem::OnDisable() {
  particles_.clear();
  state_ = State::Stopped;
  emitting_ = false;
}

// Rewinds the clock, the rate carry and the burst index together, but leaves state_ to the caller,
// which must set it afterwards.
void ParticleSystem::restart() {
  particles_.clear();
  // Storage for the most particles at once, taken when a run starts.
  particles_.reserve(static_cast<size_t>(std::max(main.maxParticles, 0)));
  time_ = 0;
  played_ = 0;
  emitCarry_ = 0;
  nextBurst_ = 0;
  emitting_ = true;
}

void ParticleSystem::Play(bool withChildren) {
  forTree(withChildren, [](ParticleSystem& p) {
    if (p.state_ == State::Playing && p.emitting_) return;
    // A system paused while emitting resumes where it was. One that has stopped emitting starts
    // over, and its fading particles are dropped.
    if (p.state_ == State::Stopped || !p.emitting_) p.restart();
    p.state_ = State::Playing;
  });
}

void ParticleSystem::Pause(bool withChildren) {
  forTree(withChildren, [](ParticleSystem& p) {
    if (p.state_ == State::Playing) p.state_ = State::Paused;
  });
}

void ParticleSystem::Stop(bool withChildren, StopBehavior behavior) {
  forTree(withChildren, [behavior](ParticleSystem& p) {
    p.emitting_ = false;
    if (behavior == StopBehavior::StopEmittingAndClear) p.particles_.clear();
    // With particles left the state must be Playing, because Update advances no other state;
    // advance() then sets Stopped when the last one dies.
    if (p.particles_.empty()) p.state_ = State::Stopped;
    else if (p.state_ == State::Paused) p.state_ = State::Playing;  // the live ones fade out
  });
}

void ParticleSystem::Clear(bool withChildren) {
  forTree(withChildren, [](ParticleSystem& p) {
    p.particles_.clear();
    // A system that still emits keeps its place in the cycle and goes on. One that was only
    // waiting for its particles to die has nothing left to do, so it stops here.
    if (p.state_ == State::Playing && !p.emitting_) p.state_ = State::Stopped;
  });
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart, bool fixedTimeStep) {
  forTree(withChildren, [&](ParticleSystem& p) {
    // A stopped system has no run to continue, so it starts over even when restart is false.
    if (restart || p.state_ == State::Stopped) p.restart();
    p.state_ = State::Playing;
    float left = std::max(t, 0.0f);
    if (fixedTimeStep) {
      // Bounded by the step count, whatever t is.
      const int steps = static_cast<int>(std::min(left / kFixedDeltaTime + 0.5f, 1e6f));
      // The step count is rounded to the nearest: t = 0.065 gives 3.25 + 0.5, cut to 3 steps, or
      // 0.06 s. simulationSpeed is not applied here, only in Update.
      for (int i = 0; i < steps; ++i) p.advance(kFixedDeltaTime);
    } else {
      p.advance(left);
    }
    // advance() may have ended the run, and that Stopped must not be turned into Paused.
    if (p.state_ == State::Playing) p.state_ = State::Paused;
  });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
  // emitting_ is already set during the start delay, so a system waiting to begin counts as alive,
  // and so does a paused one.
  auto alive = [](const ParticleSystem& p) { return (p.state_ != State::Stopped && p.emitting_) || !p.particles_.empty(); };
  if (!withChildren) return alive(*this);
  for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true))
    if (alive(*p)) return true;
  return false;
}

void ParticleSystem::Update() {
  if (state_ == State::Playing) advance(Time::deltaTime() * main.simulationSpeed);
}

float ParticleSystem::random01() {
  // xorshift32: cheap, and the same seed replays the same effect.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float exactly, so the result runs from 0 up to 16777215/16777216 and
  // never reaches 1.
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

// Particles beyond the cap are dropped, not owed for later. advance() moves time_ before calling
// this, so curves are sampled at the end of the stretch just covered.
void ParticleSystem::emit(int count) {
  const size_t cap = static_cast<size_t>(std::max(main.maxParticles, 0));
  const float t = main.duration > 0 ? std::clamp(time_ / main.duration, 0.0f, 1.0f) : 0;
  for (int i = 0; i < count && particles_.size() < cap; ++i) {
    Particle p;
    // A direction on the unit sphere.
    const float z = random01() * 2 - 1;
    const float a = random01() * 6.28318530718f;
    // A uniform height z with a uniform angle spreads directions evenly over the sphere; r is the
    // circle's radius at that height. The max keeps rounding from handing sqrt a negative number.
    const float r = std::sqrt(std::max(0.0f, 1 - z * z));
    const Vector3 dir{r * std::cos(a), r * std::sin(a), z};
    // Each particle draws five random numbers in a fixed order, even where a constant ignores its
    // draw, so switching a setting from constant to range does not shift the sequence for the
    // others.
    p.velocity = dir * main.startSpeed.Evaluate(t, random01());
    p.startSize = p.size = main.startSize.Evaluate(t, random01());
    p.startLifetime = p.remainingLifetime = std::max(main.startLifetime.Evaluate(t, random01()), 1e-4f);
    p.color = main.startColor;
    particles_.push_back(p);
  }
}

// Ages the existing particles before emitting, so new ones stay at the origin with their full
// lifetime until the next step.
void ParticleSystem::advance(float dt) {
  if (dt <= 0) return;
  // Age and move what lives; the dead leave by swapping with the last one.
  for (size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.remainingLifetime -= dt;
    if (p.remainingLifetime <= 0) {
      // i stays put, since the particle moved into this slot has not been aged yet. Particle order
      // is therefore not kept.
      particles_[i] = particles_.back();
      particles_.pop_back();
      continue;
    }
    p.position = p.position + p.velocity * dt;
    ++i;
  }
  played_ += dt;
  if (emitting_ && played_ >= main.startDelay) {
    const float duration = std::max(main.duration, 1e-3f);
    // Only the part of the step after the delay emits: with a delay of 1 and played_ going from
    // 0.99 to 1.01, step is 0.01.
    float step = std::min(dt, played_ - main.startDelay);
    // Walks the cycles this step covers (a long step of a looping system
    // wraps; bounded by the number of cycles it can cross).
    for (int guard = 0; step > 0 && emitting_ && guard < 10000; ++guard) {
      // With a duration of 5 and time_ at 4.99, a 0.02 step uses 0.01 to finish the cycle, wraps,
      // and spends the other 0.01 in the next one.
      const float room = duration - time_;
      const float used = std::min(step, room);
      const float from = time_;
      time_ += used;
      step -= used;
      const auto& bursts = emission.bursts;
      // The index moves past each burst, so it fires at most once a cycle. Both ends of the
      // stretch count, which lets a burst at time 0 fire after a wrap.
      while (nextBurst_ < bursts.size() && bursts[nextBurst_].time <= time_) {
        if (bursts[nextBurst_].time >= from) emit(bursts[nextBurst_].count);
        ++nextBurst_;
      }
      if (emission.enabled && emission.rateOverTime > 0) {
        emitCarry_ += emission.rateOverTime * used;
        // The small slack keeps 25 steps of 0.02 s at 10 per second at 5 particles.
        const int n = static_cast<int>(emitCarry_ + 1e-4f);
        // The slack can leave the carry slightly below zero; later steps pay it back, so no extra
        // particles build up.
        emitCarry_ -= static_cast<float>(n);
        emit(n);
      }
      if (time_ >= duration) {
        if (main.loop) {
          // The rate carry survives the wrap, and played_ keeps counting, so the start delay
          // applies to the first cycle only.
          time_ = 0;
          nextBurst_ = 0;
        } else {
          time_ = duration;
          emitting_ = false;
        }
      }
    }
  }
  if (!emitting_ && particles_.empty()) state_ = State::Stopped;
}

namespace {

// Fills a local curve and assigns it last, so a bad key or multiplier leaves out unchanged. Keys
// stay in the order given, and an empty list is accepted and evaluates to 0.
bool readCurve(MinMaxCurve& out, const Json& j, std::string& why) {
  if (j.is_number()) {
    out = MinMaxCurve(j.get<float>());
    return true;
  }
  if (j.is_array() && j.size() == 2 && j[0].is_number() && j[1].is_number()) {
    out = MinMaxCurve(j[0].get<float>(), j[1].get<float>());
    return true;
  }
  if (j.is_object() && j.contains("curve") && j["curve"].is_array()) {
    MinMaxCurve c;
    c.mode = MinMaxCurveMode::Curve;
    for (const Json& key : j["curve"]) {
      if (!key.is_array() || key.size() != 2 || !key[0].is_number() || !key[1].is_number()) {
        why = "a curve key is [time, value]";
        return false;
      }
      c.curve.push_back({key[0].get<float>(), key[1].get<float>()});
    }
    if (auto m = j.find("multiplier"); m != j.end()) {
      if (!m->is_number()) {
        why = "\"multiplier\" must be a number";
        return false;
      }
      c.curveMultiplier = m->get<float>();
    }
    out = std::move(c);
    return true;
  }
  why = "expected a number, [min, max] or {\"curve\": [[t, v], ...]}";
  return false;
}

// The field is a template argument, so each instance is a plain function with the signature
// custom() is given.
template <float ParticleSystem::MainModule::*F>
bool mainFloat(ParticleSystem& p, const Json& j, std::string& why) {
  return readValue(j, p.main.*F, why);
}

}  // namespace

// The keys are flat although the values are nested: rateOverTime and bursts go to emission,
// randomSeed to the system itself, the others to main.
void registerParticleComponents(ComponentRegistry& registry) {
  using PS = ParticleSystem;
  using MM = PS::MainModule;
  registry.add<PS>("ParticleSystem")
      .custom("duration", mainFloat<&MM::duration>)
      .custom("startDelay", mainFloat<&MM::startDelay>)
      .custom("simulationSpeed", mainFloat<&MM::simulationSpeed>)
      .custom("loop", [](PS& p, const Json& j, std::string& why) { return readValue(j, p.main.loop, why); })
      .custom("playOnAwake", [](PS& p, const Json& j, std::string& why) { return readValue(j, p.main.playOnAwake, why); })
      .custom("maxParticles", [](PS& p, const Json& j, std::string& why) { return readValue(j, p.main.maxParticles, why); })
      .custom("startColor", [](PS& p, const Json& j, std::string& why) { return readValue(j, p.main.startColor, why); })
      .custom("startLifetime", [](PS& p, const Json& j, std::string& why) { return readCurve(p.main.startLifetime, j, why); })
      .custom("startSpeed", [](PS& p, const Json& j, std::string& why) { return readCurve(p.main.startSpeed, j, why); })
      .custom("startSize", [](PS& p, const Json& j, std::string& why) { return readCurve(p.main.startSize, j, why); })
      .custom("rateOverTime", [](PS& p, const Json& j, std::string& why) { return readValue(j, p.emission.rateOverTime, why); })
      .custom("bursts",
              [](PS& p, const Json& j, std::string& why) {
                if (!j.is_array()) {
                  why = "expected [[time, count], ...]";
                  return false;
                }
                std::vector<PS::Burst> bursts;
                for (const Json& b : j) {
                  if (!b.is_array() || b.size() != 2 || !b[0].is_number() || !b[1].is_number_integer()) {
                    why = "a burst is [time, count]";
                    return false;
                  }
                  bursts.push_back({b[0].get<float>(), b[1].get<int>()});
                }
                // advance() walks bursts with a single index, so they must be in time order. Left
                // as [[2, 5], [0, 10]], the burst at 0 would wait behind the one at 2 and then be
                // skipped as already past.
                std::sort(bursts.begin(), bursts.end(), [](const PS::Burst& a, const PS::Burst& b) { return a.time < b.time; });
                p.emission.bursts = std::move(bursts);
                return true;
              })
      .custom("randomSeed", [](PS& p, const Json& j, std::string& why) {
        int seed = 0;
        if (!readValue(j, seed, why)) return false;
        // Read as an int, so a negative seed wraps: -1 becomes 4294967295.
        p.randomSeed = static_cast<uint32_t>(seed);
        return true;
      });
  registry.add<ParticleSystemRenderer>("ParticleSystemRenderer")
      .field("sortingOrder", &ParticleSystemRenderer::sortingOrder)
      .field("sortingLayerName", &ParticleSystemRenderer::sortingLayerName)
      .custom("materials", [](ParticleSystemRenderer& r, const Json& j, std::string& why) {
        return readRendererMaterials(r, j, why);
      });
}

}  // namespace engine
