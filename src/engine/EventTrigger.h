// The event trigger: a component that forwards pointer, drag and selection
// events of its object to the callbacks of its entries, one entry per event
// type (several entries may share a type). Event data are small shared
// records. Fire() delivers one event as the event system would; Tap() and
// Drag() deliver the sequences a finger makes, for tests and automation.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/UIEvent.h"

namespace engine {

enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};
inline constexpr int kEventTriggerTypeCount = 17;

struct BaseEventData {
  virtual ~BaseEventData() = default;
  bool used = false;
  void Use() { used = true; }
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

struct PointerEventData : BaseEventData {
  Vector2 position;       // screen point now
  Vector2 pressPosition;  // where the press began
  Vector2 delta;          // movement since the last event
  Vector2 scrollDelta;
  int pointerId = -1;
  int clickCount = 0;
  PointerButton button = PointerButton::Left;
  bool dragging = false;
};

using TriggerEvent = UIEvent<const std::shared_ptr<BaseEventData>&>;

struct EventTriggerEntry {
  EventTriggerType eventID = EventTriggerType::PointerClick;
  TriggerEvent callback;
};

class EventTrigger : public Component {
 public:
  EventTrigger() = default;
  // Entries are copied with their types; their listeners are not.
  EventTrigger(const EventTrigger& other);

  // Shared so holders of an entry keep it while the list changes.
  std::vector<std::shared_ptr<EventTriggerEntry>> triggers;

  // Appends a new entry for `type`.
  std::shared_ptr<EventTriggerEntry> AddEntry(EventTriggerType type);

  // Calls the entries of `type` present when it began, in order. Null data
  // gives a fresh PointerEventData. False (nothing called) while the trigger
  // is not active and enabled.
  bool Fire(EventTriggerType type, std::shared_ptr<BaseEventData> data = nullptr);
  // Pointer down, up and click at `position`.
  bool Tap(Vector2 position = {});
  // Potential drag, down, begin drag, drag, end drag, up: from `from` to `to`.
  bool Drag(Vector2 from, Vector2 to);
};

}  // namespace engine
