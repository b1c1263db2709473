// Input as scripts see it: the global static class `Input` over the
// engine's input state, the key numbers `KeyCode` and `TouchPhase`.
// Keys are taken by code (KeyCode.Space) or by name ("space", "left
// shift"); an unknown name, an axis other than "Horizontal" and "Vertical",
// and a touch index out of range are errors, as in the engines scripts know.
// A touch reaches scripts as a table: fingerId, position, rawPosition,
// deltaPosition (Vector2), deltaTime, tapCount, phase (a TouchPhase number).
#include <string>

#include "engine/Input.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

template <>
struct Type<engine::Touch> {
  static int push(lua_State* L, const engine::Touch& t) {
    lua_createtable(L, 0, 7);
    lua_pushnumber(L, t.fingerId);
    lua_setfield(L, -2, "fingerId");
    Type<engine::Vector2>::push(L, t.position);
    lua_setfield(L, -2, "position");
    Type<engine::Vector2>::push(L, t.rawPosition);
    lua_setfield(L, -2, "rawPosition");
    Type<engine::Vector2>::push(L, t.deltaPosition);
    lua_setfield(L, -2, "deltaPosition");
    SetNumberField(L, "deltaTime", t.deltaTime);
    lua_pushnumber(L, t.tapCount);
    lua_setfield(L, -2, "tapCount");
    lua_pushnumber(L, static_cast<int>(t.phase));
    lua_setfield(L, -2, "phase");
    return 1;
  }
};

namespace {

struct KeyCodes {};
struct TouchPhases {};

engine::KeyCode keyNamed(std::string_view name) {
  if (auto key = engine::keyFromName(name)) return *key;
  throw std::runtime_error("Input Key named: " + std::string(name) + " is unknown");
}

float axis(std::optional<float> value, std::string_view name) {
  if (!value) throw std::runtime_error("Input Axis " + std::string(name) + " is not setup");
  return *value;
}

}  // namespace

void RegisterEngineInput(State& state) {
  using engine::Input;
  using engine::KeyCode;

  Class<KeyCodes> keys(state, "KeyCode");
  keys.constant("None", 0);
  for (const engine::KeyName& k : engine::keyNames()) keys.constant(k.enumName, static_cast<int>(k.code));

  using P = engine::TouchPhase;
  Class<TouchPhases>(state, "TouchPhase")
      .constant("Began", static_cast<int>(P::Began))
      .constant("Moved", static_cast<int>(P::Moved))
      .constant("Stationary", static_cast<int>(P::Stationary))
      .constant("Ended", static_cast<int>(P::Ended))
      .constant("Canceled", static_cast<int>(P::Canceled));

  Class<StaticClass<"Input">>(state, "Input")
      .method("GetKey", [](KeyCode key) { return Input::GetKey(key); },
              [](std::string_view name) { return Input::GetKey(keyNamed(name)); })
      .method("GetKeyDown", [](KeyCode key) { return Input::GetKeyDown(key); },
              [](std::string_view name) { return Input::GetKeyDown(keyNamed(name)); })
      .method("GetKeyUp", [](KeyCode key) { return Input::GetKeyUp(key); },
              [](std::string_view name) { return Input::GetKeyUp(keyNamed(name)); })
      .property("anyKey", &Input::anyKey)
      .property("anyKeyDown", &Input::anyKeyDown)
      .method("GetMouseButton", &Input::GetMouseButton)
      .method("GetMouseButtonDown", &Input::GetMouseButtonDown)
      .method("GetMouseButtonUp", &Input::GetMouseButtonUp)
      .property("mousePosition", &Input::mousePosition)
      .property("touchCount", &Input::touchCount)
      .property("touches", [] { return Input::touches(); })
      .method("GetTouch",
              [](int index) {
                const engine::Touch* t = Input::GetTouch(index);
                if (!t) throw std::runtime_error("Index out of bounds: touch " + std::to_string(index) + " of " +
                                                 std::to_string(Input::touchCount()));
                return *t;
              })
      .method("GetAxis", [](std::string_view name) { return axis(Input::GetAxis(name), name); })
      .method("GetAxisRaw", [](std::string_view name) { return axis(Input::GetAxisRaw(name), name); });
}

}  // namespace lua
