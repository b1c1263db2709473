// UIEventManager and EventTriggerBehaviour as scripts see them. Event types
// are the engine's numbers (the global table EventTriggerType names them).
#include <optional>

#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "engine/UIButton.h"
#include "lua/UIEventManager.h"
#include "lua/bind/Class.h"
#include "lua/ListenerBindings.h"

namespace lua {

void RegisterUIEvents(State& state) {
  using engine::Component;
  using engine::EventTrigger;
  using engine::EventTriggerType;
  using engine::GameObject;
  using M = UIEventManager;

  // Kept as a named object because BindListenerMembers has to add its members to this same class
  // before the chain below continues.
  Class<M> manager(state, "UIEventManager");
  manager.base<Component>();
  BindListenerMembers(manager);
  manager
      .method("SetButtonSound",
              [](M& m, engine::UIButton* button, std::optional<std::string> sound) {
                // A missing or nil sound becomes an empty name, which SetButtonSound refuses with
                // a warning. The button's earlier sound then stays.
                m.SetButtonSound(button, sound.value_or(""));
              })
      .method("RemoveButtonSound", &M::RemoveButtonSound)
      .method("AddEventTriggerListenerEx",
              [](M& m, GameObject* obj, EventTriggerType type, LuaRef fn, LuaRef table) {
                // Two overloads share this script name and differ in the first argument, a game
                // object or its trigger component. Both end in the same addTrigger.
                m.AddEventTriggerListenerEx(obj, type, fn, table);
              },
              [](M& m, EventTrigger* trigger, EventTriggerType type, LuaRef fn, LuaRef table) {
                m.AddEventTriggerListenerEx(trigger, type, fn, table);
              })
      .method("RemoveAllListener", &M::RemoveAllListener);

  // The `trigger` property has only a getter. It resolves the handle on each read, so it does not
  // hand out a stale pointer.
  Class<EventTriggerBehaviour>(state, "EventTriggerBehaviour")
      .base<Component>()
      .method("AddEventTriggerHandler", &EventTriggerBehaviour::AddEventTriggerHandler)
      .method("RemoveEventTriggerHandler", &EventTriggerBehaviour::RemoveEventTriggerHandler)
      .property("trigger", [](EventTriggerBehaviour& b) { return b.trigger.get(); });
}

}  // namespace lua
