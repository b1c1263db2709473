// Screen points against rect transforms: where a pointer lies in a
// rectangle's own space, and whether the rectangle holds it, as seen by a
// camera (null: an overlay canvas, where world units are screen pixels).
// The point is the ray through the screen point met with the rectangle's
// plane, so a turned or perspective-drawn rectangle answers as it shows.
#pragma once

#include "engine/Math.h"

namespace engine {

class Camera;
class RectTransform;

namespace RectTransformUtility {

// The screen point in the rect's local space (z dropped); false when the ray
// runs parallel to the rectangle's plane or meets it behind the camera.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, const Camera* camera,
                                        Vector2& local);
// The point lies in the rect (its edges included).
bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint, const Camera* camera);
// A world point to screen pixels (camera null: the point's x and y).
Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);

}  // namespace RectTransformUtility

}  // namespace engine
