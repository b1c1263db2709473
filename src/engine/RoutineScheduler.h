// Keeps the started routines and resumes them in the frame loop's routine
// phases (after Update, and at the end of the frame). Engine-internal.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class Component;

// Where the frame loop is; the end-of-frame wait needs to know.
enum class FramePhase { Idle, Begin, Start, Update, Routines, LateUpdate, GUI, EndOfFrame, Sweep };

enum class RoutineWait { None, NextFrame, Seconds, Realtime, Until, EndOfFrame };

// One started routine: its outermost frame, and the innermost frame that is
// waiting (they differ while a nested routine runs).
struct RoutineTask {
  uint64_t id = 0;
  Component* owner = nullptr;  // valid while the task is not finished: destroying the owner stops it
  ObjectId ownerId;
  std::coroutine_handle<> root;  // owned
  std::coroutine_handle<> leaf;
  RoutineWait wait = RoutineWait::None;
  double until = 0;
  int64_t frame = 0;  // frame of the wait (EndOfFrame: the frame it is due)
  std::function<bool()> predicate;
  bool running = false;
  bool stopped = false;
  bool failed = false;
  bool done = false;
};

class RoutineScheduler {
 public:
  static RoutineScheduler& instance();

  Coroutine start(Component& owner, Routine routine);
  void stop(uint64_t id);
  void stopAll(const Component& owner);
  bool isRunning(uint64_t id) const;
  size_t runningCount() const;

  void setPhase(FramePhase phase) { phase_ = phase; }
  FramePhase phase() const { return phase_; }
  // Resumes every routine that existed when the phase began and is due in it.
  void resumePhase(FramePhase phase);
  // Stops and destroys every routine.
  void clear();

  // Called by the awaitables.
  void suspend(Routine::Frame leaf, RoutineWait wait, double value, std::function<bool()> predicate);

 private:
  RoutineScheduler() = default;
  bool ready(RoutineTask& t, FramePhase phase);
  void resume(RoutineTask& t);
  void stopTask(RoutineTask& t);
  void finish(RoutineTask& t);
  void prune();

  std::vector<std::unique_ptr<RoutineTask>> tasks_;
  uint64_t nextId_ = 1;
  FramePhase phase_ = FramePhase::Idle;
};

}  // namespace engine
