// The frame loop. One Engine per process (Engine::instance()).
//
// One frame, step():
//   1. the clock ticks; Time advances (scaled by the time scale)
//   2. input events queued for this frame become visible
//   3. tweens advance; web requests and bundle builds complete; then frame
//      services (network queues, Java-side messages) in the order registered;
//      then the frame's pointers reach the UI controls under them (EventSystem)
//      then the 2D contacts are reported (Physics2D)
//   4. Start of components not yet started
//   5. Update
//   6. routines due after Update
//   7. LateUpdate
//   8. the GUI pass (OnGUI)
//   9. routines waiting for the end of the frame
//  10. the destroy sweep: deferred and due delayed destroys, memory release
// Each walk visits what existed when it began; what is added during a walk
// joins in the next frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Clock.h"

namespace engine {

class FrameService {
 public:
  virtual ~FrameService() = default;
  virtual void onFrameBegin() = 0;
  // Work another thread is about to hand this service (a reply on its way
  // from a server): true while the service expects some and has none yet.
  virtual bool expectsHandOver() const { return false; }
  // Blocks until the service has something for its next onFrameBegin, or
  // until `deadline`.
  virtual void waitForHandOver(std::chrono::steady_clock::time_point deadline) {}
};

enum class RunResult { Quit, MaxFrames, Timeout, Until };
const char* runResultName(RunResult result);

class Engine {
 public:
  static Engine& instance();

  void setClock(std::unique_ptr<Clock> clock);
  Clock& clock() { return *clock_; }

  // Not owned; a service must remove itself before it goes away.
  void addFrameService(FrameService* service);
  void removeFrameService(FrameService* service);

  void step();
  bool inFrame() const { return inFrame_; }

  // For a clock that runs ahead of real time: waits, for at most `seconds`
  // (finite) of real time, until the frame services that expect work from
  // other threads have it. At once when none expects any.
  void waitForHandOver(double seconds);

  // Whether the next frame has work waiting for it: a wake-up signalled
  // (FrameWake), a web request whose transfer or saved file is through, a
  // bundle build due. Clears the signal.
  bool workWaiting();
  // For a wall clock between frames: blocks until work is waiting (as
  // above, or bytes on a web transfer's socket, or a hand-over a frame
  // service expected came in) or until `deadline`; whether work came.
  bool waitForWork(std::chrono::steady_clock::time_point deadline);

  // Steps frames until one of: the application quits (OnApplicationQuit is
  // sent), `until` holds (checked before every frame), maxFrames frames ran
  // (negative: no limit), timeoutSeconds of unscaled frame time passed (0 or
  // less: no limit).
  RunResult run(int64_t maxFrames = -1, double timeoutSeconds = 0, std::function<bool()> until = {});

  // OnApplicationPause(paused) to every active component, on a change only.
  void setApplicationPaused(bool paused);
  bool applicationPaused() const { return paused_; }
  // OnApplicationQuit to every active component; once per process (or reset).
  void notifyQuit();

  // Destroys every object and routine and puts time, tags, layers, screen,
  // input and the clock back to their defaults. For tests and shutdown.
  void reset();

 private:
  Engine();
  void runServices();

  std::unique_ptr<Clock> clock_;
  std::vector<FrameService*> services_;
  bool inFrame_ = false;
  bool paused_ = false;
  bool quitNotified_ = false;
};

}  // namespace engine
