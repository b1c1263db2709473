// The line renderer.
#include "engine/LineRenderer.h"

#include <algorithm>

#include "engine/ComponentRegistry.h"

namespace engine {

// A negative count is raised to 0 before the cast; -1 turned straight into size_t would ask for a
// huge list.
void LineRenderer::setPositionCount(int count) { positions_.resize(static_cast<size_t>(std::max(count, 0))); }

void LineRenderer::SetPosition(int index, Vector3 position) {
  if (index >= 0 && index < positionCount()) positions_[static_cast<size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
  return index >= 0 && index < positionCount() ? positions_[static_cast<size_t>(index)] : Vector3::zero();
}

// The span must not point into this line's own list, since a vector cannot be assigned from a
// range of itself. An empty span clears the line.
void LineRenderer::SetPositions(std::span<const Vector3> positions) {
  positions_.assign(positions.begin(), positions.end());
}

void registerLineRenderer(ComponentRegistry& registry) {
  registry.add<LineRenderer>("LineRenderer")
      .field("startWidth", &LineRenderer::startWidth)
      .field("endWidth", &LineRenderer::endWidth)
      .field("startColor", &LineRenderer::startColor)
      .field("endColor", &LineRenderer::endColor)
      .field("useWorldSpace", &LineRenderer::useWorldSpace)
      .field("sortingOrder", &LineRenderer::sortingOrder)
      .custom("positions",
              [](LineRenderer& line, const Json& j, std::string& why) {
                if (!j.is_array()) {
                  why = "expected [[x, y, z], ...]";
                  return false;
                }
                // Points are collected apart from the line, so a bad entry halfway, say the third
                // of five, leaves the line's current points untouched. An empty array is valid and
                // removes them all.
                std::vector<Vector3> points;
                for (const Json& p : j) {
                  Vector3 v;
                  if (!readValue(p, v, why)) return false;
                  points.push_back(v);
                }
                line.SetPositions(points);
                return true;
              })
      .custom("materials", [](LineRenderer& r, const Json& j, std::string& why) { return readRendererMaterials(r, j, why); });
}

}  // namespace engine
