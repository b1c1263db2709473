// The wall clock's frame pacing.
#include "engine/Clock.h"

#include <thread>

#include "engine/Engine.h"

namespace engine {

WallClock::WallClock(double framesPerSecond, Pacing pacing, int maxExtraFrames)
    : period_(std::chrono::duration_cast<Steady::duration>(
          std::chrono::duration<double>(1.0 / (framesPerSecond > 0 ? framesPerSecond : 30)))),
      pacing_(pacing),
      maxExtra_(maxExtraFrames < 0 ? 0 : maxExtraFrames) {}

double WallClock::waitBudget() const {
  if (pacing_ == Pacing::Responsive) return 0;
  return std::chrono::duration<double>(period_).count() / 4;
}

double WallClock::tick() {
  Steady::time_point now = Steady::now();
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
  if (early && now < next_) {
    ++extra_;
  } else {
    extra_ = 0;
    next_ += period_;
    if (next_ <= now) next_ = now + period_;
  }
  double elapsed = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  return elapsed;
}

}  // namespace engine
