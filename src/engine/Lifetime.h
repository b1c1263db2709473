// Ending and copying objects: Destroy (deferred to the end of the frame, or
// after a delay in scaled time), DestroyImmediate, DontDestroyOnLoad and
// Instantiate (a deep copy of an object tree).
#pragma once

#include "engine/GameObject.h"

namespace engine {

// The object (with its subtree) or component is destroyed in the end-of-frame
// sweep once `delaySeconds` of scaled time have passed (0: this frame). Until
// then it runs and its handles resolve as usual. Null is ignored.
void Destroy(Object* object, float delaySeconds = 0);
// OnDisable, OnDestroy and handle death happen now; memory is freed when the
// current frame walk or callback has returned.
void DestroyImmediate(Object* object);
// Keeps a root object (and its subtree) alive across LoadScene. For a
// component, its object. A child object is refused with a warning.
void DontDestroyOnLoad(Object* object);

// A deep copy of `original` and its subtree: names (the root's with
// "(Clone)" appended), tags, layers, active flags, local placement and every
// copyable component with its fields. Copies get a fresh lifecycle (Awake
// when active). Placed under `parent` (null: scene root) keeping the local
// placement, or the world placement when worldPositionStays. Works on scene
// objects and on template objects alike; the copy is always a scene object.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr, bool worldPositionStays = false);

// Copies the component's object; returns the copy's matching component
// (null when that component is not copyable).
Component* InstantiateOwnerOf(const Component& component, Transform* parent, bool worldPositionStays = false);

template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T& component, Transform* parent = nullptr) {
  return dynamic_cast<T*>(InstantiateOwnerOf(component, parent));
}

}  // namespace engine
