// Synthetic key presses, double-buffered per frame.
#include "engine/Input.h"

#include <bitset>

namespace engine {

namespace {
constexpr size_t kKeys = 16;
struct InputState {
  std::bitset<kKeys> pressed;  // pressed since the current frame began
  std::bitset<kKeys> down;     // visible this frame
};
InputState& state() {
  static InputState s;
  return s;
}
size_t slot(KeyCode key) { return static_cast<size_t>(key) % kKeys; }
}  // namespace

bool Input::GetKeyDown(KeyCode key) { return key != KeyCode::None && state().down.test(slot(key)); }

void Input::pressKey(KeyCode key) {
  if (key != KeyCode::None) state().pressed.set(slot(key));
}

void Input::beginFrame() {
  auto& s = state();
  s.down = s.pressed;
  s.pressed.reset();
}

void Input::endFrame() { state().down.reset(); }
void Input::reset() { state() = InputState{}; }

}  // namespace engine
