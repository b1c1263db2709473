// The base of every component: its object, the enabled flag, the lifecycle
// moments the frame loop calls, resumable routines and named messages.
//
// Moments, in the order they happen to one component:
//   Awake      once: when added to an object that is active in the hierarchy,
//              else when the object first becomes active.
//   OnEnable   whenever it becomes awake + enabled + active in the hierarchy.
//   Start      once, in the frame's start phase before its first Update
//              (a component added during a frame starts in the next frame).
//   Update, LateUpdate, OnGUI   every frame while enabled and active.
//   OnDisable  whenever it stops being enabled and active (also on destroy).
//   OnDestroy  once, when destroyed, if it was awake.
//   OnApplicationPause(bool), OnApplicationQuit   from the Engine.
// Components run in the order they were added, across all objects.
//
// Instantiate copies a component with its copy constructor (fields verbatim,
// lifecycle fresh). A component with a member that cannot be copied must
// delete its copy constructor; it is then left out of copies with a warning.
// Message handlers are not copied: register them in Awake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class GameObject;
class Transform;
class Routine;
class Coroutine;
class Component;

using MessageHandler = std::function<void(const std::string&)>;
using ComponentCloner = std::unique_ptr<Component> (*)(const Component&);

class Component : public Object {
 public:
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  const std::string& name() const;  // the object's name

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Awake, enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const { return live_; }

  template <class T> T* GetComponent() const;

  // Starts `routine` now: it runs until its first wait, then the frame loop
  // resumes it (see Routine.h). Refused (logged, empty result) when this
  // component is being destroyed or its object is inactive.
  Coroutine StartCoroutine(Routine routine);
  void StopCoroutine(const Coroutine& coroutine);
  void StopAllCoroutines();

  // A handler for SendMessage(method, text); several per name are allowed.
  void registerMessage(std::string method, MessageHandler handler);
  bool hasMessage(const std::string& method) const;

  // The class name, without namespace; log lines use it.
  virtual std::string typeName() const;

 protected:
  Component() = default;
  Component(const Component& other);  // copies the enabled flag only

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnGUI() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class World;
  friend class GameObject;
  friend class ObjectCloner;

  GameObject* gameObject_ = nullptr;
  ComponentCloner cloner_ = nullptr;
  bool enabled_ = true;
  bool awakened_ = false;
  bool started_ = false;
  bool live_ = false;        // OnEnable delivered and not yet matched by OnDisable
  bool destroying_ = false;  // destruction began: no more moments but OnDisable/OnDestroy
  bool destroyCalled_ = false;
  uint32_t size_ = 0;  // bytes of the whole component (its class's size), for warming it ahead of use
  std::vector<std::pair<std::string, MessageHandler>> messages_;
};

}  // namespace engine

// GetComponent and friends are defined with GameObject.
#include "engine/GameObject.h"
