// The vertex stream of a user-interface graphic: what it would hand the GPU,
// kept headless so the renderer can draw custom shapes (a guide mask's
// frame) and mesh effects can change it (a text gradient recolouring each
// glyph's quad).
//
// A graphic builds its mesh on demand (Graphic::mesh()): when marked dirty,
// or when its rect or colour changed since the last build, it clears a
// VertexHelper, fills it (OnPopulateMesh: by default its rectangle as two
// triangles), then lets every active and enabled BaseMeshEffect on its
// object change it, in the order they were added.
//
// Quads are added as (top-left, top-right, bottom-right, bottom-left) with
// the triangles (0, 1, 2) and (2, 3, 0), so the triangle stream of a quad
// reads top-left, top-right, bottom-right, bottom-right, bottom-left,
// top-left: six vertices per quad.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

struct UIVertex {
  Vector3 position;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color color = Color::white();
  Vector2 uv0;
  Vector2 uv1;

  static UIVertex simpleVert() { return {}; }
};

class VertexHelper {
 public:
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }

  void Clear() {
    vertices_.clear();
    indices_.clear();
  }
  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddVert(Vector3 position, Color color, Vector2 uv0);
  // Refused (ignored) when an index names no vertex.
  void AddTriangle(int a, int b, int c);
  // Top-left, top-right, bottom-right, bottom-left.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  // Every three vertices are one triangle; a partial last triangle is dropped.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
  // The triangles expanded: three vertices per triangle, in index order.
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  // Out of range: ignored (read leaves `v` as it is).
  void PopulateUIVertex(UIVertex& v, int i) const;
  void SetUIVertex(const UIVertex& v, int i);

 private:
  std::vector<UIVertex> vertices_;
  std::vector<int> indices_;
};

// A component that changes the mesh of the graphic on its object.
class BaseMeshEffect : public Component {
 public:
  virtual void ModifyMesh(VertexHelper& vh) = 0;

 protected:
  // Switching the effect on or off changes what the graphic shows.
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
