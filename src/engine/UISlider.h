// The slider control: a value in [minValue, maxValue] shown by stretching its
// fill rectangle and placing its handle. The fill and handle are children
// named by path below the slider's object ("Fill Area/Fill"), looked up when
// the value changes, so they may be added after the slider.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/UIEvent.h"

namespace engine {

class RectTransform;

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Component {
 public:
  std::string fillRect;    // path of the fill below this object; "" for none
  std::string handleRect;  // path of the handle; "" for none
  SliderDirection direction = SliderDirection::LeftToRight;
  bool wholeNumbers = false;
  bool interactable = true;

  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  // Both keep the value inside the new range.
  void setMinValue(float value);
  void setMaxValue(float value);

  float value() const { return value_; }
  // Clamped to the range (and rounded with wholeNumbers); listeners hear a change.
  void setValue(float value);
  // 0..1 across the range; 0 for an empty range.
  float normalizedValue() const;
  void setNormalizedValue(float normalized);

  UIEvent<float> onValueChanged;

  RectTransform* fillRectTransform() const;
  RectTransform* handleRectTransform() const;

 protected:
  void OnEnable() override { updateVisuals(); }

 private:
  float clamped(float value) const;
  void updateVisuals();
  RectTransform* find(const std::string& path) const;

  float min_ = 0;
  float max_ = 1;
  float value_ = 0;
};

}  // namespace engine
