// Camera lookups.
#include "engine/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/World.h"

namespace engine {

// Objects are tried in the order the tag search gives them, and depth plays no part. A disabled
// camera is passed over, so a later one may be chosen.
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
  // The sort must be stable: cameras of equal depth keep the order in which the scene walk found
  // them.
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

float Camera::HalfViewHeight(float depth) const {
  // An orthographic view is equally high at every distance. In perspective, a field of view of 60
  // degrees at depth 10 gives tan(30°) * 10, about 5.77.
  if (orthographic) return orthographicSize;
  constexpr float kDegToRad = 3.14159265358979f / 180.0f;
  return std::tan(fieldOfView * 0.5f * kDegToRad) * depth;
}

Rect Camera::pixelRect() const {
  const float width = static_cast<float>(Screen::width());
  const float height = static_cast<float>(Screen::height());
  return {rect.x * width, rect.y * height, rect.width * width, rect.height * height};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const Transform& t = transform();
  // Undoing the camera's position and then its rotation gives camera space, where z is the
  // distance along the view axis. A negative z means the point lies behind the camera, and it is
  // returned as it is so that callers can tell.
  const Vector3 view = Quaternion::Inverse(t.rotation()) * (world - t.position());
  const Rect pixels = pixelRect();
  const float aspect = pixels.height > 0 ? pixels.width / pixels.height : 1;
  const float halfHeight = HalfViewHeight(view.z);
  // A point in the camera's own plane has no perspective position: keep it at the centre.
  if (std::fabs(halfHeight) < 1e-6f) return {pixels.x + pixels.width * 0.5f, pixels.y + pixels.height * 0.5f, view.z};
  const float halfWidth = halfHeight * aspect;
  // Dividing by the half extents gives -1..1 across the view, then 0..1, then pixels. With x at
  // half of halfWidth in an 800 pixel wide rect at 0, the result is 0.75 * 800 = 600.
  return {pixels.x + (view.x / halfWidth * 0.5f + 0.5f) * pixels.width,
          pixels.y + (view.y / halfHeight * 0.5f + 0.5f) * pixels.height, view.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  const Rect pixels = pixelRect();
  const float aspect = pixels.height > 0 ? pixels.width / pixels.height : 1;
  // The wanted distance arrives in screen.z. For a perspective camera z = 0 makes both extents
  // zero, so every pixel maps to the camera's own position.
  const float halfHeight = HalfViewHeight(screen.z);
  const float halfWidth = halfHeight * aspect;
  const float nx = pixels.width > 0 ? (screen.x - pixels.x) / pixels.width * 2 - 1 : 0;
  const float ny = pixels.height > 0 ? (screen.y - pixels.y) / pixels.height * 2 - 1 : 0;
  const Vector3 view{nx * halfWidth, ny * halfHeight, screen.z};
  const Transform& t = transform();
  return t.position() + t.rotation() * view;
}

}  // namespace engine
