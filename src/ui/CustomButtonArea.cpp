// The polygon button's hit test.
#include "ui/CustomButtonArea.h"

#include <string>

#include "core/HostLog.h"
#include "engine/Collider2D.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"

namespace {
// Decides whether a pointer hits the button by its polygon instead of its rectangle. The raycast
// test carries the screen point into the button's local plane, from there to world space, and asks
// the collider; ContainsPoint tests an outline given by the caller. Both report through logResult,
// misses included.
void logResult(const engine::GameObject& g, size_t dots, bool inside) {
  HostLog::Log(g.name() + std::string(dots, '.') + (inside ? "True" : "False"));
}
}  // namespace

void CustomButtonArea::Awake() { mCollider = GetComponent<engine::PolygonCollider2D>(); }

bool CustomButtonArea::IsRaycastLocationValid(engine::Vector2 screenPoint, const engine::Camera* eventCamera) const {
  bool inside = false;
  const engine::PolygonCollider2D* collider = mCollider.get();
  // Covers a call before Awake or a handle that no longer resolves; the method is const, so the
  // collider found is not stored.
  if (!collider) collider = GetComponent<engine::PolygonCollider2D>();
  // Through the button's own plane, so a perspective camera finds the
  // point where the button is, not at the camera.
  const engine::RectTransform* rect = gameObject().rectTransform();
  engine::Vector2 local;
  // A missing collider or rectangle, or a failed projection, counts as a miss.
  if (collider && rect &&
      engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rect, screenPoint, eventCamera, local)) {
    const engine::Vector3 world = rect->TransformPoint({local.x, local.y, 0});
    inside = collider->OverlapPoint(world.xy());
  }
  logResult(gameObject(), 116, inside);
  return inside;
}

bool CustomButtonArea::ContainsPoint(const std::vector<engine::Vector2>& polygon, engine::Vector2 p) const {
  const bool inside = engine::PolygonContainsPoint(polygon, p);
  logResult(gameObject(), 70, inside);
  return inside;
}
