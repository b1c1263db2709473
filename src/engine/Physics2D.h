// 2D contacts: once a frame (after the frame services and the pointer pass,
// before Start and Update) every pair of live 2D colliders is tested for
// overlap, and the pairs that began or ended touching since the last frame
// are reported to the components of both objects:
//
//   OnTriggerEnter2D / OnTriggerExit2D      either collider is a trigger
//   OnCollisionEnter2D / OnCollisionExit2D  neither is
//
// A pair counts only when at least one of its colliders is attached to a
// simulated Rigidbody2D (on its own object or the nearest ancestor that has
// one) and the two are not attached to the same body: colliders without a
// body are static scenery, and static scenery does not touch itself.
// Bodies are not moved: there is no gravity and no push-back; the contacts
// are overlaps of the shapes where the transforms put them.
//
// Order: colliders in the order their components were added; pairs (a, b)
// with a before b. All exits of a frame come first, in last frame's pair
// order, then the enters in this frame's. Within a pair, a's object hears
// first, then b's. A pair ends when the shapes part, or when a collider is
// disabled, destroyed, or its object deactivated; the other side then hears
// the exit (its `other` is null when the collider is destroyed). A pair
// whose trigger flag changed while touching ends and begins again.
//
// Receivers are the components of the collider's object that derive from
// ContactReceiver2D, whether enabled or not, while the object is active.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Collider2D;
class ComponentRegistry;

class Rigidbody2D : public Component {
 public:
  // A body that is not simulated gives its colliders no contacts at all.
  bool simulated = true;
};

struct Collision2D {
  Collider2D* collider = nullptr;       // the other collider (null once destroyed)
  Collider2D* otherCollider = nullptr;  // the receiver's own collider (null once destroyed)
  GameObject* gameObject = nullptr;     // the other collider's object (null once destroyed)
};

// Mix into a component to hear its object's contacts.
class ContactReceiver2D {
 public:
  virtual ~ContactReceiver2D() = default;
  virtual void OnTriggerEnter2D(Collider2D* other) {}
  virtual void OnTriggerExit2D(Collider2D* other) {}
  virtual void OnCollisionEnter2D(const Collision2D& collision) {}
  virtual void OnCollisionExit2D(const Collision2D& collision) {}
};

namespace Physics2D {
// One contact pass; the engine's frame runs it.
void Simulate();
// Forgets the contacts (with the scene, on Engine::reset).
void reset();

// The live colliders containing the point, in collider order.
std::vector<Collider2D*> OverlapPointAll(Vector2 worldPoint);
// The first of those, or null.
Collider2D* OverlapPoint(Vector2 worldPoint);

// Whether two world shapes overlap (touching edges count).
bool ShapesOverlap(const Collider2D& a, const Collider2D& b);
}  // namespace Physics2D

// The body a collider is attached to: its own object's or the nearest ancestor's.
Rigidbody2D* AttachedRigidbody(const Collider2D& collider);

// "Rigidbody2D" (simulated).
void registerRigidbody2D(ComponentRegistry& registry);

}  // namespace engine
