// Automatic layout of user-interface rectangles: layout elements report
// minimum, preferred and flexible sizes; layout groups place and size their
// direct children from them; a content size fitter sizes its own rect.
//
//   Text, Image                    report sizes of their own (priority 0)
//   LayoutElement                  overrides them (priority 1; -1 leaves a size unset)
//   HorizontalLayoutGroup,         children in a row / column, with padding,
//   VerticalLayoutGroup            spacing, alignment, control and expansion
//   GridLayoutGroup                children in cells of one size
//   ContentSizeFitter              its rect takes the min or preferred size
//
// A rebuild runs two axes in turn, horizontal first: the sizes are gathered
// children first (a group's sizes follow from its children's), then the
// controllers place top-down (fitters before groups on one object). So a
// vertical group's height may follow from texts whose height depends on the
// width the group gave them.
//
// LayoutRebuilder::ForceRebuildLayoutImmediate rebuilds at once;
// MarkLayoutForRebuild queues the outermost layout group around the rect for
// the frame's layout pass, which runs after LateUpdate and before the GUI
// pass (so before anything is drawn). Controllers mark themselves when they
// are enabled or disabled, and the pass also picks up every controller whose
// rect size or set of laid-out children changed since its last rebuild.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/UIComponents.h"

namespace engine {

class RectTransform;

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
  bool operator==(const RectOffset&) const = default;
};

// Overrides the sizes that the object's other components report.
class LayoutElement : public Component {
 public:
  bool ignoreLayout = false;  // groups leave the object out (neither placed nor counted)
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  int layoutPriority = 1;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// What places rects: layout groups and the content size fitter.
class LayoutController : public Component {
 public:
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
  // Sizes a fitter sets on its own rect come before a group places children.
  virtual bool isSelfController() const { return false; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class LayoutRebuilder;
  // What the last rebuild saw: the rect's size and the laid-out children.
  Vector2 seenSize_{-1, -1};
  size_t seenTexts_ = 0;
  std::vector<ObjectId> seenChildren_;
};

class LayoutGroup : public LayoutController {
 public:
  RectOffset padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // Gathers this group's own sizes along one axis from its children's.
  virtual void CalculateLayoutInputHorizontal() = 0;
  virtual void CalculateLayoutInputVertical() = 0;

  float minSize(int axis) const { return totalMin_[axis]; }
  float preferredSize(int axis) const { return totalPreferred_[axis]; }
  float flexibleSize(int axis) const { return totalFlexible_[axis]; }
  float minWidth() const { return totalMin_[0]; }
  float preferredWidth() const { return totalPreferred_[0]; }
  float flexibleWidth() const { return totalFlexible_[0]; }
  float minHeight() const { return totalMin_[1]; }
  float preferredHeight() const { return totalPreferred_[1]; }
  float flexibleHeight() const { return totalFlexible_[1]; }

  // The active direct children with a rect that do not ignore layout, in order.
  std::vector<RectTransform*> rectChildren() const;

 protected:
  RectTransform* rect() const;
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  float alignmentOnAxis(int axis) const;
  // Where content of `requiredSpaceWithoutPadding` starts along the axis, aligned.
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  // Anchors the child to the left (axis 0) or top (axis 1) edge, `pos` in;
  // a negative size keeps the child's own size.
  static void SetChildAlongAxis(RectTransform* child, int axis, float pos, float size = -1);

  float totalMin_[2] = {0, 0}, totalPreferred_[2] = {0, 0}, totalFlexible_[2] = {0, 0};
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childForceExpandWidth = true, childForceExpandHeight = true;
  bool childControlWidth = true, childControlHeight = true;

 protected:
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

 private:
  void childSizes(RectTransform* child, int axis, bool control, bool forceExpand, float& min, float& preferred,
                  float& flexible) const;
};

class HorizontalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override { CalcAlongAxis(0, false); }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, false); }
};

class VerticalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override { CalcAlongAxis(0, true); }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, true); }
};

class GridLayoutGroup final : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Vector2 cellSize{100, 100};
  Vector2 spacing;
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;  // at least 1 where it is used

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
  void SetLayoutVertical() override { SetCellsAlongAxis(1); }

 private:
  void SetCellsAlongAxis(int axis);
  int count() const;
};

class ContentSizeFitter final : public LayoutController {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void SetLayoutHorizontal() override { fit(0); }
  void SetLayoutVertical() override { fit(1); }
  bool isSelfController() const override { return true; }

 private:
  void fit(int axis);
};

// The sizes a rect's layout elements report together: for each size the
// value of the highest priority among the enabled elements that set it
// (the largest value among equals); 0 for min and preferred and 0 for
// flexible when none does. The preferred size is never below the minimum.
class LayoutUtility {
 public:
  static float GetMinSize(const RectTransform* rect, int axis);
  static float GetPreferredSize(const RectTransform* rect, int axis);
  static float GetFlexibleSize(const RectTransform* rect, int axis);
  static float GetMinWidth(const RectTransform* r) { return GetMinSize(r, 0); }
  static float GetPreferredWidth(const RectTransform* r) { return GetPreferredSize(r, 0); }
  static float GetFlexibleWidth(const RectTransform* r) { return GetFlexibleSize(r, 0); }
  static float GetMinHeight(const RectTransform* r) { return GetMinSize(r, 1); }
  static float GetPreferredHeight(const RectTransform* r) { return GetPreferredSize(r, 1); }
  static float GetFlexibleHeight(const RectTransform* r) { return GetFlexibleSize(r, 1); }

  // A text's preferred height: its lines (wrapped at the rect's width when
  // it wraps) times the line height, fontSize x lineSpacing.
  static float TextPreferredHeight(const Text& text);
  // An image's preferred size: its picture's pixel size (0 without one).
  static Vector2 ImagePreferredSize(const Image& image);
};

class LayoutRebuilder {
 public:
  // Gathers sizes and places everything in and below `rect` now.
  static void ForceRebuildLayoutImmediate(RectTransform* rect);
  // Queues the outermost layout group around `rect` (or the rect itself)
  // for the frame's layout pass; a rect queued twice is rebuilt once.
  static void MarkLayoutForRebuild(RectTransform* rect);
  // The frame's layout pass (the frame loop calls it): the queued rects,
  // then the controllers whose rect or children changed.
  static void RunLayoutPass();
  static bool isQueued(const RectTransform* rect);
};

// The settings by name that scene files and scripts alike see, in one list
// for both: `f` is a field builder (`.field(name, member)`).
template <class Fields>
Fields& layoutElementFields(Fields& f) {
  return f.field("ignoreLayout", &LayoutElement::ignoreLayout)
      .field("minWidth", &LayoutElement::minWidth)
      .field("minHeight", &LayoutElement::minHeight)
      .field("preferredWidth", &LayoutElement::preferredWidth)
      .field("preferredHeight", &LayoutElement::preferredHeight)
      .field("flexibleWidth", &LayoutElement::flexibleWidth)
      .field("flexibleHeight", &LayoutElement::flexibleHeight)
      .field("layoutPriority", &LayoutElement::layoutPriority);
}
template <class Fields>
Fields& linearGroupFields(Fields& f) {
  using HV = HorizontalOrVerticalLayoutGroup;
  return f.field("spacing", &HV::spacing)
      .field("childControlWidth", &HV::childControlWidth)
      .field("childControlHeight", &HV::childControlHeight)
      .field("childForceExpandWidth", &HV::childForceExpandWidth)
      .field("childForceExpandHeight", &HV::childForceExpandHeight);
}

// Registers the layout components for scene and template files.
class ComponentRegistry;
void registerLayoutComponents(ComponentRegistry& registry);

}  // namespace engine
