// Canvas and CanvasScaler: the root of a user-interface tree and how it maps
// the design resolution onto the screen. Fields only for now.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  bool overrideSorting = false;
  int sortingOrder = 0;
  float planeDistance = 100;
};

enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

class CanvasScaler : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;  // 0: match width, 1: match height
};

}  // namespace engine
