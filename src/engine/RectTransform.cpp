// RectTransform: anchor arithmetic against the parent's rect.
#include "engine/RectTransform.h"

namespace engine {

// Works out a rectangle's size and position from its stored anchors, pivot, size delta and
// anchored position. Nothing derived is cached: rect() and localPosition() ask the parent for its
// rect on each call, which climbs the chain of rect parents, while the Within variants take that
// rect from the caller. The setters run the same arithmetic backwards into the stored fields, then
// bump UIGeneration.
Rect RectTransform::parentRect() const {
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
  return {};
}

// The pivot picks a point between the two anchors. With a parent spanning x -100 to 100 and
// anchors 0.25 and 0.75, lo is -50 and hi 50, so pivot 0.5 gives 0.
Vector2 RectTransform::anchorReferenceWithin(const Rect& p) const {
  Vector2 lo = p.min() + Vector2::Scale(anchorMin_, p.size());
  Vector2 hi = p.min() + Vector2::Scale(anchorMax_, p.size());
  return lo + Vector2::Scale(hi - lo, pivot_);
}

Rect RectTransform::rect() const { return rectWithin(parentRect()); }

// The origin is the pivot. Parent width 400, anchors 0 to 1 and sizeDelta -20 give width 380, and
// pivot 0.5 puts x at -190.
Rect RectTransform::rectWithin(const Rect& parentRect) const {
  Vector2 size = Vector2::Scale(parentRect.size(), anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector3 RectTransform::localPosition() const { return localPositionWithin(parentRect()); }

Vector3 RectTransform::localPositionWithin(const Rect& parentRect) const {
  Vector2 xy = anchorReferenceWithin(parentRect) + anchoredPosition_;
  return {xy.x, xy.y, localPosition_.z};
}

void RectTransform::setLocalPosition(Vector3 position) {
  anchoredPosition_ = position.xy() - anchorReference();
  localPosition_.z = position.z;
  UIGeneration::bump();
}

void RectTransform::setAnchoredPosition3D(Vector3 v) {
  anchoredPosition_ = v.xy();
  localPosition_.z = v.z;
  UIGeneration::bump();
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition_ - Vector2::Scale(sizeDelta_, pivot_); }

void RectTransform::setOffsetMin(Vector2 v) {
  // Measured before either field changes, since offsetMin() reads both. The upper-right corner
  // stays put: size 100, pivot 0.5, position 0, offset moved from -50 to -30 gives size 80 and
  // position 10.
  Vector2 shift = v - offsetMin();
  sizeDelta_ -= shift;
  anchoredPosition_ += Vector2::Scale(shift, Vector2::one() - pivot_);
  UIGeneration::bump();
}

Vector2 RectTransform::offsetMax() const {
  return anchoredPosition_ + Vector2::Scale(sizeDelta_, Vector2::one() - pivot_);
}

void RectTransform::setOffsetMax(Vector2 v) {
  Vector2 shift = v - offsetMax();
  sizeDelta_ += shift;
  anchoredPosition_ += Vector2::Scale(shift, pivot_);
  UIGeneration::bump();
}

void RectTransform::SetSizeWithCurrentAnchors(RectAxis axis, float size) {
  Vector2 parentSize = parentRect().size();
  // Parent width 400, anchors 0 to 0.5 and size 300 store 100, as the anchors already supply 200.
  if (axis == RectAxis::Horizontal) sizeDelta_.x = size - parentSize.x * (anchorMax_.x - anchorMin_.x);
  else sizeDelta_.y = size - parentSize.y * (anchorMax_.y - anchorMin_.y);
  UIGeneration::bump();
}

void RectTransform::SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size) {
  const bool vertical = edge == RectEdge::Top || edge == RectEdge::Bottom;
  const bool fromEnd = edge == RectEdge::Top || edge == RectEdge::Right;
  const float anchor = fromEnd ? 1.0f : 0.0f;
  float& anchorMin = vertical ? anchorMin_.y : anchorMin_.x;
  float& anchorMax = vertical ? anchorMax_.y : anchorMax_.x;
  float& sizeDelta = vertical ? sizeDelta_.y : sizeDelta_.x;
  float& position = vertical ? anchoredPosition_.y : anchoredPosition_.x;
  const float pivot = vertical ? pivot_.y : pivot_.x;
  anchorMin = anchor;
  anchorMax = anchor;
  sizeDelta = size;
  // Right edge, inset 10, size 100, pivot 0.5: position -60, so the right side lies at -10.
  position = fromEnd ? -inset - size * (1 - pivot) : inset + size * pivot;
  UIGeneration::bump();
}

void RectTransform::copyPlacementFrom(const Transform& other) {
  Transform::copyPlacementFrom(other);
  if (auto* r = dynamic_cast<const RectTransform*>(&other)) {
    anchorMin_ = r->anchorMin_;
    anchorMax_ = r->anchorMax_;
    pivot_ = r->pivot_;
    sizeDelta_ = r->sizeDelta_;
    anchoredPosition_ = r->anchoredPosition_;
    UIGeneration::bump();
  } else {
    setLocalPosition(other.localPosition());
  }
}

}  // namespace engine
