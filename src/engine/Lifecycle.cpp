// Keeping components' lifecycle in line with their objects: Awake on first
// activation, OnEnable/OnDisable on every change of enabled-and-active.
#include "engine/World.h"

namespace engine {

void World::refresh(Component& c) {
  if (c.isDestroyed() || !c.gameObject_) return;
  GameObject& g = *c.gameObject_;
  bool should = c.awakened_ && c.enabled_ && !c.destroying_ && !g.destroying_ && g.activeInHierarchy();
  if (should == c.live_) return;
  // Flip first: a handler that toggles the component again sees the new state.
  c.live_ = should;
  if (should) invoke(c, "OnEnable", [&] { c.OnEnable(); });
  else invoke(c, "OnDisable", [&] { c.OnDisable(); });
}

void World::syncObject(GameObject& g) {
  if (g.isAsset() || g.isDestroyed()) return;
  Busy busy;
  Handle<GameObject> self(&g);
  // Handlers may add or destroy components: walk a snapshot by handle.
  std::vector<Handle<Component>> components;
  for (auto& c : g.components_) components.emplace_back(c.get());
  for (auto& hc : components) {
    Component* c = hc.get();
    if (!c || !self) continue;
    if (!c->awakened_ && c != g.transform_ && !c->destroying_ && !g.destroying_ && g.activeInHierarchy()) {
      c->awakened_ = true;
      invoke(*c, "Awake", [c] { c->Awake(); });
      if (!hc) continue;
    }
    refresh(*c);
  }
}

void World::syncLifecycle(GameObject& root) {
  if (root.isAsset() || root.isDestroyed()) return;
  Busy busy;
  std::vector<GameObject*> tree;
  root.collectTree(true, tree);
  std::vector<Handle<GameObject>> objects(tree.begin(), tree.end());
  for (auto& h : objects)
    if (GameObject* g = h.get()) syncObject(*g);
}

}  // namespace engine
