// The engine's input state, synthetic: tests, `velmor run --input` and
// automation feed key, mouse and touch events; the frame loop applies the
// events queued for a frame when it begins, and the state stays the same
// for the whole frame. An event fed between frames is seen in the next
// frame, one fed during a frame in the frame after it.
//
//   keys      held (GetKey), went down this frame (GetKeyDown), went up this
//             frame (GetKeyUp); by KeyCode or by name ("space", "left shift")
//   mouse     buttons 0-2 held / down / up, the pointer position in pixels
//             from the lower left of the screen
//   touches   fingers on the screen this frame with their phase; a finger
//             that ends is still counted in the frame it ends
//   axes      "Horizontal" (left/right arrows, A/D) and "Vertical" (up/down
//             arrows, W/S): GetAxisRaw is -1, 0 or 1; GetAxis moves towards
//             it by 3 units a second (back to 0 by 3 a second once released,
//             and straight through 0 when the direction turns), in unscaled
//             time, so a paused game still reads its menus' axes
//
// Pointer events (a finger, or the left mouse button on the desktop and
// editor profiles) are what the UI's event system reads (EventSystem.h).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace engine {

// The engine's key numbering, the one scripts know from mobile engines.
enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,  // also the Android back button
  Space = 32,
  Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 127,
  Keypad0 = 256, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadEnter = 271,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
  Insert = 277,
  Home = 278,
  End = 279,
  PageUp = 280,
  PageDown = 281,
  F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  RightShift = 303,
  LeftShift = 304,
  RightControl = 305,
  LeftControl = 306,
  RightAlt = 307,
  LeftAlt = 308,
  Menu = 319,
  Mouse0 = 323,  // the mouse buttons as keys
  Mouse1 = 324,
  Mouse2 = 325,
};

// Every key the engine knows, in KeyCode order: its code, its enumeration
// name ("LeftShift") and its input name ("left shift").
struct KeyName {
  KeyCode code;
  const char* enumName;
  const char* inputName;
};
const std::vector<KeyName>& keyNames();
// The key of an input name ("space", "a", "left shift", "[1]") or of an
// enumeration name ("Space", "LeftShift"); nullopt for anything else.
std::optional<KeyCode> keyFromName(std::string_view name);

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int fingerId = 0;
  Vector2 position;       // pixels from the lower left
  Vector2 rawPosition;    // where the finger came down
  Vector2 deltaPosition;  // movement this frame
  float deltaTime = 0;    // unscaled seconds since the touch last changed
  int tapCount = 1;
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // ---- reading: this frame's state ----
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool anyKey();      // a key or mouse button held
  static bool anyKeyDown();  // one went down this frame

  // Buttons 0 (left), 1 (right), 2 (middle); false for any other.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static Vector3 mousePosition();  // z is 0

  static int touchCount();
  // Null when `index` is out of range.
  static const Touch* GetTouch(int index);
  static const std::vector<Touch>& touches();

  // "Horizontal" and "Vertical"; nullopt for an axis the engine does not have.
  static std::optional<float> GetAxis(std::string_view axis);
  static std::optional<float> GetAxisRaw(std::string_view axis);

  // ---- feeding: each event is applied when the frame `framesLater` frames
  // after the next one begins (0: the next frame) ----
  static void keyDown(KeyCode key, int framesLater = 0);
  static void keyUp(KeyCode key, int framesLater = 0);
  // Down in the next frame, up in the one after: GetKeyDown holds for one frame.
  static void pressKey(KeyCode key);
  static void mouseDown(int button, Vector2 position, int framesLater = 0);
  static void mouseUp(int button, Vector2 position, int framesLater = 0);
  static void mouseMove(Vector2 position, int framesLater = 0);
  static void touchBegin(int fingerId, Vector2 position, int framesLater = 0);
  static void touchMove(int fingerId, Vector2 position, int framesLater = 0);
  static void touchEnd(int fingerId, Vector2 position, int framesLater = 0);
  // The player's finger as the platform profile has it: on Android and iOS
  // a touch (finger 0), which moves the mouse pointer and button 0 as phones
  // do; on the desktop and editor profiles the left mouse button.
  static void pointerDown(Vector2 position, int framesLater = 0);
  static void pointerMove(Vector2 position, int framesLater = 0);
  static void pointerUp(Vector2 position, int framesLater = 0);
  // A tap: down in the frame given, up in the one after.
  static void tap(Vector2 position, int framesLater = 0);
  // Characters typed (UTF-8) that the frame `framesLater` on reads as inputString.
  static void typeText(std::string text, int framesLater = 0);
  // What was typed this frame; the focused input field takes it.
  static const std::string& inputString();
  // A drag: down at `from`, `frames` frames (1 or more) of moves ending at
  // `to`, up there in the frame after the last move.
  static void drag(Vector2 from, Vector2 to, int frames, int framesLater = 0);

  // Something applied when a frame begins, before the queued events: the
  // scheduled input of a run (InputScript). Empty to remove.
  static void setFrameFeed(std::function<void()> feed);

  // ---- driven by the Engine ----
  static void beginFrame();
  static void endFrame();  // the one-frame key and button edges end with the frame
  static void reset();
};

}  // namespace engine
