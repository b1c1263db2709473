// Camera lookups.
#include "engine/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/World.h"

namespace engine {

Camera* Camera::main() {
  for (GameObject* g : GameObject::FindGameObjectsWithTag("MainCamera"))
    for (Camera* c : g->GetComponents<Camera>())
      if (c->isActiveAndEnabled()) return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Transform* root : World::instance().sceneRoots()) {
    std::vector<GameObject*> tree;
    root->gameObject().collectTree(false, tree);
    for (GameObject* g : tree)
      for (Camera* c : g->GetComponents<Camera>())
        if (c->isActiveAndEnabled()) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

float Camera::HalfViewHeight(float depth) const {
  if (orthographic) return orthographicSize;
  constexpr float kDegToRad = 3.14159265358979f / 180.0f;
  return std::tan(fieldOfView * 0.5f * kDegToRad) * depth;
}

Rect Camera::pixelRect() const {
  const float width = static_cast<float>(Screen::width());
  const float height = static_cast<float>(Screen::height());
  return {rect.x * width, rect.y * height, rect.width * width, rect.height * height};
}

namespace {
float aspectOf(const Rect& pixels) { return pixels.height > 0 ? pixels.width / pixels.height : 1; }
}  // namespace

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  const Transform& t = transform();
  const Vector3 view = Quaternion::Inverse(t.rotation()) * (world - t.position());
  const float halfHeight = HalfViewHeight(view.z);
  // A point in the camera's own plane has no perspective position: keep it at the centre.
  if (std::fabs(halfHeight) < 1e-6f) return {0.5f, 0.5f, view.z};
  const float halfWidth = halfHeight * aspectOf(pixelRect());
  return {view.x / halfWidth * 0.5f + 0.5f, view.y / halfHeight * 0.5f + 0.5f, view.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
  const Transform& t = transform();
  const float halfHeight = HalfViewHeight(viewport.z);
  const float halfWidth = halfHeight * aspectOf(pixelRect());
  const Vector3 view{(viewport.x - 0.5f) * 2 * halfWidth, (viewport.y - 0.5f) * 2 * halfHeight, viewport.z};
  return t.position() + t.rotation() * view;
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
  const Rect pixels = pixelRect();
  return {pixels.x + viewport.x * pixels.width, pixels.y + viewport.y * pixels.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const {
  const Rect pixels = pixelRect();
  const float x = pixels.width != 0 ? (screen.x - pixels.x) / pixels.width : 0;
  const float y = pixels.height != 0 ? (screen.y - pixels.y) / pixels.height : 0;
  return {x, y, screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

}  // namespace engine
