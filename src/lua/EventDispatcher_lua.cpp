// EventDispatcher as scripts see it: the global static class
// `EventDispatcher`. Scripts pass Lua functions; each becomes a listener that
// equals any other listener holding the same function, so adding a function
// twice keeps one entry and removing it drops every entry of it. Anything
// else passed as a listener is kept but skipped by Dispatch.
#include <memory>
#include <optional>
#include <string>

#include "lua/EventDispatcher.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

class LuaListener final : public EventListener {
 public:
  explicit LuaListener(LuaRef fn) : fn_(std::move(fn)) {}

  bool Callable() const override { return fn_.isFunction(); }
  void Invoke() override { fn_.call(); }

  bool Equals(const EventListener& other) const override {
    const auto* o = dynamic_cast<const LuaListener*>(&other);
    if (!o) return false;
    if (!fn_.valid() || !o->fn_.valid()) return !fn_.valid() && !o->fn_.valid();
    return fn_.refersToSameValue(o->fn_);
  }

 private:
  LuaRef fn_;
};

EventListenerPtr Listener(LuaRef fn) { return std::make_shared<LuaListener>(std::move(fn)); }

}  // namespace

void RegisterEventDispatcher(State& state) {
  Class<EventDispatcher>(state, "EventDispatcher")
      .method("AddEventListener",
              [](const std::string& type, LuaRef listener) {
                EventDispatcher::AddEventListener(type, Listener(std::move(listener)));
              })
      .method("RemoveEventListener",
              [](const std::string& type, LuaRef listener) {
                EventDispatcher::RemoveEventListener(type, Listener(std::move(listener)));
              })
      .method("RemoveEventListeners",
              [](std::optional<std::string> type) { EventDispatcher::RemoveEventListeners(type); })
      .method("Dispatch", [](const std::string& type, Value o) { EventDispatcher::Dispatch(type, o); })
      .method("HasEventListener", [](const std::string& type) { return EventDispatcher::HasEventListener(type); });
}

}  // namespace lua
