#include "engine/Time.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/StateReset.h"

namespace engine {

namespace {
struct TimeState {
  double time = 0;
  double unscaledTime = 0;
  double levelLoadTime = 0;
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float timeScale = 1;
  float fixedDeltaTime = 0.02f;
  int64_t frameCount = 0;
};
TimeState& state() {
  static TimeState s;
  return s;
}
}  // namespace

double Time::time() { return state().time; }
float Time::deltaTime() { return state().deltaTime; }
double Time::unscaledTime() { return state().unscaledTime; }
float Time::unscaledDeltaTime() { return state().unscaledDeltaTime; }
// Real time at the call, as the engine's clock keeps it (a stepped clock's stays its own).
double Time::realtimeSinceStartup() { return Engine::instance().clock().realtimeSinceStartup(); }
double Time::timeSinceLevelLoad() { return state().time - state().levelLoadTime; }
float Time::timeScale() { return state().timeScale; }
void Time::setTimeScale(float scale) { state().timeScale = std::max(0.0f, scale); }
int64_t Time::frameCount() { return state().frameCount; }
float Time::fixedDeltaTime() { return state().fixedDeltaTime; }
void Time::setFixedDeltaTime(float seconds) {
  // Not a number, zero or negative would stall the fixed updates or run them without end.
  state().fixedDeltaTime = seconds >= 0.0001f ? seconds : 0.0001f;
}

void Time::advanceFrame(double unscaledStep) {
  auto& s = state();
  s.unscaledDeltaTime = static_cast<float>(unscaledStep);
  s.unscaledTime += unscaledStep;
  s.deltaTime = static_cast<float>(unscaledStep * s.timeScale);
  s.time += s.deltaTime;
  ++s.frameCount;
}

void Time::markLevelLoaded() { state().levelLoadTime = state().time; }
void Time::reset() { state() = TimeState{}; }
const StateReset timeReset(&Time::reset);

}  // namespace engine
