// Instantiate: deep copies of object trees.
#include <map>

#include "engine/Lifetime.h"
#include "engine/World.h"

namespace engine {

class ObjectCloner {
 public:
  std::map<const Component*, Handle<Component>> copies;

  // The copy of `src` under `parent`; a root copy is made inactive and the
  // caller activates it once the whole tree exists.
  GameObject* copy(const GameObject& src, Transform* parent) {
    GameObject* g = GameObject::Create(src.name_, src.rectTransform() ? TransformKind::Rect : TransformKind::Plain);
    if (parent) {
      g->transform().SetParent(parent, false);
      g->SetActive(src.activeSelf_);
    } else {
      g->SetActive(false);
    }
    g->tag_ = src.tag_;
    g->layer_ = src.layer_;
    g->transform_->copyPlacementFrom(*src.transform_);
    for (auto& c : src.components_) {
      if (c.get() == src.transform_ || c->destroying_) continue;
      std::unique_ptr<Component> clone = c->cloner_ ? c->cloner_(*c) : nullptr;
      if (!clone) {
        Log::warning("Instantiate: " + c->typeName() + " on " + src.path() + " cannot be copied; left out");
        continue;
      }
      if (Component* added = g->attach(std::move(clone), c->cloner_, c->size_)) copies[c.get()] = Handle<Component>(added);
    }
    for (Transform* child : src.transform_->children()) copy(child->gameObject(), g->transform_);
    return g;
  }
};

namespace {
GameObject* instantiate(const GameObject& original, Transform* parent, bool worldPositionStays, ObjectCloner& cloner) {
  if (original.isDestroyed()) return nullptr;
  if (parent && (parent->isDestroyed() || parent->gameObject().isAsset())) {
    Log::error("Instantiate: the parent must be a live scene object");
    return nullptr;
  }
  World::Busy busy;
  GameObject* copy = cloner.copy(original, nullptr);
  copy->setName(original.name() + "(Clone)");
  if (worldPositionStays && !original.isAsset()) {
    copy->transform().setLocalPosition(original.transform().position());
    copy->transform().setLocalRotation(original.transform().rotation());
    copy->transform().setLocalScale(original.transform().lossyScale());
  }
  copy->transform().SetParent(parent, worldPositionStays);
  Handle<GameObject> handle(copy);
  copy->SetActive(original.activeSelf());
  return handle.get();  // Awake may have destroyed it
}
}  // namespace

GameObject* Instantiate(const GameObject& original, Transform* parent, bool worldPositionStays) {
  ObjectCloner cloner;
  return instantiate(original, parent, worldPositionStays, cloner);
}

Component* InstantiateOwnerOf(const Component& component, Transform* parent, bool worldPositionStays) {
  ObjectCloner cloner;
  if (!instantiate(component.gameObject(), parent, worldPositionStays, cloner)) return nullptr;
  auto it = cloner.copies.find(&component);
  return it != cloner.copies.end() ? it->second.get() : nullptr;
}

}  // namespace engine
