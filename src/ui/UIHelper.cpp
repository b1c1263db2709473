// UIHelper: compositions of the engine's layout, slider, dropdown and transform operations.
#include "ui/UIHelper.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Layout.h"
#include "engine/RectTransform.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"

using engine::GameObject;
using engine::RectAxis;
using engine::RectTransform;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

namespace {

// Bundles common UI edits into single calls that do nothing when the object or component they need
// is missing; the slider getters return 0 then. The helpers up here resolve the RectTransform or
// layout group and hold the work that several methods share, such as sizing an object from its
// group or moving both anchors. Changes to a grid's settings only mark the layout for a later
// rebuild, while the auto-size methods force one at once because they read its result in the same
// call.
RectTransform* rectOf(GameObject* obj) { return obj ? obj->rectTransform() : nullptr; }
// A null pointer or a Transform that is no RectTransform gives null, which the callers take as
// nothing to do.
RectTransform* rectOf(Transform* t) { return dynamic_cast<RectTransform*>(t); }

template <class Group>
Group* groupOf(GameObject* obj) {
  return obj ? obj->GetComponent<Group>() : nullptr;
}

// Rebuilds the object's layout, then sizes it along `axis` from its group.
template <class Group>
void autoSize(GameObject* obj, RectAxis axis, float offset) {
  Group* group = groupOf<Group>(obj);
  RectTransform* rect = rectOf(obj);
  if (!group || !rect) return;
  // The rebuild must come before the preferred size is read, or the size could still reflect
  // children and settings from before the latest change.
  engine::LayoutRebuilder::ForceRebuildLayoutImmediate(rect);
  const float preferred = axis == RectAxis::Horizontal ? group->preferredWidth() : group->preferredHeight();
  // The offset is added to the group's own size: a preferred height of 300 with an offset of 20
  // gives 320, and a negative offset shrinks the object.
  rect->SetSizeWithCurrentAnchors(axis, preferred + offset);
}

// With both anchors on one point the rect keeps its own size when the parent is resized, instead
// of stretching. The pivot is left as it was.
void anchorBoth(Transform* t, Vector2 at) {
  if (RectTransform* r = rectOf(t)) {
    r->setAnchorMin(at);
    r->setAnchorMax(at);
  }
}

// One coordinate of the anchored position, the others kept.
void setAnchoredAxis(GameObject* obj, float Vector3::*axis, float value) {
  if (RectTransform* r = rectOf(obj)) {
    Vector3 p = r->anchoredPosition3D();
    // The member pointer picks the coordinate, so one helper serves the X, Y and Z setters.
    p.*axis = value;
    r->setAnchoredPosition3D(p);
  }
}

// Empty parts are kept: "a||b" gives "a", "" and "b", and an empty list gives one empty part. The
// result therefore holds at least one element, which FindAndSetDropdownData relies on.
std::vector<std::string> splitBars(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = list.find('|', start);
    parts.push_back(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

void setActiveChildren(Transform* t, bool active) {
  if (!t) return;
  // The children as they were: a listener of the change may reorder them.
  const std::vector<Transform*> children = t->children();
  // The test uses the child's own flag, not whether it is visible, so it also works under an
  // inactive parent. Children already in the wanted state are skipped.
  for (Transform* child : children)
    if (child->gameObject().activeSelf() != active) child->gameObject().SetActive(active);
}

}  // namespace

void UIHelper::FindAndSetGridLayoutGroupPadding(GameObject* obj, int left, int right, int top, int bottom) {
  if (auto* grid = groupOf<engine::GridLayoutGroup>(obj)) {
    grid->padding = {left, right, top, bottom};
    // The new padding takes effect with the next layout pass, so several changes in a row can
    // share one rebuild.
    engine::LayoutRebuilder::MarkLayoutForRebuild(rectOf(obj));
  }
}

void UIHelper::FindAndSetGridLayoutGroupCell(GameObject* obj, Vector2 cellSize) {
  if (auto* grid = groupOf<engine::GridLayoutGroup>(obj)) {
    grid->cellSize = cellSize;
    engine::LayoutRebuilder::MarkLayoutForRebuild(rectOf(obj));
  }
}

void UIHelper::SetGridLayoutGroupAutoHeight(GameObject* obj) {
  autoSize<engine::GridLayoutGroup>(obj, RectAxis::Vertical, 0);
}
void UIHelper::SetGridLayoutGroupAutoWidth(GameObject* obj, float offset) {
  autoSize<engine::GridLayoutGroup>(obj, RectAxis::Horizontal, offset);
}
void UIHelper::SetVerticalLayoutGroupAutoHeight(GameObject* obj, float offset) {
  autoSize<engine::VerticalLayoutGroup>(obj, RectAxis::Vertical, offset);
}
void UIHelper::SetHorizontalLayoutGroupAutoWidth(GameObject* obj, float offset) {
  autoSize<engine::HorizontalLayoutGroup>(obj, RectAxis::Horizontal, offset);
}

std::string UIHelper::FloatText(float value) {
  // Seven significant digits, trailing zeros dropped, exponent form from
  // 1E+07 up and below 1E-04: the general format of single floats.
  if (std::isnan(value)) return "NaN";
  // The infinities are spelled out here because printf would write "INF" and "-INF".
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it is shown as "0" and not as "-0".
  if (value == 0) return "0";
  char buf[32];
  // 1234.5 gives "1234.5" and 12345678 gives "1.234568E+07". The longest results, such as
  // "-1.234567E-38", fit the buffer easily.
  const int n = std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void UIHelper::FindAndSetSliderValue(GameObject* obj, float cur, float min, float max) {
  if (!obj) return;
  SetSliderValue(obj->GetComponent<engine::Slider>(), cur, min, max);
  // The label counts from the minimum: cur 150, min 100 and max 300 show "50 / 200". It is filled
  // in even when the object has no slider.
  if (Transform* child = obj->transform().Find("SliderValue"))
    if (auto* label = child->gameObject().GetComponent<engine::Text>())
      label->text = FloatText(cur - min) + " / " + FloatText(max - min);
}

void UIHelper::SetSliderValue(engine::Slider* slider, float cur, float min, float max) {
  if (!slider) return;
  // The value last: set first, it would be clamped to the range the slider
  // had before (a fresh 0..1 slider would end at the new minimum).
  slider->setMinValue(min);
  slider->setMaxValue(max);
  slider->setValue(cur);
}

float UIHelper::GetSliderCurValue(const engine::Slider* slider) { return slider ? slider->value() : 0; }
float UIHelper::GetSliderMinValue(const engine::Slider* slider) { return slider ? slider->minValue() : 0; }
float UIHelper::GetSliderMaxValue(const engine::Slider* slider) { return slider ? slider->maxValue() : 0; }

void UIHelper::FindAndSetDropdownData(GameObject* obj, const std::string& list) {
  auto* dropdown = obj ? obj->GetComponent<engine::Dropdown>() : nullptr;
  if (!dropdown) return;
  const std::vector<std::string> parts = splitBars(list);
  // AddOptions appends, so the old entries have to go first.
  dropdown->ClearOptions();
  dropdown->AddOptions(parts);
  // The caption is written directly to show the first entry: "Low|High" leaves "Low" on it.
  if (engine::Text* caption = dropdown->captionLabel()) caption->text = parts.front();
}

// The neutral scale is one, as a scale of zero would make the object vanish. The position is reset
// only for a RectTransform; scale and rotation are reset for any object.
void UIHelper::ResetObjectZero(GameObject* obj) {
  if (!obj) return;
  obj->transform().setLocalScale(Vector3::one());
  obj->transform().setLocalEulerAngles(Vector3::zero());
  if (RectTransform* r = rectOf(obj)) r->setAnchoredPosition3D(Vector3::zero());
}

void UIHelper::SetObjLocalScale(GameObject* obj, float x, float y, float z) {
  if (obj) obj->transform().setLocalScale({x, y, z});
}

void UIHelper::SetObjAnchoredPosition3D(GameObject* obj, float x, float y, float z) {
  if (RectTransform* r = rectOf(obj)) r->setAnchoredPosition3D({x, y, z});
}

// This sets the rotation in degrees relative to the parent and, unlike SetObjLocalScale, needs a
// RectTransform.
void UIHelper::SetObjAnchoredRotation3D(GameObject* obj, float x, float y, float z) {
  if (RectTransform* r = rectOf(obj)) r->setLocalEulerAngles({x, y, z});
}

void UIHelper::SetObjAnchoredPositionX(GameObject* obj, float value) { setAnchoredAxis(obj, &Vector3::x, value); }
void UIHelper::SetObjAnchoredPositionY(GameObject* obj, float value) { setAnchoredAxis(obj, &Vector3::y, value); }
void UIHelper::SetObjAnchoredPositionZ(GameObject* obj, float value) { setAnchoredAxis(obj, &Vector3::z, value); }

// Use this when sizes are read straight afterwards; RebuildRecttransform leaves the work to a
// later pass.
void UIHelper::RebuildRecttransformImmediate(Transform* transform) {
  if (RectTransform* r = rectOf(transform)) engine::LayoutRebuilder::ForceRebuildLayoutImmediate(r);
}

void UIHelper::RebuildRecttransform(Transform* transform) {
  if (RectTransform* r = rectOf(transform)) engine::LayoutRebuilder::MarkLayoutForRebuild(r);
}

void UIHelper::SetAnchorCovered(Transform* rect) {
  if (RectTransform* r = rectOf(rect)) {
    r->setAnchorMin({0, 0});
    r->setAnchorMax({1, 1});
    // Offsets are measured from the anchors, which now sit on the parent's corners. At zero the
    // rect covers the parent exactly and follows its size.
    r->setOffsetMin({0, 0});
    r->setOffsetMax({0, 0});
  }
}

// Anchors are fractions of the parent with y growing upwards, so {0, 1} is the top left corner and
// {0.5, 0.5} the middle.
void UIHelper::SetAnchorTopLeft(Transform* rect) { anchorBoth(rect, {0, 1}); }
void UIHelper::SetAnchorTopRight(Transform* rect) { anchorBoth(rect, {1, 1}); }
void UIHelper::SetAnchorBottomLeft(Transform* rect) { anchorBoth(rect, {0, 0}); }
void UIHelper::SetAnchorBottomRight(Transform* rect) { anchorBoth(rect, {1, 0}); }
void UIHelper::SetAnchorTopCenter(Transform* rect) { anchorBoth(rect, {0.5f, 1}); }
void UIHelper::SetAnchorBottomCenter(Transform* rect) { anchorBoth(rect, {0.5f, 0}); }
void UIHelper::SetAnchorLeftCenter(Transform* rect) { anchorBoth(rect, {0, 0.5f}); }
void UIHelper::SetAnchorRightCenter(Transform* rect) { anchorBoth(rect, {1, 0.5f}); }
void UIHelper::SetAnchorMidCenter(Transform* rect) { anchorBoth(rect, {0.5f, 0.5f}); }

void UIHelper::SetPivot(Transform* rect, Vector2 pivot) {
  if (RectTransform* r = rectOf(rect)) r->setPivot(pivot);
}

// Only direct children are switched; the object itself and the flags of deeper descendants stay as
// they are.
void UIHelper::HideChild(Transform* transform) { setActiveChildren(transform, false); }
void UIHelper::ShowChild(Transform* transform) { setActiveChildren(transform, true); }

// Later siblings are drawn over earlier ones in the UI, so this brings the object to the front
// within its parent.
void UIHelper::SetObjLastSibling(GameObject* obj) {
  if (obj) obj->transform().SetAsLastSibling();
}
