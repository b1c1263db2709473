// Destroying objects and components: OnDisable, OnDestroy, routines stopped,
// unlinked from the tree, handles dead; memory freed by World::collect.
#include <algorithm>

#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"
#include "engine/UIGeneration.h"
#include "engine/World.h"

namespace engine {

// Splits on whether the target is a whole object or a single component, and both paths run in the
// same order: mark the target, refresh it, send OnDestroy to what has awakened, stop its routines,
// then move the owning pointer into graveyard_. The mark comes first so that a second destroy of
// the same target, say from its own OnDestroy, returns at once. Destroy only hands the request to
// destroyLater, while DestroyImmediate runs the whole path and then calls collect.
void World::destroyNow(Object& object) {
  if (object.isDestroyed()) return;
  if (auto* g = dynamic_cast<GameObject*>(&object)) destroyObject(*g);
  else if (auto* c = dynamic_cast<Component*>(&object)) destroyComponent(*c);
}

void World::unlink(GameObject& object) {
  Transform* t = object.transform_;
  auto& siblings = t->siblings();
  siblings.erase(std::remove(siblings.begin(), siblings.end(), t), siblings.end());
  t->parent_ = nullptr;
  UIGeneration::bump();
}

void World::destroyObject(GameObject& root) {
  if (root.destroying_ || root.isDestroyed()) return;
  Busy busy;
  std::vector<GameObject*> tree;
  root.collectTree(true, tree);
  // From here on the subtree takes no new components, children or moments.
  for (GameObject* g : tree) g->destroying_ = true;
  UIGeneration::bump();

  // Finished for the whole tree before the first OnDestroy, so no OnDestroy meets a component that
  // has yet to be refreshed.
  for (GameObject* g : tree)
    for (auto& c : g->components_) refresh(*c);
  for (GameObject* g : tree)
    for (auto& c : g->components_) {
      // A component that never awakened gets no OnDestroy. The flag is set before the call, so a
      // nested destroy cannot send it twice.
      if (!c->awakened_ || c->destroyCalled_) continue;
      c->destroyCalled_ = true;
      Component* p = c.get();
      invoke(*p, "OnDestroy", [p] { p->OnDestroy(); });
    }
  // After the OnDestroy calls, so routines started by those are stopped too.
  auto& routines = RoutineScheduler::instance();
  for (GameObject* g : tree)
    for (auto& c : g->components_) routines.stopAll(*c);

  // An OnDestroy above may have destroyed an ancestor, and this tree with it.
  if (root.isDestroyed()) return;
  unlink(root);
  for (GameObject* g : tree) {
    if (g->isDestroyed()) continue;
    for (auto& c : g->components_) {
      c->destroying_ = true;
      c->releaseSlot();
    }
    g->releaseSlot();
    size_t i = g->worldIndex_;
    // Removal by swapping with the last: with five objects and i = 1, the one at 4 moves to 1 and
    // its worldIndex_ becomes 1. When i is the last slot there is nothing to move, only the
    // emptied entry to pop.
    std::unique_ptr<GameObject> owned = std::move(objects_[i]);
    if (i + 1 != objects_.size()) {
      objects_[i] = std::move(objects_.back());
      objects_[i]->worldIndex_ = i;
    }
    objects_.pop_back();
    graveyard_.push_back(std::move(owned));
  }
}

void World::destroyComponent(Component& c) {
  if (c.destroying_ || c.isDestroyed() || !c.gameObject_) return;
  GameObject& g = *c.gameObject_;
  if (g.destroying_) return;
  if (&c == g.transform_) {
    Log::error("the transform of " + g.path() + " cannot be destroyed; destroy the object instead");
    return;
  }
  Busy busy;
  c.destroying_ = true;
  UIGeneration::bump();
  refresh(c);
  if (c.awakened_ && !c.destroyCalled_) {
    c.destroyCalled_ = true;
    invoke(c, "OnDestroy", [&c] { c.OnDestroy(); });
  }
  RoutineScheduler::instance().stopAll(c);
  // Searched for only now, since OnDestroy may have added or removed components and shifted the
  // positions.
  auto it = std::find_if(g.components_.begin(), g.components_.end(),
                         [&c](const std::unique_ptr<Component>& p) { return p.get() == &c; });
  if (it != g.components_.end()) {
    // The graveyard takes ownership before the erase, which keeps `c` alive for releaseSlot below.
    graveyard_.push_back(std::move(*it));
    g.components_.erase(it);
  }
  c.releaseSlot();
}

void Destroy(Object* object, float delaySeconds) {
  if (!object || object->isDestroyed()) return;
  World::instance().destroyLater(*object, delaySeconds);
}

void DestroyImmediate(Object* object) {
  if (!object || object->isDestroyed()) return;
  World& w = World::instance();
  w.destroyNow(*object);
  w.collect();
}

void DontDestroyOnLoad(Object* object) {
  if (!object || object->isDestroyed()) return;
  GameObject* g = dynamic_cast<GameObject*>(object);
  if (!g) {
    if (auto* c = dynamic_cast<Component*>(object)) g = &c->gameObject();
  }
  if (!g || g->isAsset()) return;
  // Checked after a component has been replaced by its object, so passing a component of a child
  // object is refused as well.
  if (g->parentObject()) {
    Log::warning("DontDestroyOnLoad only works for root objects: " + g->path());
    return;
  }
  World::instance().keepOnLoad(*g);
}

}  // namespace engine
