// Canvas layout per render mode and the scaler's factor.
#include "engine/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"

namespace engine {

namespace {
// Canvas units per inch when the scaler keeps a physical size: points.
constexpr float kPointsPerInch = 72;
}  // namespace

Camera* Canvas::worldCamera() const {
  if (Camera* live = worldCamera_.get()) return live;
  if (worldCameraName.empty()) return nullptr;
  GameObject* holder = GameObject::Find(worldCameraName);
  // A failed search stores an empty handle, so the next call searches again; a found camera is
  // kept and spares the lookup by name.
  worldCamera_ = Handle<Camera>(holder ? holder->GetComponent<Camera>() : nullptr);
  return worldCamera_.get();
}

void Canvas::setWorldCamera(Camera* camera) {
  worldCamera_ = Handle<Camera>(camera);
  // The name follows the handle. Were it left behind on null, worldCamera() would find the old
  // camera again by name.
  worldCameraName = camera ? camera->gameObject().name() : std::string();
}

bool Canvas::isRootCanvas() const {
  // The walk starts at the parent, so a canvas on this same object does not count, nor does a
  // disabled one above.
  for (GameObject* g = gameObject().parentObject(); g; g = g->parentObject())
    for (Canvas* c : g->GetComponents<Canvas>())
      if (c->enabled()) return false;
  return true;
}

float Canvas::scaleFactor() const {
  const CanvasScaler* scaler = GetComponent<CanvasScaler>();
  if (!scaler || !scaler->enabled()) return 1;
  return scaler->ScaleFactorFor({float(Screen::width()), float(Screen::height())}, Screen::dpi());
}

void Canvas::UpdateLayout() {
  if (renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
  RectTransform* rect = gameObject().rectTransform();
  if (!rect) return;
  const float width = float(Screen::width());
  const float height = float(Screen::height());
  float scale = scaleFactor();
  // Written as !(scale > 0) so that NaN is caught as well as zero and negatives; the scale is a
  // divisor below.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;

  rect->setPivot({0.5f, 0.5f});
  // On a 1920x1080 screen with scale 2 the canvas measures 960x540 units, and the local scale
  // brings it back to full size.
  rect->setSizeDelta({width / scale, height / scale});

  Camera* camera = renderMode == RenderMode::ScreenSpaceCamera ? worldCamera() : nullptr;
  if (!camera) {
    rect->setRotation(Quaternion::identity());
    // The pivot is the centre, so placing it at mid-screen puts the lower-left corner at pixel (0,
    // 0).
    rect->setPosition({width / 2, height / 2, 0});
    rect->setLocalScale({scale, scale, scale});
    return;
  }
  const Transform& eye = camera->transform();
  const Quaternion turn = eye.rotation();
  rect->setRotation(turn);
  rect->setPosition(eye.position() + turn * (Vector3::forward() * planeDistance));
  // World units per canvas unit: the view's height over the canvas's.
  const float k = height > 0 ? 2 * camera->HalfViewHeight(planeDistance) / (height / scale) : 1;
  // For an orthographic size of 5, a 1080 pixel high screen and scale 2, the canvas is 540 units
  // high and k is 10 / 540, about 0.0185. Width needs no factor of its own while the canvas and
  // the view have the same aspect.
  rect->setLocalScale({k, k, k});
}

float CanvasScaler::ScaleFactorFor(Vector2 screenSize, float dpi) const {
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize:
      return scaleFactor;
    case ScaleMode::ConstantPhysicalSize:
      return dpi > 0 ? dpi / kPointsPerInch : 1;
    case ScaleMode::ScaleWithScreenSize:
      break;
  }
  // Guards the two divisions below; an unset reference size leaves the canvas unscaled.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float wide = screenSize.x / referenceResolution.x;
  const float high = screenSize.y / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::Expand:
      return std::min(wide, high);
    case ScreenMatchMode::Shrink:
      return std::max(wide, high);
    case ScreenMatchMode::MatchWidthOrHeight:
      break;
  }
  // The logarithm needs positive ratios, so a screen with no area gives 1.
  if (wide <= 0 || high <= 0) return 1;
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // A 1600x300 screen against 800x600 has ratios 2 and 0.5. At match 0.5 their logs, 1 and -1,
  // cancel to a factor of 1, where a plain average would give 1.25.
  return std::exp2(std::log2(wide) * (1 - match) + std::log2(high) * match);
}

}  // namespace engine
