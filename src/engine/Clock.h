// Where frame time comes from. The Engine asks its clock once per frame;
// the clock waits until the frame is due and says how long it was.
#pragma once

#include <chrono>
#include <limits>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Waits for the next frame; returns the unscaled seconds since the previous one.
  virtual double tick() = 0;
  // How long a frame may wait for background work it is about to hand out
  // (a file a writer thread is closing) without costing frames.
  virtual double waitBudget() const = 0;
  // Real seconds since the process started, read at the call (not the
  // frame's time): Time.realtimeSinceStartup.
  virtual double realtimeSinceStartup() const = 0;
};

// Fixed steps, no waiting: for tests and fast headless runs.
class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(double delta = 1.0 / 30) : delta_(delta) {}
  double tick() override { return delta_; }
  // Frames take no real time: waiting costs none, and keeps every run's frame count the same.
  double waitBudget() const override { return std::numeric_limits<double>::infinity(); }
  // Its real time is its own: the sum of its steps, the same on every run.
  double realtimeSinceStartup() const override;
  void setDelta(double delta) { delta_ = delta; }
  double delta() const { return delta_; }

 private:
  double delta_;
};

// How a wall clock paces frames.
enum class Pacing {
  // The target rate while nothing waits; a frame with work waiting for it
  // (Engine::workWaiting: a finished request or saved file, a bundle build,
  // a wake-up from a writer or a socket) runs at once, up to a cap of extra
  // frames within one target frame; then the clock sleeps the frame out.
  Responsive,
  // Every frame is paced at the target rate, whatever waits (a phone's frames).
  Strict,
};

// Real time at a target frame rate (30 by default; Application.targetFrameRate
// overrides it while above 0). A late frame is not made up with a burst of
// short ones: the schedule restarts from now. Extra frames (Responsive) leave
// the schedule of paced frames as it was.
class WallClock final : public Clock {
 public:
  static constexpr int kDefaultMaxExtraFrames = 1000;

  explicit WallClock(double framesPerSecond = 30, Pacing pacing = Pacing::Responsive,
                     int maxExtraFrames = kDefaultMaxExtraFrames);
  double tick() override;
  // Strict: a quarter of a frame (at a fixed rate frames have that to
  // spare). Responsive: none, the writer's wake-up brings the next frame.
  double waitBudget() const override;
  double realtimeSinceStartup() const override;
  Pacing pacing() const { return pacing_; }
  // Frames run early since the last paced one.
  int extraFrames() const { return extra_; }

 private:
  using Steady = std::chrono::steady_clock;
  void followTargetFrameRate();

  Steady::duration runnerPeriod_;  // from the constructor
  Steady::duration period_;
  Steady::time_point last_;
  Steady::time_point next_;
  Pacing pacing_;
  int maxExtra_;
  int extra_ = 0;
  bool started_ = false;
};

}  // namespace engine
