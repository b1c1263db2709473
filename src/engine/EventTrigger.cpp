// Event trigger entries and synthetic events.
#include "engine/EventTrigger.h"

#include "engine/World.h"

namespace engine {

// Stores callbacks as shared entries and delivers events to them: Tap and Drag build pointer
// records and pass them one after another to Fire, which picks the entries by type. Each step gets
// a record of its own, so a callback that marks one used leaves the later steps untouched. Fire
// checks the active state itself, so a callback that disables the trigger midway silences the
// remaining steps, though Tap and Drag still return true.
EventTrigger::EventTrigger(const EventTrigger& other) : Component(other) {
  for (const auto& entry : other.triggers)
    if (entry) AddEntry(entry->eventID);
}

std::shared_ptr<EventTriggerEntry> EventTrigger::AddEntry(EventTriggerType type) {
  auto entry = std::make_shared<EventTriggerEntry>();
  entry->eventID = type;
  triggers.push_back(entry);
  return entry;
}

bool EventTrigger::Fire(EventTriggerType type, std::shared_ptr<BaseEventData> data) {
  if (!isActiveAndEnabled()) return false;
  if (!data) data = std::make_shared<PointerEventData>();
  // A callback may destroy this trigger at once: its memory stays until the
  // loop below is done with it.
  World::Busy busy;
  // A callback may add or clear entries (a handler re-registering itself).
  const auto snapshot = triggers;
  // The snapshot shares ownership, so an entry that its own callback removes from the list lives
  // until the loop ends.
  for (const auto& entry : snapshot) {
    if (entry && entry->eventID == type) entry->callback.Invoke(data);
    if (isDestroyed()) break;
  }
  // True even when no entry has this type.
  return true;
}

namespace {

std::shared_ptr<PointerEventData> pointerAt(Vector2 position, Vector2 press) {
  auto data = std::make_shared<PointerEventData>();
  data->position = position;
  data->pressPosition = press;
  return data;
}

}  // namespace

bool EventTrigger::Tap(Vector2 position) {
  if (!isActiveAndEnabled()) return false;
  Fire(EventTriggerType::PointerDown, pointerAt(position, position));
  Fire(EventTriggerType::PointerUp, pointerAt(position, position));
  auto click = pointerAt(position, position);
  click->clickCount = 1;
  Fire(EventTriggerType::PointerClick, click);
  return true;
}

bool EventTrigger::Drag(Vector2 from, Vector2 to) {
  if (!isActiveAndEnabled()) return false;
  Fire(EventTriggerType::InitializePotentialDrag, pointerAt(from, from));
  Fire(EventTriggerType::PointerDown, pointerAt(from, from));
  auto begin = pointerAt(from, from);
  begin->dragging = true;
  Fire(EventTriggerType::BeginDrag, begin);
  // From (10, 5) to (40, 25) this gives position (40, 25), pressPosition (10, 5) and delta (30,
  // 20): the whole path in one step.
  auto move = pointerAt(to, from);
  move->delta = to - from;
  move->dragging = true;
  Fire(EventTriggerType::Drag, move);
  auto end = pointerAt(to, from);
  Fire(EventTriggerType::EndDrag, end);
  Fire(EventTriggerType::PointerUp, pointerAt(to, from));
  return true;
}

}  // namespace engine
