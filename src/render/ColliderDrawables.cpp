// 2D colliders as the physics view shows them: the shape filled in the
// object's own space, triggers in translucent green, solid shapes in orange.
// Scenes without sprites of their own (the catch game) are seen this way.
#include <cmath>
#include <vector>

#include "engine/Collider2D.h"
#include "render/Drawable.h"

namespace render {

namespace {

using engine::Color;
using engine::Vector2;

Color colourOf(const engine::Collider2D& c, const DrawContext& ctx) {
  Color base = c.isTrigger ? Color{0.45f, 0.9f, 0.55f, 0.85f} : Color{1.0f, 0.6f, 0.2f, 1.0f};
  base.a *= ctx.alpha;
  return base;
}

void drawBox(const engine::BoxCollider2D& box, DrawContext& ctx) {
  const Vector2 min = box.offset - box.size * 0.5f;
  ctx.painter.fillRect(ctx.toScreen, engine::Rect(min.x, min.y, box.size.x, box.size.y), colourOf(box, ctx));
}

void drawCircle(const engine::CircleCollider2D& circle, DrawContext& ctx) {
  constexpr int kSides = 32;
  std::vector<Vector2> points;
  points.reserve(kSides);
  for (int i = 0; i < kSides; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / kSides;
    points.push_back(circle.offset + Vector2(std::cos(a), std::sin(a)) * circle.radius);
  }
  ctx.painter.fillPolygon(ctx.toScreen, points, colourOf(circle, ctx));
}

void drawPolygon(const engine::PolygonCollider2D& polygon, DrawContext& ctx) {
  if (polygon.points.size() < 3) return;
  std::vector<Vector2> points;
  points.reserve(polygon.points.size());
  for (Vector2 p : polygon.points) points.push_back(p + polygon.offset);
  ctx.painter.fillPolygon(ctx.toScreen, points, colourOf(polygon, ctx));
}

}  // namespace

void registerColliderDrawables() {
  Drawables::add<engine::BoxCollider2D>(drawBox);
  Drawables::add<engine::CircleCollider2D>(drawCircle);
  Drawables::add<engine::PolygonCollider2D>(drawPolygon);
}

}  // namespace render
