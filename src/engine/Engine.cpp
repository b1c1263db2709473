// The frame loop and the application-wide notifications.
#include "engine/Engine.h"

#include "engine/Bundle.h"
#include "engine/WebRequest.h"

#include <algorithm>

#include "engine/Application.h"
#include "engine/EventSystem.h"
#include "engine/FrameWake.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics2D.h"
#include "engine/RoutineScheduler.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/StateReset.h"
#include "engine/TagsAndLayers.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "engine/World.h"

namespace engine {

// Drives the engine one frame at a time: run checks its stop conditions and calls step, which
// advances time and input, lets asynchronous work and services deliver, and then walks the
// components phase by phase up to the sweep. Between frames, a caller with a real-time clock can
// block in waitForWork, and one running ahead of real time in waitForHandOver. Services are
// borrowed pointers in services_, and exceptions derived from std::exception that they throw are
// logged so that one failing service does not stop the others. reset puts all this state back for
// a fresh start.
const char* runResultName(RunResult result) {
  switch (result) {
    case RunResult::Quit: return "quit";
    case RunResult::MaxFrames: return "max-frames";
    case RunResult::Timeout: return "timeout";
    case RunResult::Until: return "until";
  }
  return "quit";
}

Engine& Engine::instance() {
  static Engine* e = new Engine;  // leaked with the World it drives
  return *e;
}

Engine::Engine() : clock_(std::make_unique<SteppedClock>()) {}

// A null clock is ignored, so clock_ always holds one and step can tick it unchecked.
void Engine::setClock(std::unique_ptr<Clock> clock) {
  if (clock) clock_ = std::move(clock);
}

void Engine::addFrameService(FrameService* service) {
  // A second registration of the same service is dropped, which keeps it to one onFrameBegin per
  // frame.
  if (service && std::find(services_.begin(), services_.end(), service) == services_.end())
    services_.push_back(service);
}

void Engine::removeFrameService(FrameService* service) {
  services_.erase(std::remove(services_.begin(), services_.end(), service), services_.end());
}

void Engine::runServices() {
  // The engine's own asynchronous work completes here, before any service or
  // component of this frame looks at it.
  try {
    // Both polls share one try: if the first throws, bundles wait for the next frame, but the
    // services below still run.
    WebRequest::PollAll();
    AssetBundle::PollAll();
  } catch (const std::exception& e) {
    Log::error(std::string("engine poll failed: ") + e.what());
  }
  // A service may remove itself or others while called: check membership each time.
  auto snapshot = services_;
  for (FrameService* s : snapshot) {
    // Only the pointer is compared here, so a service that was removed and deleted earlier in this
    // loop is never dereferenced. One added during the loop is first called next frame.
    if (std::find(services_.begin(), services_.end(), s) == services_.end()) continue;
    try {
      s->onFrameBegin();
    } catch (const std::exception& e) {
      Log::error(std::string("frame service failed: ") + e.what());
    } catch (...) {
      Log::error("frame service failed");
    }
  }
}

void Engine::waitForHandOver(double seconds) {
  // Written as a negated comparison so that NaN is turned away too.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;  // no budget, or none a deadline can hold
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  auto snapshot = services_;
  for (FrameService* s : snapshot) {
    try {
      // All services share the one deadline: with 0.05 s in total, a first wait of 0.03 s leaves
      // 0.02 s for the next.
      if (s->expectsHandOver()) s->waitForHandOver(deadline);
    } catch (const std::exception& e) {
      Log::error(std::string("frame service wait failed: ") + e.what());
    }
  }
}

bool Engine::workWaiting() {
  // Taken before the other tests: inside the || chain, a ready web request could skip the call and
  // leave the signal set for a later wait.
  const bool signalled = FrameWake::take();
  return signalled || WebRequest::readyCount() > 0 || AssetBundle::pendingCount() > 0;
}

bool Engine::waitForWork(std::chrono::steady_clock::time_point deadline) {
  using Steady = std::chrono::steady_clock;
  // A service's hand-over has no wake-up of its own: while one is expected,
  // the wait goes in slices of a millisecond and looks at the services between them.
  constexpr auto kSlice = std::chrono::milliseconds(1);
  for (;;) {
    // Tested before the deadline, so work already there is reported even when the deadline has
    // passed.
    if (workWaiting()) return true;
    const auto now = Steady::now();
    if (now >= deadline) return false;
    std::vector<FrameService*> expecting;
    for (FrameService* s : services_) {
      try {
        if (s->expectsHandOver()) expecting.push_back(s);
      } catch (const std::exception& e) {
        Log::error(std::string("frame service check failed: ") + e.what());
      }
    }
    // With 10 ms left and a service expecting, this round ends after 1 ms; with 0.4 ms left it
    // ends at the deadline.
    const auto until = expecting.empty() ? deadline : std::min(deadline, now + kSlice);
    const WaitResult web = WebRequest::waitForTransfers(until);
    if (web == WaitResult::Activity) return true;
    // With no transfer to block on, the round has to sleep on something else, or the loop would
    // spin until the deadline.
    if (web == WaitResult::NothingToWaitFor) {
      try {
        // Only the first expecting service is waited on. The others are looked at below once this
        // slice ends.
        if (!expecting.empty())
          expecting.front()->waitForHandOver(until);
        else
          FrameWake::waitUntil(until);
      } catch (const std::exception& e) {
        Log::error(std::string("frame service wait failed: ") + e.what());
        // Sleeps out the slice after a failed wait, so a service that keeps throwing does not turn
        // this into a busy loop.
        FrameWake::waitUntil(until);
      }
    }
    for (FrameService* s : expecting) {
      if (std::find(services_.begin(), services_.end(), s) == services_.end()) continue;
      try {
        if (!s->expectsHandOver()) return true;  // what it waited for came in (or it stopped waiting)
      } catch (const std::exception&) {
        // A check that throws here counts as work, ending the wait; in the gathering loop above it
        // only leaves the service out of this round.
        return true;
      }
    }
  }
}

void Engine::step() {
  if (inFrame_) {
    Log::error("Engine::step called during a frame; ignored");
    return;
  }
  inFrame_ = true;
  World& world = World::instance();
  RoutineScheduler& routines = RoutineScheduler::instance();

  // Time moves first because the tweens below read this frame's delta times.
  Time::advanceFrame(clock_->tick());
  Input::beginFrame();

  routines.setPhase(FramePhase::Begin);
  // Tweens first: one made anywhere in this frame starts counting next frame.
  TweenScheduler::instance().Update(Time::deltaTime(), Time::unscaledDeltaTime());
  runServices();
  // The frame's pointers reach the controls under them before anyone's Update.
  try {
    EventSystem::Process();
  } catch (const std::exception& e) {
    Log::error(std::string("pointer events failed: ") + e.what());
  }
  // 2D contacts, before anyone's Start and Update.
  Physics2D::Simulate();

  routines.setPhase(FramePhase::Start);
  world.forEachBehaviour([&](Component& c) {
    if (!world.runnable(c) || world.isStarted(c)) return;
    // Marked before the call, so a Start that fails is not run again next frame. The mark also
    // admits the component to this frame's Update, while one created during this walk stays
    // unmarked and is passed over until the next frame's Start.
    world.setStarted(c);
    world.invoke(c, "Start", [&c] { World::callStart(c); });
  });

  routines.setPhase(FramePhase::Update);
  world.forEachBehaviour([&](Component& c) {
    // Both tests are made at the moment of the call, so a component disabled by an earlier Update
    // in the same walk is skipped.
    if (world.runnable(c) && world.isStarted(c)) world.invoke(c, "Update", [&c] { World::callUpdate(c); });
  });

  routines.resumePhase(FramePhase::Routines);

  routines.setPhase(FramePhase::LateUpdate);
  world.forEachBehaviour([&](Component& c) {
    if (world.runnable(c) && world.isStarted(c))
      world.invoke(c, "LateUpdate", [&c] { World::callLateUpdate(c); });
  });

  routines.setPhase(FramePhase::GUI);
  world.forEachBehaviour([&](Component& c) {
    if (world.runnable(c) && world.isStarted(c)) world.invoke(c, "OnGUI", [&c] { World::callOnGUI(c); });
  });

  routines.resumePhase(FramePhase::EndOfFrame);

  routines.setPhase(FramePhase::Sweep);
  // Comes after the end-of-frame routines, so destroys they defer are handled in this same frame.
  world.sweep();

  Input::endFrame();
  routines.setPhase(FramePhase::Idle);
  inFrame_ = false;
}

RunResult Engine::run(int64_t maxFrames, double timeoutSeconds, std::function<bool()> until) {
  int64_t frames = 0;
  double elapsed = 0;
  for (;;) {
    if (Application::isQuitting()) {
      notifyQuit();
      return RunResult::Quit;
    }
    if (until) {
      bool done = false;
      try {
        done = until();
      } catch (const std::exception& e) {
        Log::error(std::string("run condition failed: ") + e.what());
        // A condition that throws ends the run as Until instead of failing again before every
        // frame.
        done = true;
      }
      if (done) return RunResult::Until;
    }
    // With maxFrames 0 no frame runs at all, though quitting and `until` are still looked at
    // first.
    if (maxFrames >= 0 && frames >= maxFrames) return RunResult::MaxFrames;
    if (timeoutSeconds > 0 && elapsed >= timeoutSeconds) return RunResult::Timeout;
    double before = Time::unscaledTime();
    step();
    // Adds up unscaled time, so a time scale of 0 cannot hold off the timeout. With a timeout of 1
    // and frames of 0.25 s, four frames run and the check before the fifth returns.
    elapsed += Time::unscaledTime() - before;
    ++frames;
  }
}

void Engine::setApplicationPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  World& world = World::instance();
  world.forEachBehaviour([&](Component& c) {
    // No isStarted test here: a component still waiting for its Start hears of the pause too.
    if (world.runnable(c)) world.invoke(c, "OnApplicationPause", [&c, paused] { World::callPause(c, paused); });
  });
}

void Engine::notifyQuit() {
  if (quitNotified_) return;
  // Set before the walk, so a handler that calls back in here does not send the notification a
  // second time.
  quitNotified_ = true;
  World& world = World::instance();
  world.forEachBehaviour([&](Component& c) {
    if (world.runnable(c)) world.invoke(c, "OnApplicationQuit", [&c] { World::callQuit(c); });
  });
}

void Engine::reset() {
  RoutineScheduler::instance().clear();
  World::instance().clear();
  // Cleared again because tearing down the world can run component code that starts new routines.
  RoutineScheduler::instance().clear();
  TweenScheduler::instance().Clear();
  // The services themselves are not told or deleted; each must be added again to be called after a
  // reset.
  services_.clear();
  FrameWake::reset();
  // Destroys any clock given to setClock, so a reference obtained from clock() earlier is no
  // longer valid.
  clock_ = std::make_unique<SteppedClock>();
  paused_ = false;
  quitNotified_ = false;
  inFrame_ = false;
  Time::reset();
  Tags::reset();
  LayerMask::reset();
  Screen::reset();
  Input::reset();
  EventSystem::reset();
  SceneManager::reset();
  Physics2D::reset();
}

// The scene, routines, tweens and the engine clock.
const StateReset engineReset([] { Engine::instance().reset(); }, ResetStage::Scene);

}  // namespace engine
