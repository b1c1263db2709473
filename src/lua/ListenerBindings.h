// The listener members that LuaBehaviour forwards to the UI event bridge
// and UIEventManager implements, bound alike on both classes. Included only
// by their binding files.
#pragma once

#include "engine/EventTrigger.h"
#include "engine/GameObject.h"
#include "lua/bind/Class.h"

namespace lua {

template <class T>
void BindListenerMembers(Class<T>& cls) {
  using engine::Component;
  using engine::EventTrigger;
  using engine::EventTriggerType;
  using engine::GameObject;
  cls.method("AddClick", &T::AddClick)
      .method("AddClick2", &T::AddClick2)
      .method("RemoveClick", &T::RemoveClick)
      .method("AddEventListener",
              [](T& t, Component* ui, LuaRef fn, LuaRef table) { t.AddEventListener(ui, fn, table); })
      .method("AddInputListener", &T::AddInputListener)
      // With a function (nil counts) the query or removal is about that function.
      .method("HasEventListener", [](T& t, Component* ui, Rest<LuaRef> fn) {
        return fn.items.empty() ? t.HasEventListener(ui) : t.HasEventListener(ui, fn.items[0]);
      })
      .method("RemoveEventListener", [](T& t, Component* ui, Rest<LuaRef> fn) {
        if (fn.items.empty()) t.RemoveEventListener(ui);
        else t.RemoveEventListener(ui, fn.items[0]);
      })
      .method("AddEventTriggerListener",
              [](T& t, GameObject* obj, EventTriggerType type, LuaRef fn) { t.AddEventTriggerListener(obj, type, fn); },
              [](T& t, EventTrigger* trigger, EventTriggerType type, LuaRef fn) {
                t.AddEventTriggerListener(trigger, type, fn);
              })
      .method("RemoveEventTriggerListener",
              [](T& t, GameObject* obj, EventTriggerType type) { t.RemoveEventTriggerListener(obj, type); },
              [](T& t, EventTrigger* trigger, EventTriggerType type) { t.RemoveEventTriggerListener(trigger, type); })
      .method("ClearClick", &T::ClearClick)
      .field("abName", &T::abName)
      .field("data", &T::data);
}

}  // namespace lua
