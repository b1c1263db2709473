// Work waiting for the main thread between frames. Threads that finish
// something the next frame will take up (a writer through with a file or
// ready for more bytes) signal it, and so does main-thread code that wants
// its next frame soon (a copy with files left); the frame loop's wall clock
// then runs the next frame at once instead of sleeping the frame out.
#pragma once

#include <chrono>
#include <functional>

namespace engine {

class FrameWake {
 public:
  // Any thread. Cheap when already signalled.
  static void signal();
  // Main thread: whether signalled since the last take; clears it.
  static bool take();
  // Whether signalled, leaving it so.
  static bool pending();
  // Main thread: blocks until signalled or `deadline`; whether signalled
  // (left set, for take()).
  static bool waitUntil(std::chrono::steady_clock::time_point deadline);
  // Main thread: while the frame loop blocks in a wait of its own (curl's
  // poll of its sockets), signal() also calls `interrupt` (from the
  // signalling thread) so that wait ends; empty to clear.
  static void setInterrupt(std::function<void()> interrupt);
  static void reset();
};

}  // namespace engine
