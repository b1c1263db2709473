// Vertex helpers, mesh effects and the graphics' mesh builds.
#include "engine/UIMesh.h"

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/UIComponents.h"

namespace engine {

// Stores a graphic's vertices and indices and rebuilds them only when needed. Graphic::mesh()
// keeps the inputs of its last build and returns the cached helper while they still match;
// otherwise the graphic fills the helper and its effects then alter it in place. The triangles
// added here all pass through AddTriangle, whose index check the stream reader relies on.
void VertexHelper::AddVert(Vector3 position, Color color, Vector2 uv0) {
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = uv0;
  vertices_.push_back(v);
}

void VertexHelper::AddTriangle(int a, int b, int c) {
  const int n = currentVertCount();
  if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return;
  indices_.insert(indices_.end(), {a, b, c});
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  // Indices are relative to the vertices already there: a second quad starts at 4 and gets (4, 5,
  // 6) and (6, 7, 4).
  const int start = currentVertCount();
  for (const UIVertex& v : quad) vertices_.push_back(v);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  // Seven vertices give triangles at 0 and 3; the seventh is left out.
  for (size_t i = 0; i + 2 < stream.size(); i += 3) {
    const int start = currentVertCount();
    vertices_.insert(vertices_.end(), stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(i) + 3);
    AddTriangle(start, start + 1, start + 2);
  }
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(indices_.size());
  // No range check is needed: AddTriangle admits only existing vertices, and Clear empties both
  // lists together.
  for (int i : indices_) stream.push_back(vertices_[static_cast<size_t>(i)]);
}

void VertexHelper::PopulateUIVertex(UIVertex& v, int i) const {
  if (i >= 0 && i < currentVertCount()) v = vertices_[static_cast<size_t>(i)];
}

void VertexHelper::SetUIVertex(const UIVertex& v, int i) {
  if (i >= 0 && i < currentVertCount()) vertices_[static_cast<size_t>(i)] = v;
}

namespace {
void dirtyGraphics(GameObject& g) {
  for (Graphic* graphic : g.GetComponents<Graphic>()) graphic->SetVerticesDirty();
}
}  // namespace

void BaseMeshEffect::OnEnable() { dirtyGraphics(gameObject()); }
void BaseMeshEffect::OnDisable() { dirtyGraphics(gameObject()); }

Graphic::~Graphic() = default;

const VertexHelper& Graphic::mesh() const {
  const RectTransform* rt = gameObject().rectTransform();
  const Rect r = rt ? rt->rect() : Rect();
  const size_t signature = meshSignature();
  // An effect's own settings are not among these inputs, so changing one needs SetVerticesDirty on
  // the graphic to show.
  if (mesh_ && !verticesDirty_ && r == builtRect_ && color == builtColor_ && signature == builtSignature_) return *mesh_;
  if (!mesh_) mesh_ = std::make_shared<VertexHelper>();
  builtRect_ = r;
  builtColor_ = color;
  builtSignature_ = signature;
  // Cleared before the build, so a mark made while building survives to the next call.
  verticesDirty_ = false;
  ++meshRebuilds_;
  mesh_->Clear();
  auto& self = const_cast<Graphic&>(*this);
  self.OnPopulateMesh(*mesh_);
  for (BaseMeshEffect* effect : gameObject().GetComponents<BaseMeshEffect>())
    if (effect->isActiveAndEnabled()) effect->ModifyMesh(*mesh_);
  return *mesh_;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  const RectTransform* rt = gameObject().rectTransform();
  const Rect r = rt ? rt->rect() : Rect();
  // The corners run bottom-left, top-left, top-right, bottom-right, so vertex 0 is the bottom-left
  // one, unlike in a quad from AddUIVertexQuad.
  vh.AddVert({r.x, r.y, 0}, color, {0, 0});
  vh.AddVert({r.x, r.y + r.height, 0}, color, {0, 1});
  vh.AddVert({r.x + r.width, r.y + r.height, 0}, color, {1, 1});
  vh.AddVert({r.x + r.width, r.y, 0}, color, {1, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

}  // namespace engine
