// The wall clock's frame pacing.
#include "engine/Clock.h"

#include <thread>

namespace engine {

WallClock::WallClock(double framesPerSecond)
    : period_(std::chrono::duration_cast<Steady::duration>(
          std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30)))) {}

double WallClock::waitBudget() const { return std::chrono::duration<double>(period_).count() / 4; }

double WallClock::tick() {
  Steady::time_point now = Steady::now();
  if (!started_) {
    started_ = true;
    last_ = now;
    next_ = now + period_;
    return std::chrono::duration<double>(period_).count();
  }
  if (now < next_) {
    std::this_thread::sleep_until(next_);
    now = Steady::now();
  }
  double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  next_ += period_;
  if (next_ <= now) next_ = now + period_;
  return elapsed;
}

}  // namespace engine
