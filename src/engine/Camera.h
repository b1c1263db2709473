// Camera: what a view renders, where on the screen (its viewport) and how it
// clears. Headless: fields and the projection, read by the host and the
// renderer (GUI camera clear colour, forward camera culling).
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"

namespace engine {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Component {
 public:
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{49 / 255.0f, 77 / 255.0f, 121 / 255.0f, 5 / 255.0f};
  float depth = 0;
  int cullingMask = -1;  // layer bits; -1: every layer
  bool orthographic = false;
  float orthographicSize = 5;
  float fieldOfView = 60;
  // The viewport: the part of the screen it draws into, in fractions of
  // the screen, 0..1 each way (shaking a camera moves it a little).
  Rect rect{0, 0, 1, 1};

  // The first enabled camera on an active object tagged "MainCamera".
  static Camera* main();
  // Enabled cameras on active objects, by depth (then scene order).
  static std::vector<Camera*> allCameras();

  // Half the height of the view, in world units, at `depth` in front of the
  // camera: the orthographic size, or depth x tan(half the field of view).
  float HalfViewHeight(float depth) const;

  // The camera's rect in screen pixels.
  Rect pixelRect() const;

  // Viewport points are (0, 0) at the lower left of the camera's rect and
  // (1, 1) at its upper right; screen points are pixels from the lower left
  // of the screen. In both, z is the distance in front of the camera along
  // its view axis; the reverse conversions take the point at that distance.
  Vector3 WorldToViewportPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Vector3 ViewportToScreenPoint(Vector3 viewport) const;
  Vector3 ScreenToViewportPoint(Vector3 screen) const;
};

}  // namespace engine
