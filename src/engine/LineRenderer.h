// The line renderer: a strip through a list of points, with widths and
// colours from its start to its end. Headless: the points and widths are
// state that the renderer (src/render) draws; lightning and trails set them
// every frame, so the point list keeps its storage between frames.
#pragma once

#include <span>
#include <vector>

#include "engine/Math.h"
#include "engine/MaterialRenderer.h"

namespace engine {

class ComponentRegistry;

class LineRenderer : public Renderer {
 public:
  float startWidth = 1;
  float endWidth = 1;
  Color startColor = Color::white();
  Color endColor = Color::white();
  // Points in world space (else in the object's local space).
  bool useWorldSpace = true;

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // Grows with zero points or cuts the list.
  void setPositionCount(int count);
  // Out of range: ignored / the zero vector.
  void SetPosition(int index, Vector3 position);
  Vector3 GetPosition(int index) const;
  // The whole list at once (the count becomes the span's size).
  void SetPositions(std::span<const Vector3> positions);
  const std::vector<Vector3>& positions() const { return positions_; }

 private:
  std::vector<Vector3> positions_;
};

// "LineRenderer": startWidth, endWidth, startColor, endColor, useWorldSpace,
// positions ([[x, y, z], ...]), sortingOrder, materials.
void registerLineRenderer(ComponentRegistry& registry);

}  // namespace engine
