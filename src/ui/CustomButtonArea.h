// A button image whose clickable area is the polygon collider on its object
// (any outline, concave ones too), not its rectangle. Every test is logged:
// the object's name, a run of dots, "True" or "False".
#pragma once

#include <vector>

#include "engine/EventSystem.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"

namespace engine {
class PolygonCollider2D;
}

class CustomButtonArea : public engine::Image, public engine::RaycastFilter {
 public:
  CustomButtonArea() = default;
  // A copy takes the collider of its own object.
  CustomButtonArea(const CustomButtonArea& other) : engine::Image(other) {}

  engine::Handle<engine::PolygonCollider2D> mCollider;

  // The screen point carried onto the button's plane through the event
  // camera (null: an overlay, pixels are world units) lies in the collider.
  bool IsRaycastLocationValid(engine::Vector2 screenPoint, const engine::Camera* eventCamera) const override;

  // Even-odd test over a closed outline (the last point joins the first).
  bool ContainsPoint(const std::vector<engine::Vector2>& polygon, engine::Vector2 point) const;

 protected:
  void Awake() override;
};
