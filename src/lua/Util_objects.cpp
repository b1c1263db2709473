// Util: scene-object operations (components by registered name, children,
// layers, copies, UI depth, disposal).
#include <stdexcept>
#include <string>

#include "engine/Animator.h"
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/TagsAndLayers.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"
#include "lua/LuaBehaviour.h"
#include "lua/UIEventManager.h"
#include "lua/Util.h"
#include "ui/DragBehaviour.h"
#include "ui/Widgets.h"

namespace {

// Creates, finds, layers, copies and destroys scene objects for scripts and host code.
// AddComponent turns a type name into a component through a registry of adder functions, while
// Child and Peer both end in lookup, starting from the object or from its parent. The GameObject
// overloads mostly convert to a transform and share the Transform version. Null objects are
// accepted throughout and give null, an empty list or no action, so results can be passed straight
// on to the next call.
template <class T>
Util::ComponentAdder adder() {
  return [](engine::GameObject& obj) -> engine::Component* { return obj.AddComponent<T>(); };
}

// The keys are the exact, case-sensitive names that AddComponent accepts; a component type without
// an entry here makes it throw.
std::map<std::string, Util::ComponentAdder> buildTypes() {
  std::map<std::string, Util::ComponentAdder> types;
  types["Image"] = adder<engine::Image>();
  types["LuaBehaviour"] = adder<LuaBehaviour>();
  types["EventTriggerBehaviour"] = adder<EventTriggerBehaviour>();
  types["TextOutLine"] = adder<TextOutLine>();
  types["DragBehaviour"] = adder<DragBehaviour>();
  types["CustomImage"] = adder<CustomImage>();
  types["CanvasGroupEffect"] = adder<CanvasGroupEffect>();
  return types;
}

// A null `under` stands for a missing object as well as for a root's missing parent, which lets
// Child and Peer share this function.
engine::GameObject* lookup(engine::Transform* under, const std::string& path) {
  if (!under) return nullptr;
  engine::Transform* found = under->Find(path);
  return found ? &found->gameObject() : nullptr;
}

engine::Transform* transformOf(engine::GameObject* obj) { return obj ? &obj->transform() : nullptr; }

}  // namespace

const std::map<std::string, Util::ComponentAdder>& Util::types() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::map<std::string, ComponentAdder> registry = buildTypes();
  return registry;
}

engine::Component* Util::AddComponent(engine::GameObject* obj, const std::string& typeName) {
  const auto& registry = types();
  auto it = registry.find(typeName);
  // The name is checked before the object, so an unknown type throws even when `obj` is null.
  if (it == registry.end()) throw std::invalid_argument("Util.AddComponent: unknown component type \"" + typeName + "\"");
  return obj ? it->second(*obj) : nullptr;
}

engine::GameObject* Util::AddEmply(engine::GameObject* parent) {
  // The new object takes the parent's kind of transform, so that one added under a UI element is
  // laid out as UI too. Without a parent it is plain and returned as created.
  const bool rect = parent && parent->rectTransform();
  engine::GameObject* obj =
      engine::GameObject::Create("GameObject", rect ? engine::TransformKind::Rect : engine::TransformKind::Plain);
  if (!parent) return obj;
  obj->setLayer(parent->layer());
  obj->transform().SetParent(&parent->transform(), false);
  // Local position is relative to the parent, so it is set after attaching.
  obj->transform().setLocalPosition({0, 0, 0});
  return obj;
}

engine::GameObject* Util::Child(engine::GameObject* obj, const std::string& path) {
  return lookup(transformOf(obj), path);
}
engine::GameObject* Util::Child(engine::Transform* obj, const std::string& path) { return lookup(obj, path); }

engine::GameObject* Util::Peer(engine::GameObject* obj, const std::string& path) {
  return Peer(transformOf(obj), path);
}
// The path starts at the sibling's name: for A and B under one parent, Peer(A, "B") finds B. A
// root object has no parent and gives null.
engine::GameObject* Util::Peer(engine::Transform* obj, const std::string& path) {
  return obj ? lookup(obj->parent(), path) : nullptr;
}

void Util::SetLayerToTop(engine::GameObject* obj) { SetLayerToTop(transformOf(obj)); }
void Util::SetLayerToTop(engine::Transform* obj) {
  if (obj && obj->parent()) obj->SetAsLastSibling();
}

std::vector<engine::GameObject*> Util::Instantiate(engine::GameObject* prefab, const std::string& layerName, int count,
                                                   engine::Transform* parent) {
  std::vector<engine::GameObject*> copies;
  if (!prefab) return copies;
  const int layer = engine::LayerMask::NameToLayer(layerName);
  for (int i = 0; i < count; ++i) {
    engine::GameObject* copy = engine::Instantiate(*prefab, parent, false);
    // A copy that could not be made is skipped, so the list can be shorter than `count`; it holds
    // no nulls. A zero or negative count gives an empty list.
    if (!copy) continue;
    // Sets the layer of the copy itself, not of its whole tree as SetChildLayer does.
    copy->setLayer(layer);
    // Replaces whatever scale the prefab's root had.
    copy->transform().setLocalScale({1, 1, 1});
    copies.push_back(copy);
  }
  return copies;
}

void Util::SetChildLayer(engine::GameObject* obj, int layer) {
  if (obj) obj->setLayerTree(layer);
}

void Util::SetChildLayer(engine::GameObject* obj, const std::string& layerName) {
  SetChildLayer(obj, engine::LayerMask::NameToLayer(layerName));
}

void Util::SetUIDepth(engine::GameObject* obj, int depth) {
  if (!obj) return;
  engine::Canvas* canvas = obj->GetComponent<engine::Canvas>();
  if (!canvas) canvas = obj->AddComponent<engine::Canvas>();
  if (!canvas) return;
  // A nested canvas otherwise sorts with its parent canvas, and `sortingOrder` would have no
  // effect.
  canvas->overrideSorting = true;
  canvas->sortingOrder = depth;
}

void Util::DisposeGameObject(engine::GameObject* obj) {
  if (obj) engine::Destroy(obj);
}

void Util::ClearChild(engine::Transform* transform, const std::optional<std::string>& exceptName) {
  if (!transform) return;
  // Destroy is deferred, so the child list stays as it is during the walk.
  const auto& children = transform->children();
  // The index is unsigned, so it is tested before being decremented: three children are visited as
  // 2, 1, 0, and an empty list never enters the loop.
  for (size_t i = children.size(); i-- > 0;) {
    engine::GameObject& child = children[i]->gameObject();
    // Every direct child with the given name is spared, not just the first one found.
    if (!exceptName || child.name() != *exceptName) engine::Destroy(&child);
  }
}

void Util::DrawLine(engine::Vector3, engine::Vector3) {}

engine::Animator* Util::getAnimator(engine::GameObject* object) {
  return object ? object->GetComponent<engine::Animator>() : nullptr;
}

void Util::AnimPlay(engine::Animator* animator, const std::string& state) {
  if (animator) animator->Play(state);
}
