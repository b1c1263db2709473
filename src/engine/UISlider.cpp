// Slider value and visuals.
#include "engine/UISlider.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"

namespace engine {

// Keeps a slider's value in its range and shows it through the anchors of the fill and handle.
// Value changes pass through setValue, which clamps, stores, updates the visuals and then calls
// listeners, so a listener sees the finished state.
float Slider::clamped(float value) const {
  // A NaN would pass through the clamp and never compare equal to value_.
  if (std::isnan(value)) value = min_;
  // The minimum may lie above the maximum; std::clamp needs its bounds in order.
  float lo = std::min(min_, max_), hi = std::max(min_, max_);
  value = std::clamp(value, lo, hi);
  return wholeNumbers ? std::round(value) : value;
}

void Slider::setMinValue(float value) {
  if (std::isnan(value)) return;
  min_ = value;
  setValue(value_);
  updateVisuals();
}

void Slider::setMaxValue(float value) {
  if (std::isnan(value)) return;
  max_ = value;
  setValue(value_);
  // setValue returns early when the value is unchanged, yet its fraction may differ: 5 is 0.5 of
  // 0..10 but 0.25 of 0..20.
  updateVisuals();
}

void Slider::setValue(float value) {
  float next = clamped(value);
  // Also ends the recursion when a listener sets the same value again.
  if (next == value_) return;
  value_ = next;
  updateVisuals();
  onValueChanged.Invoke(value_);
}

float Slider::normalizedValue() const {
  if (max_ == min_) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}

void Slider::setNormalizedValue(float normalized) { setValue(min_ + (max_ - min_) * normalized); }

RectTransform* Slider::find(const std::string& path) const {
  if (path.empty()) return nullptr;
  Transform* t = transform().Find(path);
  return t ? t->gameObject().rectTransform() : nullptr;
}

RectTransform* Slider::fillRectTransform() const { return find(fillRect); }
RectTransform* Slider::handleRectTransform() const { return find(handleRect); }

void Slider::updateVisuals() {
  const float n = normalizedValue();
  const bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
  const bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  const int axis = vertical ? 1 : 0;
  auto set = [axis](Vector2 v, float value) {
    (axis == 0 ? v.x : v.y) = value;
    return v;
  };
  if (RectTransform* fill = fillRectTransform()) {
    // At 0.25 the fill spans 0 to 0.25, or 0.75 to 1 when reversed, with the handle at 0.25 or
    // 0.75. Anchors on the other axis are kept.
    Vector2 lo = set(fill->anchorMin(), reversed ? 1 - n : 0);
    Vector2 hi = set(fill->anchorMax(), reversed ? 1 : n);
    fill->setAnchorMin(lo);
    fill->setAnchorMax(hi);
  }
  if (RectTransform* handle = handleRectTransform()) {
    float at = reversed ? 1 - n : n;
    handle->setAnchorMin(set(handle->anchorMin(), at));
    handle->setAnchorMax(set(handle->anchorMax(), at));
  }
}

}  // namespace engine
