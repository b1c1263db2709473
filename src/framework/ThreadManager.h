// ThreadManager: the background work queue. Work items (a message-name key
// and parameters, with a completion callback) join one queue shared by all
// instances under a class-wide lock. No worker consumes it in this host; it
// is registered so the name resolves for scripts.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/Manager.h"
#include "core/Message.h"

struct ThreadEvent {
  std::string Key;
  std::vector<std::any> evParams;
};

class ThreadManager : public Manager {
 public:
  using Callback = std::function<void(NotiData)>;
  void AddEvent(ThreadEvent ev, Callback func);
  // Items waiting; for tests.
  static size_t QueuedCount();
  static void ClearQueue();
};
