// Keeping components' lifecycle in line with their objects: Awake on first
// activation, OnEnable/OnDisable on every change of enabled-and-active.
#include "engine/UIGeneration.h"
#include "engine/World.h"

namespace engine {

namespace {
// The scratch list of the current nesting level, cleared; the level is given back when the guard goes.
template <class T>
class ScratchLevel {
 public:
  explicit ScratchLevel(World::Scratch<T>& scratch) : scratch_(scratch) {
    if (scratch_.levels.size() <= scratch_.depth) scratch_.levels.emplace_back();
    list_ = &scratch_.levels[scratch_.depth++];
    list_->clear();
  }
  ~ScratchLevel() {
    list_->clear();
    --scratch_.depth;
  }
  ScratchLevel(const ScratchLevel&) = delete;
  ScratchLevel& operator=(const ScratchLevel&) = delete;
  std::vector<T>& list() { return *list_; }

 private:
  World::Scratch<T>& scratch_;
  std::vector<T>* list_;
};
}  // namespace

void World::refresh(Component& c) {
  if (c.isDestroyed() || !c.gameObject_) return;
  GameObject& g = *c.gameObject_;
  bool should = c.awakened_ && c.enabled_ && !c.destroying_ && !g.destroying_ && g.activeInHierarchy();
  if (should == c.live_) return;
  // Flip first: a handler that toggles the component again sees the new state.
  c.live_ = should;
  UIGeneration::bump();
  if (should) invoke(c, "OnEnable", [&] { c.OnEnable(); });
  else invoke(c, "OnDisable", [&] { c.OnDisable(); });
}

void World::syncObject(GameObject& g) {
  if (g.isAsset() || g.isDestroyed()) return;
  Busy busy;
  Handle<GameObject> self(&g);
  // Handlers may add or destroy components: walk a snapshot by handle.
  ScratchLevel<Handle<Component>> level(componentScratch_);
  std::vector<Handle<Component>>& components = level.list();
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
  ScratchLevel<GameObject*> treeLevel(treeScratch_);
  std::vector<GameObject*>& tree = treeLevel.list();
  root.collectTree(true, tree);
  ScratchLevel<Handle<GameObject>> objectLevel(objectScratch_);
  std::vector<Handle<GameObject>>& objects = objectLevel.list();
  objects.assign(tree.begin(), tree.end());
  for (auto& h : objects)
    if (GameObject* g = h.get()) syncObject(*g);
}

}  // namespace engine
