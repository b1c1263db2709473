// 2D colliders: a shape in the x/y plane on an object, placed by the object's
// transform (z is ignored). The shapes are read in the object's local space
// and carried to the world through its transform, so a rotated or scaled
// object has a rotated or scaled box or polygon. A circle keeps its shape:
// its radius grows with the larger of the object's x and y scale.
//
//   BoxCollider2D      size (width, height), centred on offset
//   CircleCollider2D   radius, centred on offset
//   PolygonCollider2D  points (a closed outline; any winding, concave
//                      allowed), each moved by offset
//
// A collider takes part (in OverlapPoint and in Physics2D) only while it is
// enabled and its object active in the hierarchy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class ComponentRegistry;

// A collider's shape in world space: a circle, or a closed polygon.
struct WorldShape2D {
  bool circle = false;
  Vector2 center;                // circle
  float radius = 0;              // circle
  std::vector<Vector2> points;   // polygon (a box gives its four corners)
};

class Collider2D : public Component {
 public:
  Vector2 offset;
  // A trigger reports overlaps but is not a solid contact.
  bool isTrigger = false;

  // The shape in world space.
  virtual WorldShape2D worldShape() const = 0;
  // The axis-aligned box around the world shape (z: the object's own, no depth).
  Bounds bounds() const;
  // The same box around a shape this collider already gave.
  Bounds boundsOf(const WorldShape2D& shape) const;
  // True when the world point lies inside the shape (and the collider is live).
  bool OverlapPoint(Vector2 worldPoint) const;

  // The colliders that are enabled and active, in the order they were
  // created (a copy counts as created when copied).
  static std::vector<Collider2D*> Live();

 protected:
  Collider2D();
  Collider2D(const Collider2D& other);
  // Join and leave the live list; a subclass that overrides them calls these.
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  // offset + local carried to the world.
  Vector2 toWorld(Vector2 local) const;

 private:
  uint64_t sequence_;  // creation order
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size{1, 1};
  WorldShape2D worldShape() const override;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  WorldShape2D worldShape() const override;
};

class PolygonCollider2D : public Collider2D {
 public:
  // In the object's local space. Fewer than three points contain nothing.
  std::vector<Vector2> points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  WorldShape2D worldShape() const override;
};

// Even-odd rule: a point is inside when a ray from it crosses the outline an
// odd number of times. Handles concave and self-crossing outlines.
bool PolygonContainsPoint(std::span<const Vector2> polygon, Vector2 point);
bool ShapeContainsPoint(const WorldShape2D& shape, Vector2 point);

// "BoxCollider2D" (offset, isTrigger, size), "CircleCollider2D" (offset,
// isTrigger, radius), "PolygonCollider2D" (offset, isTrigger, points: [[x, y], ...]).
void registerColliders2D(ComponentRegistry& registry);

}  // namespace engine
