// The guide mask's hole, its frame mesh and its click-through test.
#include "ui/MaskImage.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/UIMesh.h"

namespace {

using engine::Vector2;
using engine::Vector3;

// The target's rectangle in the mask's local space (its four corners through
// the world and back), as min and max.
void relativeBounds(const engine::RectTransform& root, const engine::RectTransform& target, Vector3& min,
                    Vector3& max) {
  const engine::Rect r = target.rect();
  const Vector3 corners[4] = {{r.x, r.y, 0}, {r.x, r.y + r.height, 0}, {r.x + r.width, r.y + r.height, 0},
                              {r.x + r.width, r.y, 0}};
  for (int i = 0; i < 4; ++i) {
    const Vector3 p = root.InverseTransformPoint(target.TransformPoint(corners[i]));
    // The first corner seeds both bounds. Starting from zero instead would stretch the box to the
    // mask's origin. A rotated target yields the upright box around its corners.
    if (i == 0) min = max = p;
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  }
}

}  // namespace

// The frame image, the cached transform and the snapshot handle are left at their defaults.
// Copying the clone handle would give one snapshot two owners, and the first mask destroyed would
// take it from the other.
MaskImage::MaskImage(const MaskImage& other)
    : engine::Graphic(other),
      _target(other._target),
      offsetX(other.offsetX),
      offsetY(other.offsetY),
      _targetMin(other._targetMin),
      _targetMax(other._targetMax),
      _tarCenter(other._tarCenter),
      _tarSize(other._tarSize) {}

void MaskImage::Awake() {
  _cacheTrans = gameObject().rectTransform();
  // A frame image assigned beforehand wins; the child is looked up only when there is none.
  if (!_maskImg)
    if (engine::Transform* child = transform().Find("MaskImage")) _maskImg = child->gameObject().GetComponent<engine::Image>();
}

void MaskImage::OnDestroy() {
  // The snapshot sits under the target's parent, not under the mask, so it has to be destroyed
  // explicitly.
  if (engine::GameObject* snapshot = clone.get()) engine::Destroy(snapshot);
  clone = nullptr;
}

void MaskImage::SetTarget(engine::RectTransform* target, bool replaceTarget) {
  // Allows one measurement; Refresh clears the flag again.
  _canRefresh = true;
  if (replaceTarget) {
    if (engine::GameObject* old = clone.get()) engine::Destroy(old);
    clone = nullptr;
    _target = nullptr;
    if (target) {
      engine::GameObject* snapshot = engine::GameObject::Create(target->gameObject().name() + " (mask target)",
                                                                engine::TransformKind::Rect);
      snapshot->setLayer(target->gameObject().layer());
      // Parent first, then the placement: anchors and anchored position are relative to the
      // parent, so the copied values mean the same place only under the same one.
      if (engine::Transform* parent = target->parent()) snapshot->transform().SetParent(parent, false);
      engine::RectTransform* rect = snapshot->rectTransform();
      rect->setAnchorMin(target->anchorMin());
      rect->setAnchorMax(target->anchorMax());
      rect->setPivot(target->pivot());
      rect->setSizeDelta(target->sizeDelta());
      rect->setAnchoredPosition3D(target->anchoredPosition3D());
      clone = snapshot;
      _target = rect;
    }
  } else {
    _target = target;
  }
  const engine::RectTransform* shown = _target.get();
  _tarSize = shown ? Vector3{shown->sizeDelta().x, shown->sizeDelta().y, 0} : Vector3{};
  Refresh();
}

void MaskImage::Refresh() {
  if (!_canRefresh) return;
  _canRefresh = false;
  const engine::RectTransform* target = _target.get();
  // The cached transform is still null if Awake has not run, hence the fallback.
  const engine::RectTransform* own = _cacheTrans.get() ? _cacheTrans.get() : gameObject().rectTransform();
  if (!target || !own) {
    // Bounds of zero are the mark for "no hole" that OnPopulateMesh tests.
    StoreBounds({}, {});
    SetAllDirty();
    return;
  }
  Vector3 min, max;
  relativeBounds(*own, *target, min, max);
  StoreBounds(min, max);
  if (engine::Image* frame = _maskImg.get()) {
    if (engine::RectTransform* rect = frame->gameObject().rectTransform()) {
      rect->setAnchoredPosition3D(_tarCenter);
      // The offset applies on both sides. A 100 x 40 target with offsets of 10 gets a 120 x 60
      // frame.
      rect->setSizeDelta({_tarSize.x + 2 * offsetX, _tarSize.y + 2 * offsetY});
    }
  }
}

void MaskImage::StoreBounds(Vector3 min, Vector3 max) {
  // Unchanged bounds return early and so cause no mesh rebuild. The offsets are not compared, as
  // they are not part of the bounds.
  if (min == _targetMin && max == _targetMax) return;
  _targetMin = min;
  _targetMax = max;
  _tarCenter = (min + max) * 0.5f;
  _tarSize = max - min;
  SetVerticesDirty();
}

void MaskImage::OnPopulateMesh(engine::VertexHelper& vh) {
  // With no hole the base class draws the plain rectangle.
  if (_targetMin == Vector3{} && _targetMax == Vector3{}) {
    engine::Graphic::OnPopulateMesh(vh);
    return;
  }
  const engine::RectTransform* own = gameObject().rectTransform();
  const engine::Rect r = own ? own->rect() : engine::Rect();
  const Vector2 pivot = own ? own->pivot() : Vector2{0.5f, 0.5f};
  const float w = r.width, h = r.height, px = pivot.x, py = pivot.y;
  // The hole is the target's box grown by the offsets: bounds from (-50, -20) to (50, 20) with
  // offsets of 10 give a hole from (-60, -30) to (60, 30).
  const Vector2 min{_targetMin.x - offsetX, _targetMin.y - offsetY}, max{_targetMax.x + offsetX, _targetMax.y + offsetY};
  // Vertices 0 to 3 are the mask's corners, clockwise from the top left, and 4 to 7 are the hole's
  // corners in the same order. Positions are relative to the pivot: a width of 1334 with pivot 0.5
  // runs from -667 to 667.
  const Vector3 at[8] = {
      {-px * w, (1 - py) * h, 0}, {(1 - px) * w, (1 - py) * h, 0}, {(1 - px) * w, -py * h, 0}, {-px * w, -py * h, 0},
      {min.x, max.y, 0},          {max.x, max.y, 0},               {max.x, min.y, 0},          {min.x, min.y, 0}};
  for (const Vector3& p : at) {
    engine::UIVertex v = engine::UIVertex::simpleVert();
    v.position = p;
    v.color = color;
    vh.AddVert(v);
  }
  // Two triangles per side, in the order top, right, bottom, left. None covers the area between
  // vertices 4 to 7, which leaves the hole. The indices depend on the vertex order above.
  static const int kTriangles[8][3] = {{4, 0, 1}, {4, 1, 5}, {5, 1, 2}, {5, 2, 6},
                                       {6, 2, 3}, {6, 3, 7}, {7, 3, 0}, {7, 0, 4}};
  for (const auto& t : kTriangles) vh.AddTriangle(t[0], t[1], t[2]);
}

bool MaskImage::IsRaycastLocationValid(Vector2 screenPoint, const engine::Camera* eventCamera) const {
  const engine::RectTransform* target = _target.get();
  if (!target) return true;
  // True means the mask takes the pointer. The test uses the target's rectangle without the
  // offsets, so the visible margin around the target still blocks.
  return !engine::RectTransformUtility::RectangleContainsScreenPoint(*target, screenPoint, eventCamera);
}

void SetMaskFilterForObj(engine::GameObject* object, engine::RectTransform* target, float offsetX, float offsetY,
                         int type, bool replaceTarget) {
  if (!object || !target) return;
  MaskImage* mask = object->GetComponent<MaskImage>();
  if (!mask) mask = object->AddComponent<MaskImage>();
  if (!mask) return;
  // The offsets must be set before SetTarget, because its Refresh sizes the frame image from them.
  mask->offsetX = offsetX;
  mask->offsetY = offsetY;
  mask->SetTarget(target, replaceTarget);
  const engine::Color shade{0, 0, 0, type == 1 ? 0.75f : 0.0f};
  mask->color = shade;
  if (engine::Image* frame = mask->_maskImg.get()) frame->color = shade;
}
