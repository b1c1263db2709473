// Ownership, the busy rule and memory release of the World; lifecycle sync
// lives in Lifecycle.cpp and destruction in Destroy.cpp.
#include "engine/World.h"

#include <algorithm>

#include "engine/Time.h"
#include "engine/UIGeneration.h"

namespace engine {

World::~World() = default;

GameObject* World::adopt(GameObject* object) {
  object->worldIndex_ = objects_.size();
  objects_.emplace_back(object);
  (object->isAsset() ? assetRoots_ : sceneRoots_).push_back(object->transform_);
  UIGeneration::bump();
  return object;
}

void World::collect() {
  // Every destroyed object and component waits in the graveyard: with none
  // there is nothing to unlist, and leaving a busy scope stays cheap.
  if (busy_ > 0 || graveyard_.empty()) return;
  behaviours_.erase(std::remove_if(behaviours_.begin(), behaviours_.end(),
                                   [](Component* c) { return c->isDestroyed(); }),
                    behaviours_.end());
  // Destructors of freed components may destroy more: take the list first.
  while (!graveyard_.empty()) {
    UIGeneration::bump();  // freed: nothing may keep pointing at them
    auto dead = std::move(graveyard_);
    graveyard_.clear();
    dead.clear();
    behaviours_.erase(std::remove_if(behaviours_.begin(), behaviours_.end(),
                                     [](Component* c) { return c->isDestroyed(); }),
                      behaviours_.end());
  }
}

void World::destroyLater(Object& object, float delaySeconds) {
  double due = delaySeconds > 0 ? Time::time() + delaySeconds : -1.0;
  pending_.push_back({Handle<Object>(&object), due});
}

void World::sweep() {
  {
    Busy busy;
    // OnDestroy may destroy more; those still go in this sweep, within reason.
    for (int round = 0; round < 16; ++round) {
      std::vector<Pending> now;
      std::vector<Pending> later;
      for (auto& p : pending_) {
        if (!p.target) continue;
        (p.due < 0 || p.due <= Time::time() ? now : later).push_back(p);
      }
      pending_ = std::move(later);
      if (now.empty()) break;
      for (auto& p : now)
        if (Object* o = p.target.get()) destroyNow(*o);
    }
  }
  collect();
}

void World::clear() {
  {
    Busy busy;
    for (int round = 0; round < 16 && !(sceneRoots_.empty() && assetRoots_.empty()); ++round) {
      std::vector<Handle<GameObject>> roots;
      for (auto* t : sceneRoots_) roots.emplace_back(&t->gameObject());
      for (auto* t : assetRoots_) roots.emplace_back(&t->gameObject());
      for (auto& h : roots)
        if (GameObject* g = h.get()) destroyNow(*g);
    }
    pending_.clear();
  }
  collect();
}

void World::logFailure(const Component& c, const char* moment, const char* what) {
  std::string where = c.gameObject_ ? c.gameObject_->path() : std::string("?");
  Log::error(c.typeName() + "." + moment + " failed on " + where + ": " + what);
}

}  // namespace engine
