// The store of every object, and the rules that keep walks over it safe.
//
// The World owns all game objects (scene and template ones) and keeps the
// list of lifecycle components in the order they were added. Per-frame
// walks visit only the entries that existed when the walk began. Destroyed
// objects are unlinked and their handles die at once, but their memory is
// freed only when no walk or callback is on the stack ("busy"), so code
// that destroys its own object mid-call keeps a valid `this` until it
// returns. Engine-internal: host code uses GameObject, Component, Engine.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Log.h"

namespace engine {

class World {
 public:
  static World& instance() {
    // Leaked on purpose: objects must not be freed by static destruction at
    // exit, when the log and other statics may already be gone.
    static World* w = new World;
    return *w;
  }

  // Holds the world busy for its lifetime (see above). Inline: every walk
  // and every handler call takes one, often nested.
  class Busy {
   public:
    Busy() : world_(instance()) { ++world_.busy_; }
    ~Busy() {
      if (--world_.busy_ == 0 && !world_.graveyard_.empty()) world_.collect();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    World& world_;
  };

  GameObject* adopt(GameObject* object);
  std::vector<Transform*>& sceneRoots() { return sceneRoots_; }
  std::vector<Transform*>& assetRoots() { return assetRoots_; }
  void addBehaviour(Component* component) { behaviours_.push_back(component); }

  // Calls f(component) for each lifecycle component that existed when the
  // walk began and is not being destroyed.
  template <class F>
  void forEachBehaviour(F&& f) {
    Busy busy;
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
      Component* c = behaviours_[i];
      if (c->isDestroyed() || c->destroying_) continue;
      f(*c);
    }
  }

  // Brings every component of the subtree in line with its object's state:
  // Awake when newly active, then OnEnable/OnDisable as needed.
  void syncLifecycle(GameObject& root);
  void syncObject(GameObject& object);  // that object's components only
  void refresh(Component& component);

  // Runs one lifecycle moment; an exception is logged with the component
  // and the moment and goes no further.
  template <class F>
  void invoke(Component& c, const char* moment, F&& f) {
    Busy busy;
    ++handlerRuns_;
    try {
      f();
    } catch (const std::exception& e) {
      logFailure(c, moment, e.what());
    } catch (...) {
      logFailure(c, moment, "unknown exception");
    }
  }

  void destroyNow(Object& object);
  void destroyLater(Object& object, float delaySeconds);
  // Runs the deferred destroys that are due (scaled time), then frees memory.
  void sweep();
  // Frees destroyed objects' memory when not busy.
  void collect();
  // Destroys every object now, templates and kept objects included.
  void clear();

  void keepOnLoad(GameObject& g) { g.dontDestroyOnLoad_ = true; }
  void setStarted(Component& c) { c.started_ = true; }
  bool isStarted(const Component& c) const { return c.started_; }
  // Awake, enabled, active, not being destroyed.
  bool runnable(const Component& c) const { return c.live_ && !c.destroying_; }

  // Called by the Component moments, which are protected.
  static void callAwake(Component& c) { c.Awake(); }
  static void callStart(Component& c) { c.Start(); }
  static void callUpdate(Component& c) { c.Update(); }
  static void callLateUpdate(Component& c) { c.LateUpdate(); }
  static void callOnGUI(Component& c) { c.OnGUI(); }
  static void callPause(Component& c, bool paused) { c.OnApplicationPause(paused); }
  static void callQuit(Component& c) { c.OnApplicationQuit(); }

  // Snapshots of the lifecycle walks, one per nesting level (a handler may
  // activate other objects), kept so that activating an object, such as a
  // copy taken from a pool, allocates nothing once warm. A deque: a deeper
  // level never moves a shallower one's list.
  template <class T>
  struct Scratch {
    std::deque<std::vector<T>> levels;
    size_t depth = 0;
  };

 private:
  World() = default;
  ~World();
  void destroyObject(GameObject& object);
  void destroyComponent(Component& component);
  void unlink(GameObject& object);
  void logFailure(const Component& c, const char* moment, const char* what);

  struct Pending {
    Handle<Object> target;
    double due;  // scaled time; -1: this frame's sweep
  };

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Transform*> sceneRoots_;
  std::vector<Transform*> assetRoots_;
  std::vector<Component*> behaviours_;  // creation order; dead entries removed by collect
  std::vector<std::unique_ptr<Object>> graveyard_;
  Scratch<Component*> componentScratch_;
  Scratch<GameObject*> treeScratch_;
  uint64_t handlerRuns_ = 0;  // handlers invoked so far: what they may have changed
  // refresh, with whether the component's object is active in the hierarchy.
  void refresh(Component& c, bool objectActive);
  std::vector<Pending> pending_;
  int busy_ = 0;
};

}  // namespace engine
