// Placement of an object and the object tree: parent, ordered children,
// local position/rotation/scale and the world values derived through the
// parents. Every object has exactly one, made with it.
#pragma once

#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/UIGeneration.h"

namespace engine {

class Transform : public Component {
 public:
  Transform* parent() const { return parent_; }
  // Moves this object under `parent` (null: the scene root), as the last
  // child. With worldPositionStays the world position, rotation and scale
  // are kept, else the local ones. Refused (logged, false) for a parent
  // inside this object's own subtree, or across scene and template trees.
  bool SetParent(Transform* parent, bool worldPositionStays = true);
  void setParent(Transform* parent) { SetParent(parent, true); }

  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;  // null when out of range
  const std::vector<Transform*>& children() const { return children_; }
  // A descendant by path "a/b/c", each step a direct child by name;
  // inactive children included. Null when any step is missing.
  Transform* Find(std::string_view path) const;
  Transform* root() const;
  // True for this transform itself and for any of its ancestors.
  bool IsChildOf(const Transform* ancestor) const;

  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped to the sibling range
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  // Moves every child to the scene root, keeping its world placement.
  void DetachChildren();

  virtual Vector3 localPosition() const { return localPosition_; }
  virtual void setLocalPosition(Vector3 position) {
    localPosition_ = position;
    UIGeneration::bump();
  }
  Quaternion localRotation() const { return localRotation_; }
  void setLocalRotation(Quaternion rotation) {
    localRotation_ = rotation.normalized();
    UIGeneration::bump();
  }
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(Vector3 degrees) {
    localRotation_ = Quaternion::Euler(degrees);
    UIGeneration::bump();
  }
  Vector3 localScale() const { return localScale_; }
  void setLocalScale(Vector3 scale) {
    localScale_ = scale;
    UIGeneration::bump();
  }

  Vector3 position() const;
  void setPosition(Vector3 position);
  Quaternion rotation() const;
  void setRotation(Quaternion rotation);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(Vector3 degrees) { setRotation(Quaternion::Euler(degrees)); }
  // Product of the scales up the tree (exact without rotated non-uniform scales).
  Vector3 lossyScale() const;

  // The object's own axes in world space.
  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }

  // Moves by `translation`: along the object's own axes (Self) or the world's.
  void Translate(Vector3 translation, Space relativeTo = Space::Self);
  // Along the axes of `relativeTo` (null: the world's).
  void Translate(Vector3 translation, const Transform* relativeTo);
  // Turns by Euler angles (z, then x, then y) about the object's own axes or the world's.
  void Rotate(Vector3 eulerAngles, Space relativeTo = Space::Self);
  // Turns by `angle` degrees about `axis`, an axis of the object's space or the world's.
  void Rotate(Vector3 axis, float angle, Space relativeTo = Space::Self);
  // Turns the forward axis towards a world point; `worldUp` says where up is.
  // Nothing happens when the point is where the object is.
  void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const { return Quaternion::Inverse(rotation()) * world; }

  // Copies the local placement (and rect layout) of another transform.
  virtual void copyPlacementFrom(const Transform& other);

 protected:
  friend class GameObject;
  friend class World;
  Transform() = default;
  Transform(const Transform&) = delete;  // copied with copyPlacementFrom, never whole

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_{1, 1, 1};

 private:
  std::vector<Transform*>& siblings() const;

  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;  // not owning: objects are owned by the World
};

}  // namespace engine

#include "engine/RectTransform.h"
