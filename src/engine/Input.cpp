// Synthetic input: events queued by frame, applied when a frame begins.
#include "engine/Input.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <deque>
#include <string>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace engine {

namespace {

// Simulates keyboard, mouse, touch and text input from events queued per frame. The queuing calls
// only append to an entry of a deque; beginFrame runs the feed, clears last frame's edges, applies
// the front entry, then rebuilds the touch list and moves the axes. The query methods read the
// resulting state, which all lives in one static object without a lock. Mouse buttons can also be
// named as keys, and both the queries and the queuing calls redirect those to the button arrays.
std::vector<KeyName> makeKeyNames() {
  std::vector<KeyName> names = {
      {KeyCode::Backspace, "Backspace", "backspace"}, {KeyCode::Tab, "Tab", "tab"},
      {KeyCode::Return, "Return", "return"},          {KeyCode::Escape, "Escape", "escape"},
      {KeyCode::Space, "Space", "space"},
  };
  static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char* const kAlphas[] = {"Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4",
                                        "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9"};
  // The code is computed as Alpha0 + i, so the ten digits must stay consecutive in KeyCode. The
  // letters, keypad digits and F1 to F12 below rely on the same.
  for (int i = 0; i < 10; ++i) names.push_back({KeyCode(int(KeyCode::Alpha0) + i), kAlphas[i], kDigits[i]});
  static const char* const kUpper[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                       "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  static const char* const kLower[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                       "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  for (int i = 0; i < 26; ++i) names.push_back({KeyCode(int(KeyCode::A) + i), kUpper[i], kLower[i]});
  names.push_back({KeyCode::Delete, "Delete", "delete"});
  static const char* const kPadEnum[] = {"Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4",
                                         "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9"};
  static const char* const kPad[] = {"[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]"};
  for (int i = 0; i < 10; ++i) names.push_back({KeyCode(int(KeyCode::Keypad0) + i), kPadEnum[i], kPad[i]});
  names.insert(names.end(), {
                                {KeyCode::KeypadEnter, "KeypadEnter", "enter"},
                                {KeyCode::UpArrow, "UpArrow", "up"},
                                {KeyCode::DownArrow, "DownArrow", "down"},
                                {KeyCode::RightArrow, "RightArrow", "right"},
                                {KeyCode::LeftArrow, "LeftArrow", "left"},
                                {KeyCode::Insert, "Insert", "insert"},
                                {KeyCode::Home, "Home", "home"},
                                {KeyCode::End, "End", "end"},
                                {KeyCode::PageUp, "PageUp", "page up"},
                                {KeyCode::PageDown, "PageDown", "page down"},
                            });
  static const char* const kFEnum[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  static const char* const kF[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  for (int i = 0; i < 12; ++i) names.push_back({KeyCode(int(KeyCode::F1) + i), kFEnum[i], kF[i]});
  names.insert(names.end(), {
                                {KeyCode::RightShift, "RightShift", "right shift"},
                                {KeyCode::LeftShift, "LeftShift", "left shift"},
                                {KeyCode::RightControl, "RightControl", "right ctrl"},
                                {KeyCode::LeftControl, "LeftControl", "left ctrl"},
                                {KeyCode::RightAlt, "RightAlt", "right alt"},
                                {KeyCode::LeftAlt, "LeftAlt", "left alt"},
                                {KeyCode::Menu, "Menu", "menu"},
                                {KeyCode::Mouse0, "Mouse0", "mouse 0"},
                                {KeyCode::Mouse1, "Mouse1", "mouse 1"},
                                {KeyCode::Mouse2, "Mouse2", "mouse 2"},
                            });
  return names;
}

enum class EventKind { KeyDown, KeyUp, MouseDown, MouseUp, MouseMove, TouchBegin, TouchMove, TouchEnd };

struct Event {
  EventKind kind;
  int code;  // key, button or finger
  Vector2 position;
};

// Key codes index the bitsets directly, so usable codes are 1 to 511; slot 0 stands for no key.
constexpr size_t kKeySlots = 512;
constexpr int kButtons = 3;
// Events further ahead than this are refused: a queue that long is a mistake.
constexpr int kMaxFramesAhead = 1 << 20;

// A keyboard axis as engines configure "Horizontal" and "Vertical" by default.
struct Axis {
  const char* name;
  KeyCode negative[2];
  KeyCode positive[2];
  float value = 0;
  float raw = 0;
};
constexpr float kAxisSensitivity = 3;  // units per second towards a held direction
constexpr float kAxisGravity = 3;      // units per second back to rest
constexpr float kAxisDead = 0.001f;

// A touch as it is being built up by events. The slot outlives the frame in which the touch ends
// and is removed when the next frame begins, so readers get to see the Ended phase once.
struct TouchSlot {
  Touch touch;
  double changedAt = 0;  // unscaled time of the last change
};

struct InputState {
  // held lasts from press to release; down and up are edges that live for one frame. The button
  // arrays below follow the same scheme.
  std::bitset<kKeySlots> held, down, up;
  bool buttonHeld[kButtons] = {};
  bool buttonDown[kButtons] = {};
  bool buttonUp[kButtons] = {};
  Vector2 mouse;
  std::vector<TouchSlot> touchSlots;
  std::vector<Touch> touches;  // what GetTouch reads, rebuilt when a frame begins
  // One entry per coming frame, empty ones included, since beginFrame pops exactly one each time.
  // Dropping an empty entry would make everything behind it arrive early.
  std::deque<std::vector<Event>> pending;  // [0]: applied when the next frame begins
  std::deque<std::string> pendingText;     // [0]: typed in the next frame
  std::string typed;                       // this frame's inputString
  Axis axes[2] = {{"Horizontal", {KeyCode::LeftArrow, KeyCode::A}, {KeyCode::RightArrow, KeyCode::D}},
                  {"Vertical", {KeyCode::DownArrow, KeyCode::S}, {KeyCode::UpArrow, KeyCode::W}}};
  std::function<void()> feed;
};

InputState& state() {
  static InputState s;
  return s;
}

// Returns 0 for a code that does not fit the bitsets, such as 512 or a negative one. Callers must
// test for 0 before using the slot.
size_t slotOf(KeyCode key) {
  const int code = static_cast<int>(key);
  return code > 0 && static_cast<size_t>(code) < kKeySlots ? static_cast<size_t>(code) : 0;
}

// The mouse buttons read as keys Mouse0..Mouse2.
int buttonOfKey(KeyCode key) {
  // Mouse1 gives 1; a key outside the three buttons gives -1, which tells the caller to treat it
  // as a keyboard key.
  const int b = static_cast<int>(key) - static_cast<int>(KeyCode::Mouse0);
  return b >= 0 && b < kButtons ? b : -1;
}

// The entry `framesLater` frames on in a queue of one entry a frame (grown
// to reach it); null, logged as `what` refused, when that is too far ahead.
template <class Entry>
Entry* frameEntry(std::deque<Entry>& pending, int framesLater, const char* what) {
  // A negative delay means the next frame to begin.
  if (framesLater < 0) framesLater = 0;
  if (framesLater > kMaxFramesAhead) {
    Log::error(std::string(what) + " " + std::to_string(framesLater) + " frames ahead refused");
    return nullptr;
  }
  // With one entry queued and framesLater 3, the deque grows to four entries and [3] is returned.
  // Entries already there are kept, so several calls can add to the same frame.
  if (pending.size() <= static_cast<size_t>(framesLater)) pending.resize(static_cast<size_t>(framesLater) + 1);
  return &pending[static_cast<size_t>(framesLater)];
}

// Events for one frame are applied in the order queued; a refused delay drops the event after the
// log line.
void queue(int framesLater, Event event) {
  if (auto* events = frameEntry(state().pending, framesLater, "input event")) events->push_back(event);
}

// Finds only a touch that is still down. An ended slot is passed over, so a finger that lifts and
// lands again in one frame gets a second slot with the same id.
TouchSlot* findTouch(int fingerId) {
  for (auto& slot : state().touchSlots)
    if (slot.touch.fingerId == fingerId && slot.touch.phase != TouchPhase::Ended &&
        slot.touch.phase != TouchPhase::Canceled)
      return &slot;
  return nullptr;
}

void moveTouch(TouchSlot& slot, Vector2 position) {
  const double now = Time::unscaledTime();
  // Adds up over the frame: moves from x 10 to 14 and then to 20 give a delta of 4 + 6 = 10.
  // beginFrame sets it back to zero.
  slot.touch.deltaPosition += position - slot.touch.position;
  slot.touch.position = position;
  slot.touch.deltaTime = static_cast<float>(now - slot.changedAt);
  slot.changedAt = now;
}

void apply(const Event& e) {
  auto& s = state();
  switch (e.kind) {
    case EventKind::KeyDown:
      // Only a change of state makes an edge, so a repeated KeyDown on a held key does not report
      // a second press. A press and release in the same frame leave held clear but both down and
      // up set.
      if (const size_t k = slotOf(KeyCode(e.code)); k && !s.held.test(k)) {
        s.held.set(k);
        s.down.set(k);
      }
      break;
    case EventKind::KeyUp:
      if (const size_t k = slotOf(KeyCode(e.code)); k && s.held.test(k)) {
        s.held.reset(k);
        s.up.set(k);
      }
      break;
    case EventKind::MouseDown:
      s.mouse = e.position;
      // The code indexes the arrays unchecked here; mouseDown and mouseUp have already dropped
      // invalid buttons. The pointer moves even when the button was already held.
      if (!s.buttonHeld[e.code]) {
        s.buttonHeld[e.code] = true;
        s.buttonDown[e.code] = true;
      }
      break;
    case EventKind::MouseUp:
      s.mouse = e.position;
      if (s.buttonHeld[e.code]) {
        s.buttonHeld[e.code] = false;
        s.buttonUp[e.code] = true;
      }
      break;
    case EventKind::MouseMove:
      s.mouse = e.position;
      break;
    case EventKind::TouchBegin:
      if (TouchSlot* slot = findTouch(e.code)) {
        moveTouch(*slot, e.position);  // already down: a move
      } else {
        TouchSlot fresh;
        fresh.touch.fingerId = e.code;
        fresh.touch.position = fresh.touch.rawPosition = e.position;
        fresh.changedAt = Time::unscaledTime();
        s.touchSlots.push_back(fresh);
      }
      break;
    case EventKind::TouchMove:
      if (TouchSlot* slot = findTouch(e.code)) {
        moveTouch(*slot, e.position);
        // A touch that began this frame keeps Began although it also moved; otherwise readers of
        // the phase would miss its start.
        if (slot->touch.phase != TouchPhase::Began) slot->touch.phase = TouchPhase::Moved;
      }
      break;
    case EventKind::TouchEnd:
      // The end for a finger that is not down is ignored, as is a move.
      if (TouchSlot* slot = findTouch(e.code)) {
        moveTouch(*slot, e.position);
        slot->touch.phase = TouchPhase::Ended;
      }
      break;
  }
}

// Must run after the frame's events are applied, because it reads the held keys through GetKey.
void updateAxes(float dt) {
  auto& s = state();
  for (Axis& a : s.axes) {
    const bool negative = Input::GetKey(a.negative[0]) || Input::GetKey(a.negative[1]);
    const bool positive = Input::GetKey(a.positive[0]) || Input::GetKey(a.positive[1]);
    // Gives -1, 0 or 1; with both directions held they cancel to 0 and the value falls back
    // towards rest.
    a.raw = float(positive) - float(negative);
    if (a.raw != 0) {
      if (a.value != 0 && (a.value > 0) != (a.raw > 0)) a.value = 0;  // turning: straight through 0
      // Held right from rest with dt 0.1, the value goes 0.3, 0.6, 0.9, then stops at 1. Turning
      // left at 0.6 drops it to 0 first, so that frame ends at -0.3.
      a.value = std::clamp(a.value + a.raw * kAxisSensitivity * dt, -1.0f, 1.0f);
    } else if (a.value > 0) {
      // The max stops the fall at 0, so a long frame cannot carry the value over to the other
      // side.
      a.value = std::max(0.0f, a.value - kAxisGravity * dt);
    } else if (a.value < 0) {
      a.value = std::min(0.0f, a.value + kAxisGravity * dt);
    }
  }
}

const Axis* findAxis(std::string_view name) {
  for (const Axis& a : state().axes)
    if (name == a.name) return &a;
  return nullptr;
}

bool validButton(int button) { return button >= 0 && button < kButtons; }

}  // namespace

const std::vector<KeyName>& keyNames() {
  static const std::vector<KeyName> names = makeKeyNames();
  return names;
}

// Accepts either spelling, "PageUp" or "page up", and compares case exactly. An unknown name gives
// nullopt.
std::optional<KeyCode> keyFromName(std::string_view name) {
  for (const KeyName& k : keyNames())
    if (name == k.inputName || name == k.enumName) return k.code;
  return std::nullopt;
}

bool Input::GetKey(KeyCode key) {
  if (int b = buttonOfKey(key); b >= 0) return GetMouseButton(b);
  const size_t k = slotOf(key);
  return k && state().held.test(k);
}

bool Input::GetKeyDown(KeyCode key) {
  if (int b = buttonOfKey(key); b >= 0) return GetMouseButtonDown(b);
  const size_t k = slotOf(key);
  return k && state().down.test(k);
}

bool Input::GetKeyUp(KeyCode key) {
  if (int b = buttonOfKey(key); b >= 0) return GetMouseButtonUp(b);
  const size_t k = slotOf(key);
  return k && state().up.test(k);
}

bool Input::anyKey() {
  const auto& s = state();
  // Buttons are checked separately because keyDown sends mouse keys to the button arrays and never
  // sets their bits in held.
  return s.held.any() || s.buttonHeld[0] || s.buttonHeld[1] || s.buttonHeld[2];
}

bool Input::anyKeyDown() {
  const auto& s = state();
  return s.down.any() || s.buttonDown[0] || s.buttonDown[1] || s.buttonDown[2];
}

bool Input::GetMouseButton(int button) { return validButton(button) && state().buttonHeld[button]; }
bool Input::GetMouseButtonDown(int button) { return validButton(button) && state().buttonDown[button]; }
bool Input::GetMouseButtonUp(int button) { return validButton(button) && state().buttonUp[button]; }
Vector3 Input::mousePosition() { return {state().mouse.x, state().mouse.y, 0}; }

int Input::touchCount() { return static_cast<int>(state().touches.size()); }
// The pointer leads into the list that beginFrame rebuilds, so it must not be kept past the frame.
// An index out of range gives null.
const Touch* Input::GetTouch(int index) {
  const auto& t = state().touches;
  return index >= 0 && static_cast<size_t>(index) < t.size() ? &t[static_cast<size_t>(index)] : nullptr;
}
const std::vector<Touch>& Input::touches() { return state().touches; }

std::optional<float> Input::GetAxis(std::string_view axis) {
  const Axis* a = findAxis(axis);
  if (!a) return std::nullopt;
  // Values closer to 0 than the dead zone read as exactly 0. An unknown axis gives nullopt, so
  // callers can tell it from an axis at rest.
  return std::fabs(a->value) < kAxisDead ? 0.0f : a->value;
}

std::optional<float> Input::GetAxisRaw(std::string_view axis) {
  const Axis* a = findAxis(axis);
  if (!a) return std::nullopt;
  return a->raw;
}

void Input::keyDown(KeyCode key, int framesLater) {
  // A mouse key needs a position, and takes the pointer's at the time of this call, not at the
  // frame when the event is applied.
  if (int b = buttonOfKey(key); b >= 0) return mouseDown(b, state().mouse, framesLater);
  if (slotOf(key)) queue(framesLater, {EventKind::KeyDown, static_cast<int>(key), {}});
}

void Input::keyUp(KeyCode key, int framesLater) {
  if (int b = buttonOfKey(key); b >= 0) return mouseUp(b, state().mouse, framesLater);
  if (slotOf(key)) queue(framesLater, {EventKind::KeyUp, static_cast<int>(key), {}});
}

// The release comes one frame after the press, so the key reads as held for one whole frame.
void Input::pressKey(KeyCode key) {
  keyDown(key, 0);
  keyUp(key, 1);
}

void Input::mouseDown(int button, Vector2 position, int framesLater) {
  // An invalid button must be dropped here, since apply uses it as an array index.
  if (validButton(button)) queue(framesLater, {EventKind::MouseDown, button, position});
}
void Input::mouseUp(int button, Vector2 position, int framesLater) {
  if (validButton(button)) queue(framesLater, {EventKind::MouseUp, button, position});
}
void Input::mouseMove(Vector2 position, int framesLater) { queue(framesLater, {EventKind::MouseMove, 0, position}); }
void Input::touchBegin(int fingerId, Vector2 position, int framesLater) {
  queue(framesLater, {EventKind::TouchBegin, fingerId, position});
}
void Input::touchMove(int fingerId, Vector2 position, int framesLater) {
  queue(framesLater, {EventKind::TouchMove, fingerId, position});
}
void Input::touchEnd(int fingerId, Vector2 position, int framesLater) {
  queue(framesLater, {EventKind::TouchEnd, fingerId, position});
}

void Input::pointerDown(Vector2 position, int framesLater) {
  // On mobile a pointer is both finger 0 and mouse button 0, so code reading either one sees it.
  if (Application::isMobile()) touchBegin(0, position, framesLater);
  mouseDown(0, position, framesLater);
}
void Input::pointerMove(Vector2 position, int framesLater) {
  if (Application::isMobile()) touchMove(0, position, framesLater);
  mouseMove(position, framesLater);
}
void Input::pointerUp(Vector2 position, int framesLater) {
  if (Application::isMobile()) touchEnd(0, position, framesLater);
  mouseUp(0, position, framesLater);
}

void Input::tap(Vector2 position, int framesLater) {
  pointerDown(position, framesLater);
  pointerUp(position, framesLater + 1);
}

void Input::drag(Vector2 from, Vector2 to, int frames, int framesLater) {
  // At least one move is made, which also keeps the division below away from 0.
  frames = std::max(frames, 1);
  pointerDown(from, framesLater);
  for (int i = 1; i <= frames; ++i) {
    // With 4 frames from x 0 to 100, the press is at frame 0, moves to 25, 50, 75 and 100 follow
    // at frames 1 to 4, and the release at 100 comes in frame 5.
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    pointerMove(from + (to - from) * t, framesLater + i);
  }
  pointerUp(to, framesLater + frames + 1);
}

void Input::typeText(std::string text, int framesLater) {
  // Text appends, so "ab" and then "c" for the same frame arrive as "abc".
  if (auto* typed = frameEntry(state().pendingText, framesLater, "typed text")) *typed += text;
}

const std::string& Input::inputString() { return state().typed; }

void Input::setFrameFeed(std::function<void()> feed) { state().feed = std::move(feed); }

void Input::beginFrame() {
  auto& s = state();
  // The feed runs before the queue is popped, so what it queues with delay 0 is applied in this
  // same frame. If it throws, the error is logged and the frame goes on.
  if (s.feed) {
    try {
      s.feed();
    } catch (const std::exception& e) {
      Log::error(std::string("input feed failed: ") + e.what());
    }
  }
  // Old edges must go before the new events are applied, or this frame's presses would be wiped
  // too.
  s.down.reset();
  s.up.reset();
  for (int b = 0; b < kButtons; ++b) s.buttonDown[b] = s.buttonUp[b] = false;
  // Touches that ended last frame are gone; the others hold still until moved.
  std::erase_if(s.touchSlots, [](const TouchSlot& t) {
    return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
  });
  for (auto& slot : s.touchSlots) {
    // Set before the events are applied, so a move or end in this frame can override it.
    slot.touch.phase = TouchPhase::Stationary;
    slot.touch.deltaPosition = {};
  }
  if (!s.pending.empty()) {
    std::vector<Event> events = std::move(s.pending.front());
    s.pending.pop_front();
    for (const Event& e : events) apply(e);
  }
  s.typed.clear();
  if (!s.pendingText.empty()) {
    s.typed = std::move(s.pendingText.front());
    s.pendingText.pop_front();
  }
  // GetTouch reads this copy, so it is rebuilt only once all of the frame's events are in.
  s.touches.clear();
  for (const auto& slot : s.touchSlots) s.touches.push_back(slot.touch);
  updateAxes(Time::unscaledDeltaTime());
}

// Clears the one-frame signals so that code running between frames sees no press, release or text.
// Held keys, touches, axes and queued events stay.
void Input::endFrame() {
  auto& s = state();
  s.typed.clear();
  s.down.reset();
  s.up.reset();
  for (int b = 0; b < kButtons; ++b) s.buttonDown[b] = s.buttonUp[b] = false;
}

// Drops everything at once, queued events and the frame feed included. Keys that were held simply
// stop being held, without an up edge.
void Input::reset() { state() = InputState{}; }

}  // namespace engine
