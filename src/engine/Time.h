// Frame time as the host reads it. The Engine's frame loop advances it; it is
// static so any subsystem can read the frame counter without an engine handle.
#pragma once

#include <cstdint>

namespace engine {

class Time {
 public:
  // Scaled seconds since start, and of the last frame.
  static double time();
  static float deltaTime();
  // Seconds unaffected by timeScale.
  static double unscaledTime();
  static float unscaledDeltaTime();
  // Real seconds since the process started, read at the call from the
  // engine's clock; on a stepped clock the sum of its steps (unscaledTime).
  static double realtimeSinceStartup();
  static double timeSinceLevelLoad();
  static float timeScale();
  static void setTimeScale(float scale);
  static int64_t frameCount();
  // The step of the fixed-rate updates (FixedUpdate), 0.02 s by default;
  // kept at 0.0001 s or more.
  static float fixedDeltaTime();
  static void setFixedDeltaTime(float seconds);

  // Driven by the Engine: one call per frame with the unscaled step in seconds.
  static void advanceFrame(double unscaledStep);
  // A scene was loaded: timeSinceLevelLoad starts over.
  static void markLevelLoaded();
  static void reset();
};

}  // namespace engine
