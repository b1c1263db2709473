// A scene object: name, tag, layer, active flag, its transform (plain or
// rect) and its components in the order they were added.
//
// Objects are owned by the World; code keeps a raw pointer only within a
// call and a Handle<GameObject> beyond it. Template objects ("assets", made
// by loaders) never join the scene: they are not found, never run, and are
// only copied by Instantiate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <typeinfo>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {

class Transform;
class RectTransform;

// Where an activation of an object's subtree reads memory (its objects,
// their component lists and components), as cache-line ranges taken while
// that memory is warm, so that warming it again later (a parked pool copy
// before it is taken) follows no pointers. Only a hint: a range whose
// memory was freed meanwhile is harmless to prefetch.
struct WarmLines {
  static constexpr int kCapacity = 24;
  uint8_t count = 0;
  uint64_t ranges[kCapacity];  // first line's address | number of lines (the low 6 bits)
  void add(const void* at, size_t bytes);
  void prefetch() const {
    for (int i = 0; i < count; ++i) {
      const char* line = reinterpret_cast<const char*>(ranges[i] & ~uint64_t(63));
      for (uint64_t n = ranges[i] & 63; n > 0; --n, line += 64) {
        __builtin_prefetch(line);
        asm volatile("");  // else the compiler drops a loop that only prefetches
      }
    }
  }
};

enum class TransformKind { Plain, Rect };

class GameObject final : public Object {
 public:
  // A new active object at the scene root.
  static GameObject* Create(std::string name = "GameObject", TransformKind kind = TransformKind::Plain);
  // A template object outside the scene (for loaders of object templates).
  static GameObject* CreateAsset(std::string name, TransformKind kind = TransformKind::Plain);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  const std::string& tag() const { return tag_; }
  // An undeclared tag is logged as an error and leaves the tag unchanged.
  bool setTag(const std::string& tag);
  bool CompareTag(const std::string& tag) const { return tag_ == tag; }

  int layer() const { return layer_; }
  bool setLayer(int layer);  // 0..31, else logged and unchanged
  // The layer of this object and of every descendant, inactive ones too;
  // out of range: logged once and nothing changes.
  bool setLayerTree(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);
  // The memory an activation of the subtree reads, for a later prefetch
  // (ranges past the capacity are left out).
  void collectWarmLines(WarmLines& out) const;

  bool isAsset() const { return asset_; }
  bool isDontDestroyOnLoad() const { return dontDestroyOnLoad_; }

  Transform& transform() const { return *transform_; }
  RectTransform* rectTransform() const;  // null for a plain transform

  // Adds a T (constructed from args); null (logged) on an object being
  // destroyed. Awake/OnEnable run before this returns when the object is
  // active in the hierarchy.
  template <class T, class... Args>
  T* AddComponent(Args&&... args);

  template <class T> T* GetComponent() const;
  template <class T> std::vector<T*> GetComponents() const;
  std::vector<Component*> GetComponents() const;
  // Calls f(Component*) for each live component in order (the transform
  // first) without copying the list; f must not add or remove components.
  template <class F> void forEachComponent(F&& f) const {
    for (auto& c : components_)
      if (!c->destroying_) f(c.get());
  }
  // Self first, then descendants depth-first; inactive objects are skipped
  // unless includeInactive.
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  // Self first, then each parent up to the root.
  template <class T> T* GetComponentInParent() const;

  // Calls every handler named `method` of every component; false (logged)
  // when the object is inactive or none of its components has one.
  bool SendMessage(const std::string& method, const std::string& arg = "");

  // Scene lookups. `name` may be a path "a/b/c" from a root object.
  static GameObject* Find(const std::string& name);  // active objects only
  static GameObject* FindIncludingInactive(const std::string& name);
  static GameObject* FindWithTag(const std::string& tag);  // first active one
  static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);

  // Self and descendants depth-first (siblings in order).
  void collectTree(bool includeInactive, std::vector<GameObject*>& out) const;
  GameObject* parentObject() const;
  // "Root/Child/Leaf"; for log lines.
  std::string path() const;

 private:
  friend class World;
  friend class Transform;
  friend class ObjectCloner;
  GameObject(std::string name, TransformKind kind, bool asset);
  Component* attach(std::unique_ptr<Component> component, ComponentCloner cloner, size_t size);
  void addWarmLines(WarmLines& out) const;

  template <class T>
  static std::unique_ptr<Component> cloneAs(const Component& c) {
    if constexpr (std::is_copy_constructible_v<T>) return std::make_unique<T>(static_cast<const T&>(c));
    else return nullptr;
  }

  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool asset_ = false;
  bool destroying_ = false;
  bool dontDestroyOnLoad_ = false;
  size_t worldIndex_ = 0;  // position in the World's ownership list
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;  // [0] is the transform
};

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component");
  static_assert(!std::is_base_of_v<Transform, T>, "an object has exactly one transform, made with it");
  return static_cast<T*>(attach(std::make_unique<T>(std::forward<Args>(args)...), &cloneAs<T>, sizeof(T)));
}

namespace detail {
// The component as a T: nothing derives from a final class, so its exact
// type decides (no walk of the class graph); any other class by dynamic_cast.
template <class T>
T* componentAs(Component* c) {
  if constexpr (std::is_final_v<T>) return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  else return dynamic_cast<T*>(c);
}
}  // namespace detail

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = detail::componentAs<T>(c.get()); t && !c->destroying_) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (auto* t = detail::componentAs<T>(c.get()); t && !c->destroying_) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  std::vector<GameObject*> tree;
  collectTree(includeInactive, tree);
  for (GameObject* g : tree)
    if (T* t = g->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<GameObject*> tree;
  collectTree(includeInactive, tree);
  std::vector<T*> out;
  for (GameObject* g : tree)
    for (T* t : g->GetComponents<T>()) out.push_back(t);
  return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* g = this; g; g = g->parentObject())
    if (T* t = g->GetComponent<T>()) return t;
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

}  // namespace engine

#include "engine/Transform.h"
