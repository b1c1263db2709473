// UIHelper: one-call user-interface steps for scripts: sizing a container
// to its layout group's preferred size, filling sliders and dropdowns,
// placing and anchoring rect transforms, showing or hiding all children.
// Stateless; every operation does nothing for a missing object, component
// or rect transform.
#pragma once

#include <string>

#include "engine/Math.h"

namespace engine {
class GameObject;
class RectTransform;
class Slider;
class Transform;
}  // namespace engine

class UIHelper {
 public:
  using GameObject = engine::GameObject;
  using Transform = engine::Transform;

  static void FindAndSetGridLayoutGroupPadding(GameObject* obj, int left, int right, int top, int bottom);
  static void FindAndSetGridLayoutGroupCell(GameObject* obj, engine::Vector2 cellSize);
  // Each rebuilds the object's layout at once, then sets the size along one
  // axis (current anchors) to the group's preferred size (+ offset).
  static void SetGridLayoutGroupAutoHeight(GameObject* obj);
  static void SetGridLayoutGroupAutoWidth(GameObject* obj, float offset = 0);
  static void SetVerticalLayoutGroupAutoHeight(GameObject* obj, float offset = 0);
  static void SetHorizontalLayoutGroupAutoWidth(GameObject* obj, float offset = 0);

  // The slider of the object set as SetSliderValue; a child "SliderValue"
  // shows (cur - min) + " / " + (max - min).
  static void FindAndSetSliderValue(GameObject* obj, float cur, float min, float max);
  // The range first, then the value, so the value is not clamped to the old range.
  static void SetSliderValue(engine::Slider* slider, float cur, float min, float max);
  static float GetSliderCurValue(const engine::Slider* slider);
  static float GetSliderMinValue(const engine::Slider* slider);
  static float GetSliderMaxValue(const engine::Slider* slider);

  // One option per "|"-separated part, in order; the caption shows the first part.
  static void FindAndSetDropdownData(GameObject* obj, const std::string& list);

  static void ResetObjectZero(GameObject* obj);
  static void SetObjLocalScale(GameObject* obj, float x, float y, float z);
  static void SetObjAnchoredPosition3D(GameObject* obj, float x, float y, float z);
  static void SetObjAnchoredRotation3D(GameObject* obj, float x, float y, float z);
  static void SetObjAnchoredPositionX(GameObject* obj, float value);
  static void SetObjAnchoredPositionY(GameObject* obj, float value);
  static void SetObjAnchoredPositionZ(GameObject* obj, float value);

  static void RebuildRecttransformImmediate(Transform* transform);
  static void RebuildRecttransform(Transform* transform);

  static void SetAnchorCovered(Transform* rect);
  static void SetAnchorTopLeft(Transform* rect);
  static void SetAnchorTopRight(Transform* rect);
  static void SetAnchorBottomLeft(Transform* rect);
  static void SetAnchorBottomRight(Transform* rect);
  static void SetAnchorTopCenter(Transform* rect);
  static void SetAnchorBottomCenter(Transform* rect);
  static void SetAnchorLeftCenter(Transform* rect);
  static void SetAnchorRightCenter(Transform* rect);
  static void SetAnchorMidCenter(Transform* rect);
  static void SetPivot(Transform* rect, engine::Vector2 pivot);

  static void HideChild(Transform* transform);
  static void ShowChild(Transform* transform);
  static void SetObjLastSibling(GameObject* obj);

  // A float as the default decimal formatting writes it: seven significant
  // digits without trailing zeros ("20", "2.5", "0.3333333", "1E+08").
  static std::string FloatText(float value);
};
