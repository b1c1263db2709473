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
  refresh(c, c.gameObject_->activeInHierarchy());
}

void World::refresh(Component& c, bool objectActive) {
  if (c.isDestroyed() || !c.gameObject_) return;
  GameObject& g = *c.gameObject_;
  bool should = c.awakened_ && c.enabled_ && !c.destroying_ && !g.destroying_ && objectActive;
  if (should == c.live_) return;
  // Flip first: a handler that toggles the component again sees the new state.
  c.live_ = should;
  UIGeneration::bump();
  if (should) invoke(c, "OnEnable", [&] { c.OnEnable(); });
  else invoke(c, "OnDisable", [&] { c.OnDisable(); });
}

// Walks keep raw pointers: nothing is freed while the world is busy, so an
// entry a handler destroyed is still readable and says so (isDestroyed).
// Whether the object is active in the hierarchy is read again only once a
// handler has run, since only a handler can change it mid-walk.
void World::syncObject(GameObject& g) {
  if (g.isAsset() || g.isDestroyed()) return;
  Busy busy;
  // Handlers may add or destroy components: walk a snapshot.
  ScratchLevel<Component*> level(componentScratch_);
  std::vector<Component*>& components = level.list();
  for (auto& c : g.components_) components.push_back(c.get());
  uint64_t seen = handlerRuns_;
  bool active = g.activeInHierarchy();
  for (Component* c : components) {
    if (g.isDestroyed()) break;
    if (c->isDestroyed()) continue;
    if (seen != handlerRuns_) {
      seen = handlerRuns_;
      active = g.activeInHierarchy();
    }
    if (!c->awakened_ && c != g.transform_ && !c->destroying_ && !g.destroying_ && active) {
      c->awakened_ = true;
      invoke(*c, "Awake", [c] { c->Awake(); });
      if (c->isDestroyed() || g.isDestroyed()) continue;
      seen = handlerRuns_;
      active = g.activeInHierarchy();
    }
    refresh(*c, active);
  }
}

void World::syncLifecycle(GameObject& root) {
  if (root.isAsset() || root.isDestroyed()) return;
  Busy busy;
  ScratchLevel<GameObject*> treeLevel(treeScratch_);
  std::vector<GameObject*>& tree = treeLevel.list();
  root.collectTree(true, tree);
  for (GameObject* g : tree)
    if (!g->isDestroyed()) syncObject(*g);
}

}  // namespace engine
