// Components that change how the graphics below or beside them are drawn:
// masks that clip children, and the shadow and outline copies of a graphic
// (a canvas group's alpha is engine/CanvasGroup.h). Fields only; src/render
// reads them.
#pragma once

#include "engine/CanvasGroup.h"
#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

// Clips the children to its own graphic's area; the graphic itself is drawn
// only with showMaskGraphic.
class Mask : public Component {
 public:
  bool showMaskGraphic = true;
};

// Clips the children to this object's rectangle (no graphic needed).
class RectMask2D : public Component {};

// A copy of the graphic behind it, moved by effectDistance (canvas units, y
// up) and drawn in effectColor; with useGraphicAlpha the copy's alpha is
// also multiplied by the graphic's own.
class Shadow : public Component {
 public:
  Color effectColor{0, 0, 0, 0.5f};
  Vector2 effectDistance{1, -1};
  bool useGraphicAlpha = true;
};

// Four such copies, one toward each diagonal.
class Outline : public Shadow {};

}  // namespace engine
