// The UI event bridge ("UIEventManager"): engine UI controls to script
// listeners. Scripts register a Lua function (optionally with a table passed
// as its first argument) per control; the bridge hooks the control's own
// event once, keeps the script listeners per control and calls them on each
// event. Clicks are debounced application-wide on game time and play a
// button sound. A second registry connects event-trigger components (pointer
// and drag events) to one script function per trigger and event type.
// Listener entries taken out of the registry are released in the late
// per-frame step, so a listener may remove itself while it runs.
//
// EventTriggerBehaviour is the same trigger service for one object.
//
// Lua functions are told apart by value: registering the same function
// twice (even through two references) counts as the same listener.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EventTrigger.h"
#include "engine/Object.h"
#include "core/Manager.h"
#include "lua/bind/LuaRef.h"

namespace engine {
class GameObject;
class UIButton;
}  // namespace engine

// Orders handles by their object slot, for maps keyed by scene objects.
struct HandleLess {
  template <class T>
  bool operator()(const engine::Handle<T>& a, const engine::Handle<T>& b) const {
    const engine::ObjectId x = a.id(), y = b.id();
    return x.index != y.index ? x.index < y.index : x.generation < y.generation;
  }
};

// One script listener of a control.
struct LuaTableAndFunction {
  lua::LuaRef table;  // passed first when set
  lua::LuaRef luaf;
};

// The script function of one trigger and event type.
struct TriggerFunction {
  engine::Handle<engine::EventTrigger> trigger;
  engine::EventTriggerType eventID = engine::EventTriggerType::PointerEnter;
  std::shared_ptr<engine::EventTriggerEntry> eventEntry;  // the entry added to the trigger
  lua::LuaRef luaf;
  lua::LuaRef luat;  // passed last when set
};

class UIEventManager : public Manager {
 public:
  using Control = engine::Handle<engine::Component>;
  using TriggerMap = std::map<engine::EventTriggerType, TriggerFunction>;

  UIEventManager() = default;
  // Holds script references: not copied with its object.
  UIEventManager(const UIEventManager&) = delete;

  // ---- script-visible ----
  // The button component of `obj`; nothing when obj or fn is empty.
  void AddClick(engine::GameObject* obj, const lua::LuaRef& fn);
  void AddClick2(engine::GameObject* obj, const lua::LuaRef& fn, const lua::LuaRef& table);
  void RemoveClick(engine::GameObject* obj);

  // Input fields report at the end of an edit.
  void AddEventListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table = {});
  // Input fields report every change. The first registration of a control
  // chooses its hook.
  void AddInputListener(engine::Component* ui, const lua::LuaRef& fn);
  bool HasEventListener(engine::Component* ui, const lua::LuaRef& fn) const;
  bool HasEventListener(engine::Component* ui) const;
  // The first entry with fn; the control goes when it was the last.
  void RemoveEventListener(engine::Component* ui, const lua::LuaRef& fn);
  // Unhooks the control and drops all its entries.
  void RemoveEventListener(engine::Component* ui);

  // Stores "common/" + sound for the button; an empty name is refused with a warning.
  void SetButtonSound(engine::UIButton* button, const std::string& sound);
  void RemoveButtonSound(engine::UIButton* button);

  // The object's event-trigger component is used (nothing when it has none).
  void AddEventTriggerListener(engine::GameObject* obj, engine::EventTriggerType type, const lua::LuaRef& fn);
  void AddEventTriggerListener(engine::EventTrigger* trigger, engine::EventTriggerType type, const lua::LuaRef& fn);
  void AddEventTriggerListenerEx(engine::GameObject* obj, engine::EventTriggerType type, const lua::LuaRef& fn,
                                 const lua::LuaRef& table);
  void AddEventTriggerListenerEx(engine::EventTrigger* trigger, engine::EventTriggerType type, const lua::LuaRef& fn,
                                 const lua::LuaRef& table);
  void RemoveEventTriggerListener(engine::GameObject* obj, engine::EventTriggerType type);
  void RemoveEventTriggerListener(engine::EventTrigger* trigger, engine::EventTriggerType type);

  void RemoveAllListener();
  void ClearClick() {}

  std::string abName;
  std::string data;

  // ---- state ----
  std::map<Control, std::vector<LuaTableAndFunction>, HandleLess> Behaviours;
  std::map<engine::Handle<engine::EventTrigger>, TriggerMap, HandleLess> TriggerHandlers;
  std::vector<LuaTableAndFunction> Clears;
  std::map<engine::Handle<engine::UIButton>, std::string, HandleLess> buttonSounds;
  double lastClickTime = 0;      // game time of the last accepted click (all buttons)
  double lastTriggerTime = -100;  // game time of the last accepted pointer-down trigger

  static inline const std::string kDefaultButtonSound = "common/u_000_001-1";

 protected:
  // Releases the entries in Clears, and the entries of controls and
  // triggers that were destroyed while registered.
  void LateUpdate() override;
  // An accepted click's sound, as an effect sound from the bundle "common".
  virtual void PlayButtonSound(const std::string& name);

 private:
  void addListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table, bool everyChange);
  // The first entry with this function goes to Clears (released at the end of the frame).
  void moveFirstToClears(std::vector<LuaTableAndFunction>& list, const lua::LuaRef& fn);
  void hook(engine::Component* ui, bool everyChange);
  void unhook(engine::Component* ui);
  // Moves the control's entries to Clears and empties its list.
  void removeControl(const Control& control, bool dropEntry);
  void onClick(const engine::Handle<engine::UIButton>& button);
  template <class V>
  void onValue(const Control& control, const V& value);
  void addTrigger(engine::EventTrigger* trigger, engine::EventTriggerType type, const lua::LuaRef& fn,
                  const lua::LuaRef& table);
  void removeTrigger(TriggerMap& handlers, engine::EventTriggerType type);
  void onTrigger(const engine::Handle<engine::EventTrigger>& trigger, engine::EventTriggerType type,
                 const std::shared_ptr<engine::BaseEventData>& data);
  // Gives up a reference, unless a registered entry still shares its slot.
  void releaseUnlessHeld(lua::LuaRef& ref) const;
  bool holds(const lua::LuaRef& ref) const;
  void sweepDestroyed();
};

// The trigger service of one object: one script function per event type,
// called with (event data, this object).
class EventTriggerBehaviour : public engine::Component {
 public:
  struct Handler {
    engine::EventTriggerType eventID = engine::EventTriggerType::PointerEnter;
    std::shared_ptr<engine::EventTriggerEntry> eventEntry;
    lua::LuaRef luaf;
  };

  EventTriggerBehaviour() = default;
  // Handlers are runtime state: a copy starts without them.
  EventTriggerBehaviour(const EventTriggerBehaviour& other) : Component(other) {}

  void AddEventTriggerHandler(engine::EventTriggerType type, const lua::LuaRef& fn);
  void RemoveEventTriggerHandler(engine::EventTriggerType type);

  engine::Handle<engine::EventTrigger> trigger;
  std::map<engine::EventTriggerType, Handler> TriggerHandlers;
  float lastTriggerTime = -100;

 protected:
  // Uses the object's event trigger, adding one when missing.
  void Awake() override;
  void OnDestroy() override;

 private:
  engine::EventTrigger* ensureTrigger();
  void onTrigger(engine::EventTriggerType type, const std::shared_ptr<engine::BaseEventData>& data);
};

// Event data as a script value: a PointerEventData or BaseEventData record, nil for none.
lua::Value EventDataValue(const std::shared_ptr<engine::BaseEventData>& data);
