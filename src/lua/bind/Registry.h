// The engine's script-visible classes. The host's own bindings, and the
// list that registers everything into a new state, live with the
// composition root (startup/ScriptBindings.h).
#pragma once

namespace lua {

class State;

// The engine's scene classes (Object, Component, GameObject, Transform).
void RegisterEngineClasses(State& state);
// The engine's user-interface classes (src/lua/bind/EngineUIClasses.cpp).
void RegisterEngineUIClasses(State& state);
// The layout components, LayoutRebuilder and LayoutUtility (EngineLayoutClasses.cpp).
void RegisterEngineLayoutClasses(State& state);
// The engine's static classes: Time, Screen, Application, PlayerPrefs,
// Debug (src/lua/bind/EngineStatics.cpp), Input (EngineInput.cpp) and
// Mathf (EngineMathf.cpp), with the enumerations they take.
void RegisterEngineStatics(State& state);

}  // namespace lua
