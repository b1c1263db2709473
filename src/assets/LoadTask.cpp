// LoadTask: one requested bundle with its dependencies' units.
#include <fmt/format.h>

#include <algorithm>

#include "assets/LoadManager.h"
#include "core/HostLog.h"

// Counts the holders of one bundle request, steps its units to completion and tells the waiting
// callers how it ended. Update only records isDone and the error; the queued callbacks run in
// Complete, so that has to follow once isDone is set. AddCallback answers at once on a finished
// task. Taking a reference also pulls the task out of the unload queue and clears its DisposeTime.
void LoadTask::AddRef() {
  ++useCount;
  auto& waiting = LoadManager::WaitForUnLoads;
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [this](const auto& t) { return t.get() == this; }),
                waiting.end());
  DisposeTime = 0;
}

void LoadTask::AddCallback(Callback callback, ErrorCallback errorCallback) {
  if (isDone) {
    if (error.empty()) {
      if (callback) callback();
    } else if (errorCallback) {
      errorCallback(error);
    }
    return;
  }
  callbacks.push_back(std::move(callback));
  if (errorCallback) errorCallbacks.push_back(std::move(errorCallback));
}

void LoadTask::Update() {
  if (isDone) return;
  // Every unit fetches from its creation; builds follow the list order.
  for (const auto& unit : units) {
    unit->Update();
    if (!unit->isDone) return;
    // The first error in list order is kept; the remaining units are still driven to their end.
    if (error.empty() && !unit->error.empty()) error = unit->error;
  }
  isDone = true;
}

void LoadTask::Complete() {
  // Moved out first: a callback may dispose this task or add to it.
  auto ok = std::move(callbacks);
  auto failed = std::move(errorCallbacks);
  callbacks.clear();
  errorCallbacks.clear();
  if (error.empty()) {
    for (auto& callback : ok)
      if (callback) callback();
  } else {
    const std::string text = error;
    for (auto& callback : failed)
      if (callback) callback(text);
  }
}

void LoadTask::Dispose() {
  if (units.empty()) {
    HostLog::LogError(fmt::format("{0} is already disposed.", taskName));
    return;
  }
  // Emptying units first makes a repeated Dispose stop at the check above, so no unit's count
  // drops twice.
  auto owned = std::move(units);
  units.clear();
  for (auto& unit : owned) {
    --unit->useCount;
    if (unit->useCount <= 0 && !unit->isForever) unit->Dispose();
  }
  callbacks.clear();
  errorCallbacks.clear();
}
