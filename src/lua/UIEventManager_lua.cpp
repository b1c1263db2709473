// UIEventManager and EventTriggerBehaviour as scripts see them. Event types
// are the engine's numbers (the global table EventTriggerType names them).
#include <optional>

#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "engine/UIButton.h"
#include "lua/UIEventManager.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

void RegisterUIEvents(State& state) {
  using engine::Component;
  using engine::EventTrigger;
  using engine::EventTriggerType;
  using engine::GameObject;
  using M = UIEventManager;

  Class<M>(state, "UIEventManager")
      .base<Component>()
      .method("AddClick", &M::AddClick)
      .method("AddClick2", &M::AddClick2)
      .method("RemoveClick", &M::RemoveClick)
      .method("AddEventListener",
              [](M& m, Component* ui, LuaRef fn, LuaRef table) { m.AddEventListener(ui, fn, table); })
      .method("AddInputListener", &M::AddInputListener)
      // With a function (nil counts) the query or removal is about that function.
      .method("HasEventListener", [](M& m, Component* ui, Rest<LuaRef> fn) {
        return fn.items.empty() ? m.HasEventListener(ui) : m.HasEventListener(ui, fn.items[0]);
      })
      .method("RemoveEventListener", [](M& m, Component* ui, Rest<LuaRef> fn) {
        if (fn.items.empty()) m.RemoveEventListener(ui);
        else m.RemoveEventListener(ui, fn.items[0]);
      })
      .method("SetButtonSound",
              [](M& m, engine::UIButton* button, std::optional<std::string> sound) {
                m.SetButtonSound(button, sound.value_or(""));
              })
      .method("RemoveButtonSound", &M::RemoveButtonSound)
      .method("AddEventTriggerListener",
              [](M& m, GameObject* obj, EventTriggerType type, LuaRef fn) { m.AddEventTriggerListener(obj, type, fn); },
              [](M& m, EventTrigger* trigger, EventTriggerType type, LuaRef fn) {
                m.AddEventTriggerListener(trigger, type, fn);
              })
      .method("AddEventTriggerListenerEx",
              [](M& m, GameObject* obj, EventTriggerType type, LuaRef fn, LuaRef table) {
                m.AddEventTriggerListenerEx(obj, type, fn, table);
              },
              [](M& m, EventTrigger* trigger, EventTriggerType type, LuaRef fn, LuaRef table) {
                m.AddEventTriggerListenerEx(trigger, type, fn, table);
              })
      .method("RemoveEventTriggerListener",
              [](M& m, GameObject* obj, EventTriggerType type) { m.RemoveEventTriggerListener(obj, type); },
              [](M& m, EventTrigger* trigger, EventTriggerType type) { m.RemoveEventTriggerListener(trigger, type); })
      .method("RemoveAllListener", &M::RemoveAllListener)
      .method("ClearClick", &M::ClearClick)
      .field("abName", &M::abName)
      .field("data", &M::data);

  Class<EventTriggerBehaviour>(state, "EventTriggerBehaviour")
      .base<Component>()
      .method("AddEventTriggerHandler", &EventTriggerBehaviour::AddEventTriggerHandler)
      .method("RemoveEventTriggerHandler", &EventTriggerBehaviour::RemoveEventTriggerHandler)
      .property("trigger", [](EventTriggerBehaviour& b) { return b.trigger.get(); });
}

}  // namespace lua
