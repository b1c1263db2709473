// The UI event bridge: registration, hooks, dispatch and release.
#include "lua/UIEventManager.h"

#include <charconv>
#include <type_traits>
#include <utility>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "engine/UIButton.h"
#include "engine/UIControls.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "lua/bind/LuaApi.h"
#include "lua/bind/Stack.h"
#include "lua/bind/State.h"
#include "ui/SoundManager.h"

using engine::EventTriggerType;

// The pointer type is tried first because PointerEventData is also a BaseEventData. Boxing it as
// the base straight away would give scripts only the base record. Empty data becomes nil.
lua::Value EventDataValue(const std::shared_ptr<engine::BaseEventData>& data) {
  if (!data) return {};
  if (auto pointer = std::dynamic_pointer_cast<engine::PointerEventData>(data)) return lua::Boxed::of(pointer);
  return lua::Boxed::of(data);
}

namespace {

// Scripts get the event type as a plain number, the same form they use when they register a
// trigger.
lua::Value typeValue(EventTriggerType type) { return static_cast<int>(type); }

// A control's value as the script argument; a position becomes a Vector2
// table of the listener's state.
template <class V>
lua::Value argument(const lua::LuaRef& fn, const V& value) {
  // A Vector2 has to be built as a table inside a Lua state, and the listener's own state is the
  // right one. Other control values (bool, int, string) convert to a Value directly.
  if constexpr (std::is_same_v<V, engine::Vector2>) {
    lua::State* s = fn.state();
    // A listener without a state cannot own a table, so the argument becomes nil.
    if (!s) return {};
    lua_State* L = s->L();
    lua::Type<engine::Vector2>::push(L, value);
    // makeRef pins the table while it is still on top of the stack. The pop after it restores the
    // stack height, which would otherwise grow by one with each scroll event.
    lua::LuaRef table = s->makeRef(-1);
    lua_pop(L, 1);
    return table;  // dropped after the call: freed at the end of the frame
  } else {
    return lua::Value(value);
  }
}

// Measured on game time, and the limit is inclusive: an event exactly clickInterval after the last
// accepted one passes.
bool passesDebounce(double last) { return engine::Time::time() - last >= AppConst::clickInterval; }

}  // namespace

// ---- control listeners ----

void UIEventManager::AddClick(engine::GameObject* obj, const lua::LuaRef& fn) {
  if (!obj || !fn) return;
  // An object without a UIButton yields a null component, which addListener ignores.
  AddEventListener(obj->GetComponent<engine::UIButton>(), fn);
}

void UIEventManager::AddClick2(engine::GameObject* obj, const lua::LuaRef& fn, const lua::LuaRef& table) {
  if (!obj || !fn) return;
  AddEventListener(obj->GetComponent<engine::UIButton>(), fn, table);
}

void UIEventManager::RemoveClick(engine::GameObject* obj) {
  if (!obj) return;
  RemoveEventListener(obj->GetComponent<engine::UIButton>());
}

void UIEventManager::AddEventListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table) {
  addListener(ui, fn, table, false);
}

// The flag only matters for an InputField. For other control types this registers exactly as
// AddEventListener does without a table.
void UIEventManager::AddInputListener(engine::Component* ui, const lua::LuaRef& fn) {
  addListener(ui, fn, {}, true);
}

void UIEventManager::addListener(engine::Component* ui, const lua::LuaRef& fn, const lua::LuaRef& table,
                                 bool everyChange) {
  if (!ui || !fn) return;
  // Keyed by handle instead of by pointer, so an entry can still be found and swept after its
  // control is destroyed.
  const Control control(ui);
  auto it = Behaviours.find(control);
  if (it == Behaviours.end()) {
    // Hooked only when the control has no entry yet. A second hook would run the whole listener
    // list twice per event.
    hook(ui, everyChange);
    it = Behaviours.emplace(control, std::vector<LuaTableAndFunction>{}).first;
  }
  auto& list = it->second;
  // Registering a function again replaces its entry and moves it to the end: with [A, B], adding A
  // gives [B, A] with the new table, and the old A waits in Clears.
  moveFirstToClears(list, fn);
  list.push_back({table, fn});
}

void UIEventManager::moveFirstToClears(std::vector<LuaTableAndFunction>& list, const lua::LuaRef& fn) {
  for (auto e = list.begin(); e != list.end(); ++e) {
    // Compares the Lua functions themselves, so an entry is found even when the caller holds a
    // different reference to the same function.
    if (e->luaf.refersToSameValue(fn)) {
      Clears.push_back(std::move(*e));
      list.erase(e);
      // The erase invalidates the iterator, so the loop must stop here. One match is enough, since
      // addListener keeps a function at most once per list.
      return;
    }
  }
}

// Attaches one engine callback for the control's type. It forwards to onClick or onValue, which
// look up the script listeners at the time of the event.
void UIEventManager::hook(engine::Component* ui, bool everyChange) {
  // The callbacks are stored in the control and can outlive this manager. They hold handles and
  // resolve them on each event, so a late event finds null and does nothing.
  const engine::Handle<UIEventManager> self(this);
  const Control control(ui);
  if (auto* button = dynamic_cast<engine::UIButton*>(ui)) {
    const engine::Handle<engine::UIButton> handle(button);
    button->onClick.AddListener([self, handle] {
      if (UIEventManager* m = self.get()) m->onClick(handle);
    });
  } else if (auto* scroll = dynamic_cast<engine::ScrollRect*>(ui)) {
    scroll->onValueChanged.AddListener([self, control](engine::Vector2 position) {
      if (UIEventManager* m = self.get()) m->onValue(control, position);
    });
  } else if (auto* toggle = dynamic_cast<engine::Toggle*>(ui)) {
    toggle->onValueChanged.AddListener([self, control](bool on) {
      if (UIEventManager* m = self.get()) m->onValue(control, on);
    });
  } else if (auto* dropdown = dynamic_cast<engine::Dropdown*>(ui)) {
    dropdown->onValueChanged.AddListener([self, control](int index) {
      if (UIEventManager* m = self.get()) m->onValue(control, index);
    });
  } else if (auto* input = dynamic_cast<engine::InputField*>(ui)) {
    auto report = [self, control](const std::string& text) {
      if (UIEventManager* m = self.get()) m->onValue(control, text);
    };
    // The choice is fixed until the control is unhooked. A later registration through the other
    // Add method joins the list but keeps this event.
    if (everyChange) input->onValueChanged.AddListener(report);
    else input->onEndEdit.AddListener(report);
  }
  // Any other control keeps its list but is never dispatched.
}

// Empties the control event's whole listener list, not just the bridge's callback.
void UIEventManager::unhook(engine::Component* ui) {
  if (auto* button = dynamic_cast<engine::UIButton*>(ui)) button->onClick.RemoveAllListeners();
  else if (auto* scroll = dynamic_cast<engine::ScrollRect*>(ui)) scroll->onValueChanged.RemoveAllListeners();
  else if (auto* toggle = dynamic_cast<engine::Toggle*>(ui)) toggle->onValueChanged.RemoveAllListeners();
  else if (auto* dropdown = dynamic_cast<engine::Dropdown*>(ui)) dropdown->onValueChanged.RemoveAllListeners();
  else if (auto* input = dynamic_cast<engine::InputField*>(ui)) {
    // Which of the two events hook() chose is not recorded, so both are emptied.
    input->onEndEdit.RemoveAllListeners();
    input->onValueChanged.RemoveAllListeners();
  }
}

bool UIEventManager::HasEventListener(engine::Component* ui, const lua::LuaRef& fn) const {
  if (!ui) return false;
  auto it = Behaviours.find(Control(ui));
  if (it == Behaviours.end()) return false;
  for (const auto& e : it->second)
    if (e.luaf.refersToSameValue(fn)) return true;
  return false;
}

bool UIEventManager::HasEventListener(engine::Component* ui) const {
  // An entry alone is enough for true: a control leaves the map when its last listener is removed,
  // so no empty list stays behind.
  return ui && Behaviours.count(Control(ui)) > 0;
}

void UIEventManager::RemoveEventListener(engine::Component* ui, const lua::LuaRef& fn) {
  if (!ui) return;
  auto it = Behaviours.find(Control(ui));
  if (it == Behaviours.end()) return;
  auto& list = it->second;
  // The entry is only parked in Clears. Its references stay usable until LateUpdate, so a listener
  // that is running can remove itself.
  moveFirstToClears(list, fn);
  // Going through removeControl also unhooks the control, so the next registration hooks it afresh
  // and an input field may then switch to its other event.
  if (list.empty()) removeControl(it->first, true);
}

void UIEventManager::RemoveEventListener(engine::Component* ui) {
  if (!ui) return;
  auto it = Behaviours.find(Control(ui));
  if (it == Behaviours.end()) return;
  removeControl(it->first, true);
}

void UIEventManager::removeControl(const Control& control, bool dropEntry) {
  auto it = Behaviours.find(control);
  if (it == Behaviours.end()) return;
  // A destroyed control has nothing left to unhook, but its entries still have to reach Clears.
  if (engine::Component* ui = control.get()) unhook(ui);
  for (auto& e : it->second) Clears.push_back(std::move(e));
  it->second.clear();
  // `control` may refer to the key inside this very entry, so it must not be read after the erase.
  // With dropEntry false the map keeps its shape, which lets RemoveAllListener call this while
  // iterating.
  if (dropEntry) Behaviours.erase(it);
}

void UIEventManager::SetButtonSound(engine::UIButton* button, const std::string& sound) {
  if (sound.empty()) {
    HostLog::LogWarning("sound must not be empty!");
    return;
  }
  if (!button) return;
  // Replaces an earlier sound of the same button; "open" is stored as "common/open". The button
  // needs no listener for this.
  buttonSounds[engine::Handle<engine::UIButton>(button)] = "common/" + sound;
}

void UIEventManager::RemoveButtonSound(engine::UIButton* button) {
  // From then on the button plays kDefaultButtonSound again.
  if (button) buttonSounds.erase(engine::Handle<engine::UIButton>(button));
}

// ---- dispatch ----

void UIEventManager::onClick(const engine::Handle<engine::UIButton>& button) {
  // Paused games (time scale 0) take every click: game time stands still.
  if (!passesDebounce(lastClickTime) && engine::Time::timeScale() > 0) return;
  // One timestamp serves all buttons, so a click on one button also holds back a quick click on
  // another. It is set before the listeners run.
  lastClickTime = engine::Time::time();
  auto sound = buttonSounds.find(button);
  // Played before the listener lookup, so an accepted click sounds even if no script listener is
  // registered any more.
  PlayButtonSound(sound != buttonSounds.end() ? sound->second : kDefaultButtonSound);
  auto it = Behaviours.find(Control(button));
  if (it == Behaviours.end()) return;
  // Listeners run from a copy, since a script may add or remove listeners or drop the control
  // while the loop runs. One added during this click first runs on the next.
  const std::vector<LuaTableAndFunction> listeners = it->second;
  for (const auto& e : listeners) {
    if (!e.luaf) continue;
    // Resolved again for each listener, because an earlier one may have destroyed the button.
    const lua::Value self(button.get());
    // The table goes first, so a method defined with a colon receives it as its self and the
    // button as its first argument.
    if (e.table) e.luaf.call({e.table, self});
    else e.luaf.call({self});
  }
}

template <class V>
void UIEventManager::onValue(const Control& control, const V& value) {
  for (size_t i = 0;; ++i) {
    // Looked up again on each round: the previous listener may have removed the control or made
    // the vector reallocate, which would leave an old iterator or reference dangling.
    auto it = Behaviours.find(control);
    if (it == Behaviours.end() || i >= it->second.size()) break;
    const LuaTableAndFunction e = it->second[i];  // the list may change during the call
    if (!e.luaf) continue;
    const lua::Value self(control.get());
    if (e.table) e.luaf.call({e.table, self, argument(e.luaf, value)});
    else e.luaf.call({self, argument(e.luaf, value)});
  }
}

void UIEventManager::PlayButtonSound(const std::string& name) {
  // The leading :: picks the global type, because SoundManager() on the same line is an accessor
  // of the same name. Without a sound manager the click stays silent.
  if (::SoundManager* sounds = SoundManager()) sounds->PlayEffectSound(name, "common", 0);
}

// ---- triggers ----

void UIEventManager::AddEventTriggerListener(engine::GameObject* obj, EventTriggerType type, const lua::LuaRef& fn) {
  if (!obj) return;
  // An object without an EventTrigger gives null, and addTrigger then does nothing. Unlike
  // EventTriggerBehaviour, the bridge does not add the component.
  addTrigger(obj->GetComponent<engine::EventTrigger>(), type, fn, {});
}

void UIEventManager::AddEventTriggerListener(engine::EventTrigger* trigger, EventTriggerType type,
                                             const lua::LuaRef& fn) {
  addTrigger(trigger, type, fn, {});
}

void UIEventManager::AddEventTriggerListenerEx(engine::GameObject* obj, EventTriggerType type, const lua::LuaRef& fn,
                                               const lua::LuaRef& table) {
  if (!obj) return;
  addTrigger(obj->GetComponent<engine::EventTrigger>(), type, fn, table);
}

void UIEventManager::AddEventTriggerListenerEx(engine::EventTrigger* trigger, EventTriggerType type,
                                               const lua::LuaRef& fn, const lua::LuaRef& table) {
  addTrigger(trigger, type, fn, table);
}

void UIEventManager::addTrigger(engine::EventTrigger* trigger, EventTriggerType type, const lua::LuaRef& fn,
                                const lua::LuaRef& table) {
  if (!trigger) return;
  const engine::Handle<UIEventManager> self(this);
  const engine::Handle<engine::EventTrigger> handle(trigger);
  auto entry = trigger->AddEntry(type);
  // The type is captured because the entry's callback receives only the event data, and onTrigger
  // needs trigger and type to find the record.
  entry->callback.AddListener([self, handle, type](const std::shared_ptr<engine::BaseEventData>& data) {
    if (UIEventManager* m = self.get()) m->onTrigger(handle, type, data);
  });
  TriggerMap& handlers = TriggerHandlers[handle];
  // There is one record per trigger and type. Removing the old one also silences its engine entry,
  // so the replaced function no longer runs.
  if (handlers.count(type)) removeTrigger(handlers, type);
  handlers[type] = TriggerFunction{handle, type, std::move(entry), fn, table};
}

void UIEventManager::RemoveEventTriggerListener(engine::GameObject* obj, EventTriggerType type) {
  if (!obj) return;
  RemoveEventTriggerListener(obj->GetComponent<engine::EventTrigger>(), type);
}

void UIEventManager::RemoveEventTriggerListener(engine::EventTrigger* trigger, EventTriggerType type) {
  if (!trigger) return;
  auto it = TriggerHandlers.find(engine::Handle<engine::EventTrigger>(trigger));
  if (it == TriggerHandlers.end()) return;
  removeTrigger(it->second, type);
}

void UIEventManager::removeTrigger(TriggerMap& handlers, EventTriggerType type) {
  auto it = handlers.find(type);
  if (it == handlers.end()) return;
  // Moved out and erased before the release calls, so that holds() does not find this record
  // itself and take its references for shared ones.
  TriggerFunction record = std::move(it->second);
  handlers.erase(it);
  // The engine entry stays in the trigger's list but no longer calls anything.
  if (record.eventEntry) record.eventEntry->callback.RemoveAllListeners();
  releaseUnlessHeld(record.luaf);
  releaseUnlessHeld(record.luat);
}

void UIEventManager::onTrigger(const engine::Handle<engine::EventTrigger>& trigger, EventTriggerType type,
                               const std::shared_ptr<engine::BaseEventData>& data) {
  if (type == EventTriggerType::PointerDown) {
    // Only pointer-down is limited; other event types always go on. There is no exception for time
    // scale 0 as in onClick.
    if (!passesDebounce(lastTriggerTime)) return;
    lastTriggerTime = engine::Time::time();
  }
  auto handlers = TriggerHandlers.find(trigger);
  if (handlers == TriggerHandlers.end()) return;
  auto it = handlers->second.find(type);
  if (it == handlers->second.end()) return;
  const TriggerFunction record = it->second;  // the call may remove it
  if (!record.luaf) return;
  lua::Values args{lua::Value(trigger.get()), typeValue(type), EventDataValue(data)};
  // The table is the last argument here, (trigger, type, data, table), whereas control listeners
  // get it first.
  if (record.luat) args.emplace_back(record.luat);
  record.luaf.call(args);
}

// ---- removal and release ----

void UIEventManager::RemoveAllListener() {
  // The entries stay in the map during the loop, since erasing them here would invalidate the
  // iteration. The clear after it drops them together.
  for (auto& [control, list] : Behaviours) removeControl(control, false);
  Behaviours.clear();
  for (auto& [trigger, handlers] : TriggerHandlers) {
    while (!handlers.empty()) removeTrigger(handlers, handlers.begin()->first);
  }
  TriggerHandlers.clear();
}

// True while a registered record uses the very same reference. This is narrower than
// refersToSameValue: a second reference to the same function does not count, because it is freed
// on its own.
bool UIEventManager::holds(const lua::LuaRef& ref) const {
  for (const auto& [control, list] : Behaviours)
    for (const auto& e : list)
      if (e.luaf == ref || e.table == ref) return true;
  for (const auto& [trigger, handlers] : TriggerHandlers)
    for (const auto& [type, record] : handlers)
      if (record.luaf == ref || record.luat == ref) return true;
  return false;
}

void UIEventManager::releaseUnlessHeld(lua::LuaRef& ref) const {
  if (!ref.valid()) return;
  // A host caller may register one reference twice; freeing it would empty the live entry too.
  if (holds(ref)) ref = {};
  else ref.release();
}

void UIEventManager::sweepDestroyed() {
  for (auto it = Behaviours.begin(); it != Behaviours.end();) {
    if (it->first.alive()) {
      ++it;
      continue;
    }
    // No unhook is needed, as the control is gone together with its event.
    for (auto& e : it->second) Clears.push_back(std::move(e));
    it = Behaviours.erase(it);
  }
  for (auto it = TriggerHandlers.begin(); it != TriggerHandlers.end();) {
    if (it->first.alive()) {
      ++it;
      continue;
    }
    // Taken out of the registry first, so holds() no longer counts this trigger's own remaining
    // records as live users of a reference.
    TriggerMap handlers = std::move(it->second);
    it = TriggerHandlers.erase(it);
    while (!handlers.empty()) removeTrigger(handlers, handlers.begin()->first);
  }
  // Sounds hold no script references, so dropping the entries of destroyed buttons is enough.
  std::erase_if(buttonSounds, [](const auto& entry) { return !entry.first.alive(); });
}

void UIEventManager::LateUpdate() {
  // Panels are destroyed without unregistering their controls: their script
  // references would otherwise stay pinned for the rest of the run.
  sweepDestroyed();
  // Tested after the sweep, so entries of controls found destroyed in this frame are released in
  // the same step.
  if (Clears.empty()) return;
  std::vector<LuaTableAndFunction> released = std::move(Clears);
  Clears.clear();
  for (auto& e : released) {
    releaseUnlessHeld(e.luaf);
    releaseUnlessHeld(e.table);
  }
}

// ---- EventTriggerBehaviour ----

namespace {

// Gives the shortest text that reads back as the same float: -100 becomes "-100" and 0.1f becomes
// "0.1".
std::string shortest(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so the string is built from the range up to `end`.
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

}  // namespace

void EventTriggerBehaviour::Awake() { ensureTrigger(); }

engine::EventTrigger* EventTriggerBehaviour::ensureTrigger() {
  // The stored handle is used while its trigger lives. Once that trigger is destroyed, a new one
  // is looked up or added.
  if (engine::EventTrigger* live = trigger.get()) return live;
  engine::EventTrigger* found = gameObject().GetComponent<engine::EventTrigger>();
  if (!found) found = gameObject().AddComponent<engine::EventTrigger>();
  trigger = engine::Handle<engine::EventTrigger>(found);
  return found;
}

void EventTriggerBehaviour::AddEventTriggerHandler(EventTriggerType type, const lua::LuaRef& fn) {
  if (TriggerHandlers.count(type)) RemoveEventTriggerHandler(type);
  engine::EventTrigger* target = ensureTrigger();
  if (!target) return;
  const engine::Handle<EventTriggerBehaviour> self(this);
  auto entry = target->AddEntry(type);
  entry->callback.AddListener([self, type](const std::shared_ptr<engine::BaseEventData>& data) {
    if (EventTriggerBehaviour* b = self.get()) b->onTrigger(type, data);
  });
  TriggerHandlers[type] = Handler{type, std::move(entry), fn};
}

void EventTriggerBehaviour::RemoveEventTriggerHandler(EventTriggerType type) {
  auto it = TriggerHandlers.find(type);
  if (it == TriggerHandlers.end()) return;
  // Erased before the comparison below, so the loop sees only the handlers of other event types.
  Handler handler = std::move(it->second);
  TriggerHandlers.erase(it);
  if (handler.eventEntry) handler.eventEntry->callback.RemoveAllListeners();
  // One reference may serve several event types of this object. It is freed with the last of them;
  // until then only this copy is dropped.
  bool shared = false;
  for (const auto& [t, other] : TriggerHandlers) shared = shared || other.luaf == handler.luaf;
  if (shared) handler.luaf = {};
  else handler.luaf.release();
}

void EventTriggerBehaviour::onTrigger(EventTriggerType type, const std::shared_ptr<engine::BaseEventData>& data) {
  if (type == EventTriggerType::PointerDown) {
    // Logged before the check, so presses that are then dropped show up too.
    HostLog::Log("lastTriggerTime:" + shortest(lastTriggerTime));
    if (!passesDebounce(lastTriggerTime)) return;
    // Each object keeps its own time, so a press here does not hold back presses on other objects
    // or in UIEventManager.
    lastTriggerTime = static_cast<float>(engine::Time::time());
  }
  auto it = TriggerHandlers.find(type);
  if (it == TriggerHandlers.end() || !it->second.luaf) return;
  const lua::LuaRef fn = it->second.luaf;  // the call may remove the handler
  fn.call({EventDataValue(data), lua::Value(&gameObject())});
}

void EventTriggerBehaviour::OnDestroy() {
  while (!TriggerHandlers.empty()) RemoveEventTriggerHandler(TriggerHandlers.begin()->first);
  // Removed handlers leave their silenced entries in the trigger's list, so the list is emptied as
  // well.
  if (engine::EventTrigger* target = trigger.get()) target->triggers.clear();
  trigger.reset();
}
