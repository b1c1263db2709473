// 2D collider shapes and the point test.
#include "engine/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/ComponentRegistry.h"
#include "engine/Transform.h"
#include "engine/World.h"

namespace engine {

namespace {

// Keeps the list of live colliders and turns each collider's local shape into a world shape for
// bounds and point tests. Every construction, copies included, takes the next number from this
// counter, and enabling a collider inserts it into the list by that number. Disabling or
// destroying takes it out again. Point tests and bounds both start from worldShape(), which places
// its points through toWorld(), so offset, rotation and scale are applied in one place.
uint64_t nextSequence = 0;

// Enabled and active colliders, ordered by creation sequence, so the
// contact pass and the point tests visit only colliders and keep the order
// their components were added in whatever order they were enabled.
std::vector<Handle<Collider2D>>& liveList() {
  static std::vector<Handle<Collider2D>> list;
  return list;
}

// Removes the given collider and also every handle that no longer resolves. Calling it for a
// collider that is not listed is harmless, so OnDisable and OnDestroy can both run it.
void leave(const Collider2D* collider) {
  auto& list = liveList();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [collider](const Handle<Collider2D>& h) { return !h || h.get() == collider; }),
             list.end());
}

}  // namespace

Collider2D::Collider2D() : sequence_(nextSequence++) {}

// The copy takes a fresh number instead of the source's, which keeps sequence numbers unique and
// sorts a copy after the colliders that existed before it.
Collider2D::Collider2D(const Collider2D& other)
    : Component(other), offset(other.offset), isTrigger(other.isTrigger), sequence_(nextSequence++) {}

void Collider2D::OnEnable() {
  leave(this);  // also drops entries whose collider is gone
  auto& list = liveList();
  // The comparison dereferences handles without a null check, so the leave() call above has to
  // come first. With 1, 4 and 7 listed, enabling number 5 inserts it before 7.
  auto at = std::upper_bound(list.begin(), list.end(), sequence_,
                             [](uint64_t seq, const Handle<Collider2D>& h) { return seq < h.get()->sequence_; });
  list.emplace(at, this);
}

void Collider2D::OnDisable() { leave(this); }
void Collider2D::OnDestroy() { leave(this); }

std::vector<Collider2D*> Collider2D::Live() {
  World& world = World::instance();
  std::vector<Collider2D*> out;
  out.reserve(liveList().size());
  // The result is a snapshot of raw pointers: enabling or disabling colliders later does not alter
  // it, and the pointers are good only while those colliders exist.
  for (const Handle<Collider2D>& h : liveList())
    if (Collider2D* c = h.get(); c && world.runnable(*c)) out.push_back(c);
  return out;
}

Vector2 Collider2D::toWorld(Vector2 local) const {
  // The offset is added before the transform, so it turns and scales with the object.
  return transform().TransformPoint(Vector3(local + offset)).xy();
}

Bounds Collider2D::bounds() const { return boundsOf(worldShape()); }

Bounds Collider2D::boundsOf(const WorldShape2D& shape) const {
  Vector2 lo, hi;
  if (shape.circle) {
    lo = shape.center - Vector2(shape.radius, shape.radius);
    hi = shape.center + Vector2(shape.radius, shape.radius);
  } else if (shape.points.empty()) {
    // An outline without points gives a zero-size box at the collider's offset point.
    lo = hi = toWorld({0, 0});
  } else {
    lo = hi = shape.points.front();
    for (Vector2 p : shape.points) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
  }
  // Corners (0, 0) and (4, 2) give centre (2, 1) and size (4, 2).
  Vector2 c = (lo + hi) * 0.5f;
  Vector2 s = hi - lo;
  return Bounds(Vector3(c.x, c.y, transform().position().z), Vector3(s.x, s.y, 0));
}

bool Collider2D::OverlapPoint(Vector2 worldPoint) const {
  return isActiveAndEnabled() && ShapeContainsPoint(worldShape(), worldPoint);
}

WorldShape2D BoxCollider2D::worldShape() const {
  WorldShape2D shape;
  Vector2 h = size * 0.5f;
  shape.points = {toWorld({-h.x, -h.y}), toWorld({h.x, -h.y}), toWorld({h.x, h.y}), toWorld({-h.x, h.y})};
  return shape;
}

WorldShape2D CircleCollider2D::worldShape() const {
  WorldShape2D shape;
  shape.circle = true;
  shape.center = toWorld({0, 0});
  Vector3 scale = transform().lossyScale();
  // Absolute values keep a mirrored object's radius positive: radius 0.5 under scale (2, -3)
  // becomes 1.5.
  shape.radius = radius * std::max(std::fabs(scale.x), std::fabs(scale.y));
  return shape;
}

WorldShape2D PolygonCollider2D::worldShape() const {
  WorldShape2D shape;
  shape.points.reserve(points.size());
  for (Vector2 p : points) shape.points.push_back(toWorld(p));
  return shape;
}

bool PolygonContainsPoint(std::span<const Vector2> polygon, Vector2 point) {
  if (polygon.size() < 3) return false;
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested too.
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    Vector2 a = polygon[i], b = polygon[j];
    // The edge straddles the ray's line (half-open, so a shared vertex counts once).
    if ((a.y > point.y) != (b.y > point.y)) {
      // The straddle test guarantees that a.y and b.y differ, so this cannot divide by zero. For
      // the edge (4, 0) to (4, 2) and the point (1, 1), x is 4 and the crossing counts because 1 <
      // 4.
      float x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (point.x < x) inside = !inside;
    }
  }
  return inside;
}

bool ShapeContainsPoint(const WorldShape2D& shape, Vector2 point) {
  // Comparing squares avoids a root; a point exactly on the rim counts as inside.
  if (shape.circle) return (point - shape.center).sqrMagnitude() <= shape.radius * shape.radius;
  return PolygonContainsPoint(shape.points, point);
}

namespace {
bool readPoints(PolygonCollider2D& polygon, const Json& j, std::string& why) {
  if (!j.is_array()) {
    why = "expected [[x, y], ...]";
    return false;
  }
  // Points are gathered aside, so one bad entry leaves the polygon's old outline whole.
  std::vector<Vector2> points;
  for (const Json& p : j) {
    Vector2 v;
    if (!readValue(p, v, why)) return false;
    points.push_back(v);
  }
  polygon.points = std::move(points);
  return true;
}
}  // namespace

void registerColliders2D(ComponentRegistry& registry) {
  registry.add<BoxCollider2D>("BoxCollider2D")
      .field("offset", &Collider2D::offset)
      .field("isTrigger", &Collider2D::isTrigger)
      .field("size", &BoxCollider2D::size);
  registry.add<CircleCollider2D>("CircleCollider2D")
      .field("offset", &Collider2D::offset)
      .field("isTrigger", &Collider2D::isTrigger)
      .field("radius", &CircleCollider2D::radius);
  registry.add<PolygonCollider2D>("PolygonCollider2D")
      .field("offset", &Collider2D::offset)
      .field("isTrigger", &Collider2D::isTrigger)
      .custom("points", readPoints);
}

}  // namespace engine
