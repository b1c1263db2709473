// The frame-rate counter.
#include "launcher/FrameRateCounter.h"

#include <fmt/format.h>

#include "engine/Object.h"
#include "engine/Time.h"

// Averages the frame rate over windows of at least 0.5 unscaled seconds: 30 frames in 0.5 s give
// "FPS 60.0". Until a window ends, the previous text stays.
void FrameRateCounter::Update() {
  elapsed_ += engine::Time::unscaledDeltaTime();
  ++frames_;
  if (elapsed_ < 0.5) return;
  fps_ = static_cast<float>(frames_ / elapsed_);
  text_ = fmt::format("FPS {:.1f}  objects {}", fps_, engine::ObjectRegistry::liveCount());
  elapsed_ = 0;
  frames_ = 0;
}
