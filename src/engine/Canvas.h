// Canvas and CanvasScaler: the root of a user-interface tree and how it maps
// the design resolution onto the screen.
//
// A root canvas (no enabled canvas above it) drives its own rect transform:
//   ScreenSpaceOverlay  the canvas covers the screen in pixels: its rect is
//                       the screen size over the scale factor, scaled by the
//                       scale factor, its lower-left corner at pixel (0, 0).
//   ScreenSpaceCamera   the canvas stands planeDistance in front of its world
//                       camera, turned like it, sized to fill that camera's
//                       view, so the camera projects a canvas point onto the
//                       pixel the canvas shows it at. Without a world camera
//                       it is laid out as an overlay.
//   WorldSpace          left as laid out.
// The scale factor comes from a CanvasScaler on the same object (1 without).
// Headless, the layout runs when the canvas is enabled and after every
// LateUpdate, the moment a renderer would draw it; UpdateLayout applies it
// at once. Nested canvases (sorting overrides) are never moved.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Camera;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  bool overrideSorting = false;
  int sortingOrder = 0;
  float planeDistance = 100;
  // Scene files name the camera's object ("GuiCamera"); it is looked up
  // when the canvas is laid out, until found.
  std::string worldCameraName;

  Camera* worldCamera() const;
  void setWorldCamera(Camera* camera);

  bool isRootCanvas() const;
  // The scaler's factor for the current screen; 1 without a scaler.
  float scaleFactor() const;

  // Places and sizes a root canvas for its render mode now.
  void UpdateLayout();

 protected:
  void OnEnable() override { UpdateLayout(); }
  void LateUpdate() override { UpdateLayout(); }

 private:
  mutable Handle<Camera> worldCamera_;
};

enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

class CanvasScaler : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;  // ConstantPixelSize
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;  // 0: match width, 1: match height

  // Canvas units to screen pixels for a screen of that size:
  //   ConstantPixelSize     scaleFactor
  //   ScaleWithScreenSize   MatchWidthOrHeight: the width and height ratios
  //                         to the reference blended in log space by the
  //                         match value; Expand: the smaller ratio; Shrink:
  //                         the larger one
  //   ConstantPhysicalSize  screen dpi over 72 (canvas units are points)
  float ScaleFactorFor(Vector2 screenSize, float dpi) const;
};

}  // namespace engine
