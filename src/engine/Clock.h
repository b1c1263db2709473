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
};

// Fixed steps, no waiting: for tests and fast headless runs.
class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(double delta = 1.0 / 30) : delta_(delta) {}
  double tick() override { return delta_; }
  // Frames take no real time: waiting costs none, and keeps every run's frame count the same.
  double waitBudget() const override { return std::numeric_limits<double>::infinity(); }
  void setDelta(double delta) { delta_ = delta; }
  double delta() const { return delta_; }

 private:
  double delta_;
};

// Real time at a target frame rate (30 by default; Application.targetFrameRate
// overrides it while above 0). A late frame is not made up with a burst of
// short ones: the schedule restarts from now.
class WallClock final : public Clock {
 public:
  explicit WallClock(double framesPerSecond = 30);
  double tick() override;
  // A quarter of a frame: at a fixed rate frames have that to spare; at an
  // uncapped one next to nothing.
  double waitBudget() const override;

 private:
  using Steady = std::chrono::steady_clock;
  void followTargetFrameRate();

  Steady::duration runnerPeriod_;  // from the constructor
  Steady::duration period_;
  Steady::time_point last_;
  Steady::time_point next_;
  bool started_ = false;
};

}  // namespace engine
