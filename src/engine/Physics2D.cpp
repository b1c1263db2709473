// The 2D contact pass: overlap tests of the collider shapes and the enter
// and exit reports.
#include "engine/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "engine/Collider2D.h"
#include "engine/ComponentRegistry.h"
#include "engine/Transform.h"
#include "engine/World.h"

namespace engine {

namespace {

// The sign tells the side: positive when b points counter-clockwise from a, zero when they are
// parallel.
float cross(Vector2 a, Vector2 b) { return a.x * b.y - a.y * b.x; }

// Only a bounding box test, so it holds just for a p already known to lie on the line through a
// and b.
bool onSegment(Vector2 a, Vector2 b, Vector2 p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Segments ab and cd meet (touching and collinear overlaps included).
bool segmentsMeet(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
  // Each pair tells on which sides of one segment the other's ends lie. For (0,0)-(2,2) and
  // (0,2)-(2,0) they are 4, -4 and -4, 4: opposite signs in both, so the segments cross.
  float d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
  float d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && onSegment(a, b, c)) || (d2 == 0 && onSegment(a, b, d)) || (d3 == 0 && onSegment(c, d, a)) ||
         (d4 == 0 && onSegment(c, d, b));
}

float sqrDistanceToSegment(Vector2 p, Vector2 a, Vector2 b) {
  Vector2 ab = b - a;
  float len = ab.sqrMagnitude();
  // Projects p on the line and clamps to the ends: p (3,4) against (0,0)-(2,0) gives 1.5, clamped
  // to 1, so the squared distance is 17. A zero-length segment is treated as the point a.
  float t = len > 0 ? std::clamp(((p - a).x * ab.x + (p - a).y * ab.y) / len, 0.0f, 1.0f) : 0.0f;
  return (p - (a + ab * t)).sqrMagnitude();
}

bool circleMeetsPolygon(const WorldShape2D& circle, const WorldShape2D& polygon) {
  const auto& pts = polygon.points;
  if (pts.size() < 3) return false;
  // Needed before the edge loop, as a circle deep inside the polygon reaches no edge.
  if (PolygonContainsPoint(pts, circle.center)) return true;
  float r2 = circle.radius * circle.radius;
  // j trails i and starts at the last point, so the closing edge is tested too.
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
    if (sqrDistanceToSegment(circle.center, pts[j], pts[i]) <= r2) return true;
  return false;
}

// Concave outlines too: the outlines cross, or one lies wholly inside the other.
bool polygonsMeet(const std::vector<Vector2>& a, const std::vector<Vector2>& b) {
  if (a.size() < 3 || b.size() < 3) return false;
  for (size_t i = 0, j = a.size() - 1; i < a.size(); j = i++)
    for (size_t k = 0, l = b.size() - 1; k < b.size(); l = k++)
      if (segmentsMeet(a[j], a[i], b[l], b[k])) return true;
  // With no edges crossing, an outline is wholly inside or wholly outside the other, so one point
  // of each decides.
  return PolygonContainsPoint(b, a.front()) || PolygonContainsPoint(a, b.front());
}

bool shapesMeet(const WorldShape2D& a, const WorldShape2D& b) {
  if (a.circle && b.circle) {
    float r = a.radius + b.radius;
    // Compares squares to avoid a root; radii 1 and 2 at distance 3 give 9 <= 9, a touch.
    return (a.center - b.center).sqrMagnitude() <= r * r;
  }
  if (a.circle) return circleMeetsPolygon(a, b);
  if (b.circle) return circleMeetsPolygon(b, a);
  return polygonsMeet(a.points, b.points);
}

bool boundsMeet(const Bounds& a, const Bounds& b) {
  Vector3 amin = a.min(), amax = a.max(), bmin = b.min(), bmax = b.max();
  return amin.x <= bmax.x && bmin.x <= amax.x && amin.y <= bmax.y && bmin.y <= amax.y;
}

// Kept until the next pass, hence handles: a collider may be destroyed in between. The objects are
// held separately so that they can still be told of the exit when their collider is gone.
struct Contact {
  Handle<Collider2D> a, b;
  Handle<GameObject> objectA, objectB;
  bool trigger = false;
};

using ContactKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, bool>;
// The trigger flag is part of the key, so changing it yields both an exit and an enter. The order
// of a and b matters too, so the live list must keep its order between passes.
ContactKey keyOf(const Contact& c) {
  return {c.a.id().index, c.a.id().generation, c.b.id().index, c.b.id().generation, c.trigger};
}

std::vector<Contact>& contacts() {
  static std::vector<Contact> list;
  return list;
}

std::vector<Collider2D*> liveColliders() { return Collider2D::Live(); }

enum class Moment { TriggerEnter, TriggerExit, CollisionEnter, CollisionExit };
const char* momentName(Moment m) {
  switch (m) {
    case Moment::TriggerEnter: return "OnTriggerEnter2D";
    case Moment::TriggerExit: return "OnTriggerExit2D";
    case Moment::CollisionEnter: return "OnCollisionEnter2D";
    case Moment::CollisionExit: return "OnCollisionExit2D";
  }
  return "";
}

// Tells the receivers on `self`'s object that `other` began or stopped touching `own`.
void tell(Moment moment, const Handle<GameObject>& self, const Handle<Collider2D>& own,
          const Handle<Collider2D>& other, const Handle<GameObject>& otherObject) {
  GameObject* g = self.get();
  if (!g || !g->activeInHierarchy()) return;
  World& world = World::instance();
  World::Busy busy;
  // A receiver may add, remove or destroy components: walk a snapshot.
  std::vector<Handle<Component>> components;
  for (Component* c : g->GetComponents()) components.emplace_back(c);
  for (auto& h : components) {
    Component* c = h.get();
    // Checked again for each component, because an earlier receiver may have destroyed this one or
    // deactivated the object.
    if (!c || !self || !self->activeInHierarchy()) continue;
    auto* receiver = dynamic_cast<ContactReceiver2D*>(c);
    if (!receiver) continue;
    world.invoke(*c, momentName(moment), [&] {
      switch (moment) {
        case Moment::TriggerEnter: receiver->OnTriggerEnter2D(other.get()); break;
        case Moment::TriggerExit: receiver->OnTriggerExit2D(other.get()); break;
        case Moment::CollisionEnter:
          receiver->OnCollisionEnter2D({other.get(), own.get(), otherObject.get()});
          break;
        case Moment::CollisionExit:
          receiver->OnCollisionExit2D({other.get(), own.get(), otherObject.get()});
          break;
      }
    });
  }
}

// Uses the flag stored with the contact, so an exit is reported as the kind that began, whatever
// isTrigger says now.
void report(const Contact& c, bool enter) {
  Moment m = c.trigger ? (enter ? Moment::TriggerEnter : Moment::TriggerExit)
                       : (enter ? Moment::CollisionEnter : Moment::CollisionExit);
  tell(m, c.objectA, c.a, c.b, c.objectB);
  tell(m, c.objectB, c.b, c.a, c.objectA);
}

}  // namespace

Rigidbody2D* AttachedRigidbody(const Collider2D& collider) {
  return collider.gameObject().GetComponentInParent<Rigidbody2D>();
}

bool Physics2D::ShapesOverlap(const Collider2D& a, const Collider2D& b) {
  return shapesMeet(a.worldShape(), b.worldShape());
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 worldPoint) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : liveColliders())
    if (c->OverlapPoint(worldPoint)) out.push_back(c);
  return out;
}

Collider2D* Physics2D::OverlapPoint(Vector2 worldPoint) {
  for (Collider2D* c : liveColliders())
    if (c->OverlapPoint(worldPoint)) return c;
  return nullptr;
}

void Physics2D::Simulate() {
  std::vector<Collider2D*> live = liveColliders();
  auto& previous = contacts();
  // With no live colliders but old contacts, the pass must still run to report their exits.
  if (live.empty() && previous.empty()) return;

  // Holds each collider's body, world shape and box, worked out once per pass instead of once per
  // pair.
  struct Entry {
    Collider2D* collider;
    Rigidbody2D* body;
    WorldShape2D shape;
    Bounds bounds;
  };
  std::vector<Entry> entries;
  entries.reserve(live.size());
  for (Collider2D* c : live) {
    Rigidbody2D* body = AttachedRigidbody(*c);
    // Dropping the collider here also ends the contacts it had, which then show up as exits.
    if (body && !body->simulated) continue;
    WorldShape2D shape = c->worldShape();
    Bounds box = c->boundsOf(shape);
    // The box is computed before this line because the shape is moved away here.
    entries.push_back({c, body, std::move(shape), box});
  }

  std::vector<Contact> current;
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j) {
      const Entry& a = entries[i];
      const Entry& b = entries[j];
      // Equal bodies include two nulls, so static pairs are skipped; one collider with a body
      // against one without goes through.
      if ((!a.body && !b.body) || a.body == b.body) continue;
      // The cheap box test comes first and spares most distant pairs the shape test.
      if (!boundsMeet(a.bounds, b.bounds) || !shapesMeet(a.shape, b.shape)) continue;
      current.push_back({a.collider, b.collider, &a.collider->gameObject(), &b.collider->gameObject(),
                         a.collider->isTrigger || b.collider->isTrigger});
    }

  // The sets serve only for lookup; walking the vectors below keeps the reports in pair order, not
  // key order.
  std::set<ContactKey> before, now;
  for (auto& c : previous) before.insert(keyOf(c));
  for (auto& c : current) now.insert(keyOf(c));
  std::vector<Contact> exits, enters;
  for (auto& c : previous)
    if (!now.count(keyOf(c))) exits.push_back(c);
  for (auto& c : current)
    if (!before.count(keyOf(c))) enters.push_back(c);
  // Stored before any report, so a receiver that calls reset() clears the new list, while the
  // loops below run on their own copies.
  previous = std::move(current);

  for (auto& c : exits) report(c, false);
  for (auto& c : enters) report(c, true);
}

// Reports no exits; pairs still touching at the next pass enter afresh.
void Physics2D::reset() { contacts().clear(); }

void registerRigidbody2D(ComponentRegistry& registry) {
  registry.add<Rigidbody2D>("Rigidbody2D").field("simulated", &Rigidbody2D::simulated);
}

}  // namespace engine
