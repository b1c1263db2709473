// The transform of user-interface objects: a rectangle placed by anchors in
// the parent's rectangle. The stored truth is anchors, pivot, sizeDelta and
// anchoredPosition; the local position follows from them and the parent's
// rect, so resizing a parent moves and stretches its children. A rect
// transform without a rect parent takes its size from sizeDelta alone.
#pragma once

#include "engine/Math.h"
#include "engine/Transform.h"

namespace engine {

enum class RectAxis { Horizontal = 0, Vertical = 1 };
enum class RectEdge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

class RectTransform final : public Transform {
 public:
  Vector2 anchorMin() const { return anchorMin_; }
  void setAnchorMin(Vector2 v) {
    anchorMin_ = v;
    UIGeneration::bump();
  }
  Vector2 anchorMax() const { return anchorMax_; }
  void setAnchorMax(Vector2 v) {
    anchorMax_ = v;
    UIGeneration::bump();
  }
  Vector2 pivot() const { return pivot_; }
  void setPivot(Vector2 v) {
    pivot_ = v;
    UIGeneration::bump();
  }
  Vector2 sizeDelta() const { return sizeDelta_; }
  void setSizeDelta(Vector2 v) {
    sizeDelta_ = v;
    UIGeneration::bump();
  }
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  void setAnchoredPosition(Vector2 v) {
    anchoredPosition_ = v;
    UIGeneration::bump();
  }
  Vector3 anchoredPosition3D() const { return {anchoredPosition_.x, anchoredPosition_.y, localPosition_.z}; }
  void setAnchoredPosition3D(Vector3 v);

  // Lower-left and upper-right corners relative to the anchor corners.
  Vector2 offsetMin() const;
  void setOffsetMin(Vector2 v);
  Vector2 offsetMax() const;
  void setOffsetMax(Vector2 v);

  // In this transform's own local space (x, y of the lower-left corner).
  Rect rect() const;
  // rect() and localPosition() inside a parent of that rect (an empty rect
  // at the origin for a parent that has none), for a walk down the tree
  // that carries each rect to the children.
  Rect rectWithin(const Rect& parentRect) const;
  Vector3 localPositionWithin(const Rect& parentRect) const;
  // Sets sizeDelta so the rect has `size` along the axis with the current anchors.
  void SetSizeWithCurrentAnchors(RectAxis axis, float size);
  // Anchors the rect to one edge of the parent, `inset` in from it, `size` across it.
  void SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size);

  Vector3 localPosition() const override;
  void setLocalPosition(Vector3 position) override;
  void copyPlacementFrom(const Transform& other) override;

 private:
  friend class GameObject;
  RectTransform() = default;

  // The parent's rect, or an empty rect at the origin when there is no rect parent.
  Rect parentRect() const;
  // Where anchoredPosition is measured from, in the parent's space.
  Vector2 anchorReference() const { return anchorReferenceWithin(parentRect()); }
  Vector2 anchorReferenceWithin(const Rect& parentRect) const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100};
  Vector2 anchoredPosition_;
};

}  // namespace engine
