// Key input, synthetic: tests and automation press keys; a press made
// between frames is seen for the whole next frame, one made during a frame
// for the whole frame after it. Main thread only.
#pragma once

namespace engine {

enum class KeyCode { None, Escape, Home, Menu, Return, Space, Backspace };

class Input {
 public:
  // True during the frame in which the key went down.
  static bool GetKeyDown(KeyCode key);
  static void pressKey(KeyCode key);

  // Driven by the Engine.
  static void beginFrame();
  static void endFrame();
  static void reset();
};

}  // namespace engine
