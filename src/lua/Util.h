// Util: the script utility library's own families, conversions and random
// values and the scene-object operations. Scripts see one global `Util`,
// assembled by the binding files of the modules that own its members
// (logging and folders in core, digests in update, language in ui, the
// Android calls in platform, cameras in assets, codecs in network, the
// platform members in framework).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Math.h"

namespace engine {
class Animator;
class Camera;
class Component;
class Material;
class Text;
}  // namespace engine

class Util {
 public:
  // ---- conversions, time and random values (Util_convert.cpp) ----
  // Numbers go to the nearest integer (halfway to even), texts are parsed as
  // decimal integers (surrounding blanks and a sign allowed), booleans give
  // 1 or 0. std::invalid_argument for a text that is no integer,
  // std::out_of_range for a value outside the type.
  static int32_t Int(double value);
  static int32_t Int(std::string_view text);
  static int32_t Int(const char* text) { return Int(std::string_view(text)); }
  template <std::same_as<bool> B>
  static int32_t Int(B value) { return value ? 1 : 0; }
  static int64_t Long(double value);
  static int64_t Long(std::string_view text);
  static int64_t Long(const char* text) { return Long(std::string_view(text)); }
  template <std::same_as<bool> B>
  static int64_t Long(B value) { return value ? 1 : 0; }
  // Single precision first, then 2 decimal places, halfway to the even digit.
  static float Float(double value);
  static float Float(std::string_view text);  // std::invalid_argument when no number
  static float Float(const char* text) { return Float(std::string_view(text)); }
  template <std::same_as<bool> B>
  static float Float(B value) { return value ? 1.0f : 0.0f; }
  // Uniform in [min, max) (min when the range is empty) and in [min, max].
  static int Random(int min, int max);
  static float Random(float min, float max);
  // Whole milliseconds since 1970-01-01 00:00 UTC.
  static int64_t GetTime();
  // The text after its last "_", or the whole text.
  static std::string Uid(std::string_view text);
  // min(count, 52) letters drawn from a-z then A-Z.
  static std::string CreateRandomString(int count);

  // ---- scene objects (Util_objects.cpp) ----
  // Adds a component of the registered type; null for a missing object.
  using ComponentAdder = std::function<engine::Component*(engine::GameObject&)>;
  // The registry of AddComponent, built on first use.
  static const std::map<std::string, ComponentAdder>& types();
  // std::invalid_argument naming the type when it is not in `types`.
  static engine::Component* AddComponent(engine::GameObject* obj, const std::string& typeName);
  // An empty object under `parent`, on its layer, at local position zero.
  static engine::GameObject* AddEmply(engine::GameObject* parent);
  // The descendant at `path` under it / under its parent; null when none.
  static engine::GameObject* Child(engine::GameObject* obj, const std::string& path);
  static engine::GameObject* Child(engine::Transform* obj, const std::string& path);
  static engine::GameObject* Peer(engine::GameObject* obj, const std::string& path);
  static engine::GameObject* Peer(engine::Transform* obj, const std::string& path);
  // Last sibling (drawn on top) when it has a parent.
  static void SetLayerToTop(engine::GameObject* obj);
  static void SetLayerToTop(engine::Transform* obj);
  // `count` copies on the named layer, under `parent` when given, scale one.
  static std::vector<engine::GameObject*> Instantiate(engine::GameObject* prefab, const std::string& layerName,
                                                      int count, engine::Transform* parent = nullptr);
  // The layer on the object and every descendant, inactive ones too.
  static void SetChildLayer(engine::GameObject* obj, int layer);
  static void SetChildLayer(engine::GameObject* obj, const std::string& layerName);
  // A canvas (added when missing) with its own sorting order `depth`.
  static void SetUIDepth(engine::GameObject* obj, int depth);
  static void DisposeGameObject(engine::GameObject* obj);
  // Destroys the direct children not named `exceptName` (none spared
  // without one), last child first.
  static void ClearChild(engine::Transform* transform, const std::optional<std::string>& exceptName);
  // Debug line hook: nothing is drawn in the headless engine.
  static void DrawLine(engine::Vector3 from, engine::Vector3 to);
  // The object's animator, or null.
  static engine::Animator* getAnimator(engine::GameObject* object);
  // Plays the named state; nothing for a null animator.
  static void AnimPlay(engine::Animator* animator, const std::string& state);

  // Host-side: the T on the descendant at `path`; null when either is missing.
  template <class T>
  static T* Get(engine::GameObject* obj, const std::string& path) {
    engine::GameObject* child = Child(obj, path);
    return child ? child->GetComponent<T>() : nullptr;
  }
  // Host-side: destroys every T on the object, then adds a new one.
  template <class T>
  static T* Add(engine::GameObject* obj) {
    if (!obj) return nullptr;
    for (T* old : obj->GetComponents<T>()) engine::Destroy(old);
    return obj->AddComponent<T>();
  }
  // Host-side: the T on the object, or a new one when asked.
  template <class T>
  static T* FindComponent(engine::GameObject* obj, bool addIfNotFound) {
    if (!obj) return nullptr;
    if (T* found = obj->GetComponent<T>()) return found;
    return addIfNotFound ? obj->AddComponent<T>() : nullptr;
  }

};
