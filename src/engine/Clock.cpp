// The wall clock's frame pacing.
#include "engine/Clock.h"

#include <thread>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Time.h"

namespace engine {

namespace {
// The process's start, as near as static initialisation gets to it.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

// A rate of zero or less counts as 30 here, so the division cannot be by zero.
std::chrono::steady_clock::duration periodOf(double framesPerSecond) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30)));
}
}  // namespace

WallClock::WallClock(double framesPerSecond, Pacing pacing, int maxExtraFrames)
    : runnerPeriod_(periodOf(framesPerSecond)),
      period_(runnerPeriod_),
      pacing_(pacing),
      maxExtra_(maxExtraFrames < 0 ? 0 : maxExtraFrames) {}

void WallClock::followTargetFrameRate() {
  const int target = Application::targetFrameRate();
  const Steady::duration wanted = target > 0 ? periodOf(target) : runnerPeriod_;
  // An unchanged period must leave the schedule alone. On a change from 30 to 60 frames per
  // second, the line below pulls the due time about 16.7 ms earlier.
  if (wanted == period_) return;
  // The frame under way ends one new period after the last one.
  next_ += wanted - period_;
  period_ = wanted;
}

double SteppedClock::realtimeSinceStartup() const { return Time::unscaledTime(); }

double WallClock::realtimeSinceStartup() const {
  return std::chrono::duration<double>(Steady::now() - processStart).count();
}

double WallClock::waitBudget() const {
  if (pacing_ == Pacing::Responsive) return 0;
  return std::chrono::duration<double>(period_).count() / 4;
}

double WallClock::tick() {
  followTargetFrameRate();
  Steady::time_point now = Steady::now();
  // The first call has no earlier frame to measure, so it returns one nominal period without
  // waiting.
  if (!started_) {
    started_ = true;
    last_ = now;
    next_ = now + period_;
    return std::chrono::duration<double>(period_).count();
  }
  bool early = false;
  if (now < next_) {
    if (pacing_ == Pacing::Responsive && extra_ < maxExtra_)
      early = Engine::instance().waitForWork(next_);
    else
      std::this_thread::sleep_until(next_);
    now = Steady::now();
  }
  // A frame woken before its due time leaves next_ untouched, so extra frames do not shift the
  // paced ones. Once extra_ reaches maxExtra_, the branch above sleeps until next_ instead.
  if (early && now < next_) {
    ++extra_;
  } else {
    extra_ = 0;
    next_ += period_;
    // With a 33 ms period, a frame due at 100 but reached at 150 would next be due at 133, already
    // past, so the schedule restarts at 183.
    if (next_ <= now) next_ = now + period_;
  }
  double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  return elapsed;
}

}  // namespace engine
