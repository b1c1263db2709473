// The background work queue.
#include "framework/ThreadManager.h"

#include <mutex>

#include "engine/StateReset.h"

namespace {
// Holds work items in arrival order in one queue for all ThreadManager instances; adding, counting
// and clearing each take the same lock.
struct Queued {
  ThreadEvent event;
  ThreadManager::Callback callback;
};
std::mutex queueLock;
// Built on first use, so code running during static initialization finds it ready; hold queueLock
// while using the reference.
std::deque<Queued>& queue() {
  static std::deque<Queued> q;
  return q;
}
}  // namespace

void ThreadManager::AddEvent(ThreadEvent ev, Callback func) {
  std::lock_guard<std::mutex> guard(queueLock);
  queue().push_back(Queued{std::move(ev), std::move(func)});
}

size_t ThreadManager::QueuedCount() {
  std::lock_guard<std::mutex> guard(queueLock);
  return queue().size();
}

void ThreadManager::ClearQueue() {
  std::lock_guard<std::mutex> guard(queueLock);
  queue().clear();
}

const engine::StateReset queueReset(&ThreadManager::ClearQueue);
