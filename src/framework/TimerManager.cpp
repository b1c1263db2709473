// The interval timer.
#include "framework/TimerManager.h"

#include <algorithm>
#include <exception>

#include "engine/Log.h"
#include "engine/Time.h"
#include "core/AppConst.h"

// Runs a list of timer targets from a coroutine that calls Run and then waits for the next due
// time. The add, remove, stop and resume calls change only the list or an entry's flags, which Run
// reads as it goes. A generation number ties each coroutine to the start that made it, so an
// outdated one leaves its loop.
void TimerManager::Start() { StartTimer(static_cast<float>(AppConst::TimerInterval)); }

void TimerManager::StartTimer(float value) {
  interval = value;
  StopTimer();
  schedule_ = StartCoroutine(Repeat(++generation_));
}

void TimerManager::StopTimer() {
  if (schedule_) StopCoroutine(schedule_);
  schedule_ = {};
  // Ends a Repeat that resumes after this, for example when a target stopped the timer from inside
  // Run.
  ++generation_;
}

bool TimerManager::running() const { return schedule_ && schedule_.running(); }

engine::Routine TimerManager::Repeat(uint64_t generation) {
  double next = engine::Time::time();
  while (generation == generation_) {
    Run();
    // A fixed schedule: late frames do not push the later calls back.
    next += interval > 0 ? interval : 0;
    const double due = next;
    // After a long frame the schedule restarts from now instead of replaying each missed call.
    // With interval 1 and a call due at 12 that runs at 14.5, due is 13 and already past: one more
    // run follows, and the one after is due at 15.5.
    if (due <= engine::Time::time()) next = engine::Time::time();
    // Frame times are sums of float steps: allow for their rounding.
    co_await engine::WaitUntil([due] { return engine::Time::time() + 1e-6 >= due; });
  }
}

TimerManager::Info* TimerManager::find(const Info& info) {
  auto it = std::find(objects_.begin(), objects_.end(), info);
  return it == objects_.end() ? nullptr : &*it;
}

void TimerManager::AddTimerEvent(const Info& info) {
  if (info && !find(info)) objects_.push_back(info);
}

void TimerManager::RemoveTimerEvent(const Info& info) {
  if (info && find(info)) info->delete_ = true;
}

void TimerManager::StopTimerEvent(const Info& info) {
  if (info && find(info)) info->stop = true;
}

void TimerManager::ResumeTimerEvent(const Info& info) {
  if (info && find(info)) info->stop = false;
}

void TimerManager::Run() {
  // Index walk with the length read each step: targets may add timers.
  for (size_t i = 0; i < objects_.size(); ++i) {
    // The copy keeps the info valid when a target's AddTimerEvent makes the vector reallocate.
    Info info = objects_[i];
    if (info->delete_ || info->stop) continue;
    if (info->target) {
      try {
        info->target->TimerUpdate();
      } catch (const std::exception& e) {
        engine::Log::error("timer " + info->className + " failed: " + e.what());
      }
    }
    ++info->tick;
  }
  // Erasing from the back leaves the indexes still to be visited unchanged.
  for (size_t i = objects_.size(); i-- > 0;)
    if (objects_[i]->delete_) objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(i));
}
