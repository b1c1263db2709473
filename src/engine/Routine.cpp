// The coroutine plumbing of Routine: ownership of frames, nesting by
// symmetric transfer, and the awaitables handing their waits to the scheduler.
#include "engine/Routine.h"

#include <exception>
#include <string>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/RoutineScheduler.h"
#include "engine/Time.h"

namespace engine {

// Runs coroutines that can await one another as one task. Awaiting a nested Routine stores the
// parent as its continuation and jumps into the child; when the child ends, control jumps back,
// and the outermost one marks the task done. The time and condition awaitables pass the suspended
// frame to RoutineScheduler with a deadline or a predicate.
Routine Routine::promise_type::get_return_object() noexcept { return Routine(Frame::from_promise(*this)); }

// The no-op handle returns control to whoever resumed the coroutine. The finished frame stays
// allocated until its Routine destroys it.
std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
  promise_type& p = h.promise();
  if (p.continuation) {
    // A failed nested routine takes the whole task down, not just itself.
    if (p.task && p.task->failed) return std::noop_coroutine();
    return p.continuation;
  }
  if (p.task) p.task->done = true;
  return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() noexcept {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string owner = "?";
  // The id is resolved first because the owner may already be destroyed, and its pointer must not
  // be followed then.
  if (task && task->owner && ObjectRegistry::resolve(task->ownerId))
    owner = task->owner->typeName() + " on " + task->owner->gameObject().path();
  Log::error("routine of " + owner + " failed: " + what);
  // Final suspension follows this handler, and FinalAwaiter reads the flag there to keep the
  // parent from resuming.
  if (task) task->failed = true;
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    // Destroying a suspended frame also destroys its locals, including nested Routines held in it.
    // Clearing the source leaves one owner per frame.
    if (frame_) frame_.destroy();
    frame_ = other.frame_;
    other.frame_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (frame_) frame_.destroy();
}

std::coroutine_handle<> Routine::Awaiter::await_suspend(Frame parent) noexcept {
  // The child shares the parent's task, so a failure at any depth marks the same one.
  child.promise().task = parent.promise().task;
  child.promise().continuation = parent;
  return child;
}

void NextFrame::await_suspend(Routine::Frame h) const {
  RoutineScheduler::instance().suspend(h, RoutineWait::NextFrame, 0, nullptr);
}

void EndOfFrame::await_suspend(Routine::Frame h) const {
  RoutineScheduler::instance().suspend(h, RoutineWait::EndOfFrame, 0, nullptr);
}

void WaitForSeconds::await_suspend(Routine::Frame h) const {
  // Stored as an absolute time: 2.5 seconds asked for at time 10 are due at 12.5.
  RoutineScheduler::instance().suspend(h, RoutineWait::Seconds, Time::time() + seconds, nullptr);
}

void WaitForSecondsRealtime::await_suspend(Routine::Frame h) const {
  RoutineScheduler::instance().suspend(h, RoutineWait::Realtime, Time::unscaledTime() + seconds, nullptr);
}

void WaitUntil::await_suspend(Routine::Frame h) {
  RoutineScheduler::instance().suspend(h, RoutineWait::Until, 0, predicate);
}

// Negative seconds mean no time-out. The operation is captured as a bare pointer, so it must
// outlive the wait.
void routine_detail::suspendForOperation(Routine::Frame h, const void* operation, bool (*isDone)(const void*),
                                         double seconds) {
  std::function<bool()> ready;
  if (seconds < 0) {
    ready = [operation, isDone] { return isDone(operation); };
  } else {
    // The deadline of WaitForSeconds: scaled time from the moment of the wait.
    const double due = Time::time() + seconds;
    ready = [operation, isDone, due] { return isDone(operation) || Time::time() >= due; };
  }
  RoutineScheduler::instance().suspend(h, RoutineWait::Until, 0, std::move(ready));
}

bool Coroutine::running() const { return id_ != 0 && RoutineScheduler::instance().isRunning(id_); }

}  // namespace engine
