// Resuming routines in the frame loop and ending them with their owners.
#include "engine/RoutineScheduler.h"

#include <algorithm>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace engine {

// Keeps started routines as tasks in one list and moves them from wait to wait. start runs a new
// routine to its first wait; the awaitables call suspend, which notes on the task what it waits
// for; resumePhase then walks the list once and resumes each task that ready accepts. finish
// destroys the frame but leaves the task in the list, so stopping a routine from inside another
// does not shift the indexes of a walk in progress; prune drops finished tasks at the end of
// resumePhase and clear.
RoutineScheduler& RoutineScheduler::instance() {
  static RoutineScheduler* s = new RoutineScheduler;  // leaked: frames are not destroyed at exit
  return *s;
}

Coroutine RoutineScheduler::start(Component& owner, Routine routine) {
  Routine::Frame frame = routine.release();
  if (!frame) return {};
  auto task = std::make_unique<RoutineTask>();
  task->id = nextId_++;
  task->owner = &owner;
  task->ownerId = owner.objectId();
  task->root = frame;
  // Must be set before the first resume: suspend finds the task through the promise and drops the
  // wait when there is none.
  frame.promise().task = task.get();
  RoutineTask* t = task.get();
  tasks_.push_back(std::move(task));

  World::Busy busy;
  resume(*t);
  return Coroutine(t->id);
}

void RoutineScheduler::suspend(Routine::Frame leaf, RoutineWait wait, double value, std::function<bool()> predicate) {
  RoutineTask* t = leaf.promise().task;
  if (!t) {
    Log::error("a routine waited without being started with StartCoroutine; it will not resume");
    return;
  }
  t->leaf = leaf;
  t->wait = wait;
  t->until = value;
  t->predicate = std::move(predicate);
  t->frame = Time::frameCount();
  if (wait == RoutineWait::EndOfFrame) {
    // Awaited during Update of frame 10, the wait is due in frame 10; awaited during EndOfFrame or
    // while Idle, it is due in frame 11.
    bool beforeEndOfThisFrame = phase_ != FramePhase::Idle && phase_ < FramePhase::EndOfFrame;
    t->frame = beforeEndOfThisFrame ? Time::frameCount() : Time::frameCount() + 1;
  }
}

bool RoutineScheduler::ready(RoutineTask& t, FramePhase phase) {
  if (!t.root || t.running || t.stopped || t.done || !t.leaf) return false;
  // Comes before the next line because owner is a plain pointer that may only be followed while
  // its object exists.
  if (!ObjectRegistry::resolve(t.ownerId)) return false;
  if (!t.owner->gameObject().activeInHierarchy()) return false;  // paused while inactive
  const int64_t frame = Time::frameCount();
  if (t.wait == RoutineWait::EndOfFrame) return phase == FramePhase::EndOfFrame && frame >= t.frame;
  // A wait noted in frame 10 is first looked at in frame 11, so even WaitForSeconds(0) takes a
  // frame.
  if (phase != FramePhase::Routines || frame <= t.frame) return false;
  switch (t.wait) {
    case RoutineWait::NextFrame: return true;
    case RoutineWait::Seconds: return Time::time() >= t.until;
    case RoutineWait::Realtime: return Time::unscaledTime() >= t.until;
    case RoutineWait::Until: {
      if (!t.predicate) return true;
      try {
        return t.predicate();
      } catch (const std::exception& e) {
        Log::error(std::string("routine wait condition failed: ") + e.what());
      } catch (...) {
        Log::error("routine wait condition failed");
      }
      t.failed = true;
      finish(t);
      return false;
    }
    default: return false;
  }
}

void RoutineScheduler::resume(RoutineTask& t) {
  // leaf is empty on the first run, which starts at the root. It is cleared before resuming so
  // that an empty leaf afterwards means no wait was recorded.
  std::coroutine_handle<> leaf = t.leaf ? t.leaf : t.root;
  t.leaf = {};
  t.wait = RoutineWait::None;
  t.predicate = nullptr;
  t.running = true;
  leaf.resume();
  t.running = false;
  if (!t.done && !t.failed && !t.stopped && !t.leaf) {
    Log::error("a routine waited on something that is not a routine wait; it was stopped");
    t.failed = true;
  }
  if (t.done || t.failed || t.stopped) finish(t);
}

void RoutineScheduler::resumePhase(FramePhase phase) {
  phase_ = phase;
  {
    World::Busy busy;
    // Routines started during the phase already ran to their first wait.
    const size_t n = tasks_.size();
    // Goes by index because a resumed routine may start others, and the push_back can reallocate
    // the list.
    for (size_t i = 0; i < n; ++i) {
      RoutineTask& t = *tasks_[i];
      if (ready(t, phase)) resume(t);
    }
  }
  prune();
}

void RoutineScheduler::stopTask(RoutineTask& t) {
  if (t.done || !t.root) return;
  t.stopped = true;
  // A running routine is on the stack: its frame goes when it next waits.
  if (!t.running) finish(t);
}

void RoutineScheduler::stop(uint64_t id) {
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i]->id == id) stopTask(*tasks_[i]);
}

void RoutineScheduler::stopAll(const Component& owner) {
  const ObjectId id = owner.objectId();
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i]->ownerId == id) stopTask(*tasks_[i]);
}

bool RoutineScheduler::isRunning(uint64_t id) const {
  for (auto& t : tasks_)
    if (t->id == id) return t->root && !t->done && !t->stopped && !t->failed;
  return false;
}

size_t RoutineScheduler::runningCount() const {
  size_t n = 0;
  for (auto& t : tasks_)
    if (t->root && !t->done && !t->stopped && !t->failed) ++n;
  return n;
}

void RoutineScheduler::finish(RoutineTask& t) {
  t.done = true;
  t.leaf = {};
  t.predicate = nullptr;
  if (std::coroutine_handle<> root = t.root) {
    // Cleared before destroy, so a destructor that stops this same routine cannot destroy the
    // frame twice.
    t.root = {};
    root.destroy();  // locals' destructors may start or stop other routines
  }
}

void RoutineScheduler::prune() {
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                              [](const std::unique_ptr<RoutineTask>& t) { return !t->root && !t->running; }),
               tasks_.end());
}

void RoutineScheduler::clear() {
  // The size is read again each turn, so routines started by destructors during the loop are
  // stopped too.
  for (size_t i = 0; i < tasks_.size(); ++i) stopTask(*tasks_[i]);
  prune();
  phase_ = FramePhase::Idle;
}

}  // namespace engine
