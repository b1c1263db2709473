// The ray of a screen point met with a rectangle's plane.
#include "engine/RectTransformUtility.h"

#include <cmath>

#include "engine/Camera.h"
#include "engine/RectTransform.h"

namespace engine::RectTransformUtility {

// Turns a screen point into a ray, meets it with the plane through the rect's position, and
// expresses the hit in the rect's local space. The containment test builds on that and compares
// the hit with rect(), which is in the same space. When the conversion fails, the output is left
// unwritten.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* camera,
                                        Vector2& local) {
  Vector3 origin{screenPoint.x, screenPoint.y, -1}, direction{0, 0, 1};
  if (camera) {
    origin = camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 0.01f});
    // Two depths under one pixel give the ray's direction; it is not normalised, so t counts in
    // spans of this length.
    const Vector3 far = camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 1000});
    direction = far - origin;
  }
  const Vector3 normal = rect.forward();
  const float facing = Vector3::Dot(direction, normal);
  if (std::fabs(facing) < 1e-6f) return false;
  const float t = Vector3::Dot(rect.position() - origin, normal) / facing;
  // Without a camera the start at z -1 is arbitrary, so a plane behind it still counts.
  if (camera && t < 0) return false;
  const Vector3 at = rect.InverseTransformPoint(origin + direction * t);
  local = {at.x, at.y};
  return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint, const Camera* camera) {
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) return false;
  const Rect r = rect.rect();
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world) {
  return camera ? camera->WorldToScreenPoint(world).xy() : world.xy();
}

}  // namespace engine::RectTransformUtility
