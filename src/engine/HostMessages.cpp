// The Java-to-host message queue and its frame service.
#include "engine/HostMessages.h"

#include <deque>
#include <mutex>
#include <utility>

#include "engine/Engine.h"
#include "engine/Messages.h"

namespace java::android {

namespace {

struct Message {
  std::string object;
  std::string method;
  std::string text;
};

struct Queue {
  std::mutex mutex;
  std::deque<Message> messages;
};

Queue& queue() {
  static Queue q;
  return q;
}

class Delivery : public engine::FrameService {
 public:
  void onFrameBegin() override { deliverHostMessages(); }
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
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.messages.clear();
}

}  // namespace java::android
