// The frame loop's wake-up.
#include "engine/FrameWake.h"

#include <condition_variable>
#include <mutex>

namespace engine {

namespace {
// Keeps one mutex-guarded flag that signal raises, waitUntil sleeps on and take clears. Signals
// repeated before the flag is cleared collapse into one wake, so the interrupt runs only when the
// flag goes from clear to set.
struct WakeState {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  std::function<void()> interrupt;
};
WakeState& wake() {
  static auto* s = new WakeState();  // never destroyed: writer threads may signal during static destruction
  return *s;
}
}  // namespace

void FrameWake::signal() {
  WakeState& s = wake();
  std::function<void()> interrupt;
  {
    std::lock_guard lock(s.mutex);
    if (s.signalled) return;
    s.signalled = true;
    // Copied under the lock but called after it is released, so the callback can itself use
    // FrameWake without deadlocking on the mutex.
    interrupt = s.interrupt;
  }
  s.cv.notify_all();
  if (interrupt) interrupt();
}

bool FrameWake::take() {
  WakeState& s = wake();
  std::lock_guard lock(s.mutex);
  const bool was = s.signalled;
  s.signalled = false;
  return was;
}

bool FrameWake::pending() {
  WakeState& s = wake();
  std::lock_guard lock(s.mutex);
  return s.signalled;
}

bool FrameWake::waitUntil(std::chrono::steady_clock::time_point deadline) {
  WakeState& s = wake();
  std::unique_lock lock(s.mutex);
  // The predicate catches a signal raised before the wait began and ignores spurious wake-ups.
  return s.cv.wait_until(lock, deadline, [&] { return s.signalled; });
}

void FrameWake::setInterrupt(std::function<void()> interrupt) {
  WakeState& s = wake();
  std::lock_guard lock(s.mutex);
  s.interrupt = std::move(interrupt);
}

void FrameWake::reset() {
  WakeState& s = wake();
  std::lock_guard lock(s.mutex);
  s.signalled = false;
  s.interrupt = nullptr;
}

}  // namespace engine
