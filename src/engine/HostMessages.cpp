// The Java-to-host message queue and its frame service.
#include "engine/HostMessages.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>
#include <mutex>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Messages.h"
#include "engine/Time.h"

namespace java::android {

namespace {

// Moves messages from the Java side to named scene objects once a frame. Senders append to one
// mutex-guarded queue; at frame begin the service first runs the posted tasks that are due, then
// swaps the whole queue out and dispatches it, so what a task sends still goes out in that frame.
// The task list has no lock and must stay on the main thread. Delivery happens in the frame loop
// only while the service is attached to the engine.
struct Message {
  std::string object;
  std::string method;
  std::string text;
};

struct Queue {
  std::mutex mutex;
  std::deque<Message> messages;
};

struct JavaTask {
  double due = 0;
  std::function<void()> run;
};

// Main thread only, like the looper it stands for.
std::vector<JavaTask>& javaTasks() {
  static std::vector<JavaTask> tasks;
  return tasks;
}

void runDueJavaTasks() {
  const double now = engine::Time::unscaledTime();
  // Due tasks are moved out before any of them runs, because a task may call PostToJava and grow
  // the vector being walked. A task posted with 0 seconds from inside this batch therefore waits
  // for the next call.
  std::vector<JavaTask> due;
  auto& tasks = javaTasks();
  // Stable: equal due times keep the order posted; a task may post again.
  for (auto it = tasks.begin(); it != tasks.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& task : due) {
    // One failing task is logged and the rest of the batch still runs.
    try {
      task.run();
    } catch (const std::exception& e) {
      engine::Log::error(std::string("Java task failed: ") + e.what());
    }
  }
}

Queue& queue() {
  static Queue q;
  return q;
}

class Delivery : public engine::FrameService {
 public:
  void onFrameBegin() override {
    runDueJavaTasks();
    deliverHostMessages();
  }
};

Delivery& delivery() {
  static Delivery d;
  return d;
}

}  // namespace

void SendToHost(const std::string& method, const std::string& text) { SendToObject(kHostObject, method, text); }

void SendToObject(const std::string& objectName, const std::string& method, const std::string& text) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.messages.push_back({objectName, method, text});
}

void PostToJava(double seconds, std::function<void()> task) {
  if (!task) return;
  // A negative delay counts as 0: posted at time 10 with -2 seconds, the task is due at 10.
  javaTasks().push_back({engine::Time::unscaledTime() + std::max(0.0, seconds), std::move(task)});
}

size_t pendingJavaTasks() { return javaTasks().size(); }

void attachHostMessages() { engine::Engine::instance().addFrameService(&delivery()); }
void detachHostMessages() { engine::Engine::instance().removeFrameService(&delivery()); }

size_t deliverHostMessages() {
  std::deque<Message> batch;
  {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    batch.swap(q.messages);
  }
  // Not under the lock: a handler may send again.
  for (const auto& [object, method, text] : batch) engine::SendMessageToObject(object, method, text);
  return batch.size();
}

size_t pendingHostMessages() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  return q.messages.size();
}

void clearHostMessages() {
  javaTasks().clear();
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.messages.clear();
}

}  // namespace java::android
