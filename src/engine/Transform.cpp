// Transform: the object tree and world placement through the parents.
#include "engine/Transform.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/World.h"

namespace engine {

namespace {
// Keeps the parent and child links of the object tree and computes world placement from local
// values on demand. World position, rotation and scale are not stored: each getter climbs through
// parent_, and each world setter converts back to local values through the parent. An object is
// listed either in its parent's children_ or in one of the World's root lists, and siblings()
// picks which, so relinking must edit the old list before parent_ changes.
float divideScale(float world, float parent) { return std::fabs(parent) > 1e-8f ? world / parent : world; }
}  // namespace

std::vector<Transform*>& Transform::siblings() const {
  if (parent_) return parent_->children_;
  World& w = World::instance();
  return gameObject().isAsset() ? w.assetRoots() : w.sceneRoots();
}

bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
  // The same parent counts as success and leaves the sibling order alone.
  if (parent == parent_) return true;
  GameObject& self = gameObject();
  if (self.destroying_ || self.isDestroyed() || (parent && (parent->gameObject().destroying_ || parent->isDestroyed()))) {
    Log::error("SetParent refused for " + self.path() + ": an object being destroyed is involved");
    return false;
  }
  // A loop in the tree would make every climb through parent_ endless. IsChildOf is also true for
  // the object itself, so this refuses self-parenting too.
  if (parent && parent->IsChildOf(this)) {
    Log::error("SetParent refused: " + parent->gameObject().path() + " is inside " + self.path());
    return false;
  }
  if (parent && parent->gameObject().isAsset() != self.isAsset()) {
    Log::error("SetParent refused: " + self.path() + " and " + parent->gameObject().path() +
               " are not both scene objects or both template objects");
    return false;
  }

  // Read before relinking, because these values are derived through parent_.
  Vector3 worldPosition = position();
  Quaternion worldRotation = rotation();
  Vector3 worldScale = lossyScale();

  // siblings() depends on parent_: this call yields the old list, and the one after the assignment
  // yields the new list.
  auto& from = siblings();
  from.erase(std::remove(from.begin(), from.end(), this), from.end());
  parent_ = parent;
  siblings().push_back(this);
  UIGeneration::bump();

  if (worldPositionStays) {
    Quaternion parentRotation = parent ? parent->rotation() : Quaternion::identity();
    Vector3 parentScale = parent ? parent->lossyScale() : Vector3::one();
    // Removes the new parent's share from the saved world values. A world scale of 6 under a
    // parent scale of 2 becomes a local 3; a parent scale near zero leaves the world value
    // undivided.
    setLocalRotation(Quaternion::Inverse(parentRotation) * worldRotation);
    setLocalScale({divideScale(worldScale.x, parentScale.x), divideScale(worldScale.y, parentScale.y),
                   divideScale(worldScale.z, parentScale.z)});
    setLocalPosition(parent ? parent->InverseTransformPoint(worldPosition) : worldPosition);
  }
  World::instance().syncLifecycle(self);
  return true;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* at = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty steps are skipped, so "/a//b/" finds the same object as "a/b".
    if (step.empty()) continue;
    const Transform* next = nullptr;
    // The first child with the name wins, and there is no backtracking to a later one of the same
    // name.
    for (Transform* child : at->children_)
      if (child->gameObject().name() == step) {
        next = child;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  // A path that is empty or holds only slashes took no step, and gives null instead of this
  // transform.
  return at == this ? nullptr : const_cast<Transform*>(at);
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

int Transform::GetSiblingIndex() const {
  auto& list = siblings();
  auto it = std::find(list.begin(), list.end(), this);
  // An unlisted object also gets 0, the same answer as a first child.
  return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void Transform::SetSiblingIndex(int index) {
  auto& list = siblings();
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // The index counts positions after removal. With A, B, C, moving A to 2 gives B, C, A;
  // SetAsLastSibling passes 3, which is clamped to 2.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, this);
  UIGeneration::bump();
}

void Transform::SetAsLastSibling() { SetSiblingIndex(static_cast<int>(siblings().size())); }

void Transform::DetachChildren() {
  // SetParent takes each child out of children_: work on a copy.
  const std::vector<Transform*> children = children_;
  for (Transform* child : children) child->SetParent(nullptr, true);
}

void Transform::Translate(Vector3 translation, Space relativeTo) {
  setPosition(position() + (relativeTo == Space::Self ? TransformDirection(translation) : translation));
}

void Transform::Translate(Vector3 translation, const Transform* relativeTo) {
  setPosition(position() + (relativeTo ? relativeTo->TransformDirection(translation) : translation));
}

void Transform::Rotate(Vector3 eulerAngles, Space relativeTo) {
  const Quaternion turn = Quaternion::Euler(eulerAngles);
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  if (relativeTo == Space::Self) setLocalRotation(localRotation_ * turn);
  else setRotation(turn * rotation());
}

void Transform::Rotate(Vector3 axis, float angle, Space relativeTo) {
  const Vector3 worldAxis = relativeTo == Space::Self ? TransformDirection(axis) : axis;
  setRotation(Quaternion::AngleAxis(angle, worldAxis) * rotation());
}

void Transform::LookAt(Vector3 worldPosition, Vector3 worldUp) {
  const Vector3 direction = worldPosition - position();
  // Within about 1e-6 units the direction is too short to give a usable rotation.
  if (direction.sqrMagnitude() < 1e-12f) return;
  setRotation(Quaternion::LookRotation(direction, worldUp));
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  // Scale, then rotation, then offset, repeated up to the root. It calls localPosition() and not
  // the field, so that an override takes part.
  Vector3 p = localRotation_ * Vector3::Scale(localScale_, local) + localPosition();
  return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  // Undoes the steps of TransformPoint in reverse. With offset 10, scale 2 and no rotation, local
  // 3 maps to 16, and (16 - 10) / 2 gives 3 back.
  p = Quaternion::Inverse(localRotation_) * (p - localPosition());
  return {divideScale(p.x, localScale_.x), divideScale(p.y, localScale_.y), divideScale(p.z, localScale_.z)};
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition()) : localPosition(); }

void Transform::setPosition(Vector3 position) {
  setLocalPosition(parent_ ? parent_->InverseTransformPoint(position) : position);
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::setRotation(Quaternion rotation) {
  setLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * rotation : rotation);
}

Vector3 Transform::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::copyPlacementFrom(const Transform& other) {
  // Writes the fields directly, so setLocalPosition overrides are not called and one bump covers
  // all three. Parent and children stay as they are.
  localPosition_ = other.localPosition_;
  localRotation_ = other.localRotation_;
  localScale_ = other.localScale_;
  UIGeneration::bump();
}

}  // namespace engine
