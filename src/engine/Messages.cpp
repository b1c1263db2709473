// SendMessage: named handlers registered by components.
#include "engine/Messages.h"

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace engine {

// Calls every matching handler on every component still alive, not just the first match, and
// returns true once at least one was called.
bool GameObject::SendMessage(const std::string& method, const std::string& arg) {
  if (isDestroyed() || !activeInHierarchy()) {
    Log::error("SendMessage " + method + " has no receiver: " + name_ + " is not active");
    return false;
  }
  World& world = World::instance();
  World::Busy busy;
  // A handler may add, remove or destroy components: walk a snapshot.
  std::vector<Handle<Component>> components;
  for (auto& c : components_) components.emplace_back(c.get());
  bool handled = false;
  for (auto& h : components) {
    Component* c = h.get();
    if (!c || c->destroying_) continue;
    // Matching handlers are copied out before the first one runs, so a handler that changes this
    // component's messages_ cannot upset the iteration.
    std::vector<MessageHandler> handlers;
    for (auto& m : c->messages_)
      if (m.first == method) handlers.push_back(m.second);
    for (auto& handler : handlers) {
      // An earlier handler may have destroyed this component; its handle is then null and the
      // remaining handlers are skipped.
      if (!h) break;
      handled = true;
      world.invoke(*c, method.c_str(), [&] { handler(arg); });
    }
  }
  if (!handled) Log::error("SendMessage " + method + " has no receiver! (" + path() + ")");
  return handled;
}

bool SendMessageToObject(const std::string& objectName, const std::string& method, const std::string& arg) {
  // The name is looked up on each call, so no pointer to the object is kept between messages.
  GameObject* target = GameObject::Find(objectName);
  if (!target) {
    Log::error("SendMessage " + method + ": object " + objectName + " not found");
    return false;
  }
  return target->SendMessage(method, arg);
}

}  // namespace engine
