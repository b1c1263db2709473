// Toggle, ScrollRect, Dropdown and InputField.
#include "engine/UIControls.h"

#include <algorithm>
#include <cmath>

#include "engine/CanvasGroup.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Text.h"
#include "engine/UIComponents.h"
#include "engine/World.h"

namespace engine {

namespace {

// Bytes of the character at `i`: one well-formed sequence, or one ill-formed
// subpart, which shows as one U+FFFD.
size_t characterAt(std::string_view text, size_t i) { return DecodeUtf8(text.substr(i)).length; }

// The views point into the storage behind `text`, so they hold only while that storage is neither
// changed nor freed.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = characterAt(text, i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// NaN needs its own case because clamp would pass it through, and a stored NaN never equals
// itself, so the repeat check in setNormalizedPosition would stop working.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// ---- Toggle ----

void Toggle::setIsOn(bool on) {
  if (on == isOn_) return;
  // Stored before the call, so a listener reads the new state, and one that sets the same state
  // again returns at the check above.
  isOn_ = on;
  onValueChanged.Invoke(isOn_);
}

bool Toggle::Click() {
  if (!interactable || !isActiveAndEnabled() || !GroupsAllowInteraction(gameObject())) return false;
  setIsOn(!isOn_);
  return true;
}

// ---- ScrollRect ----

void ScrollRect::setNormalizedPosition(Vector2 position) {
  // Clamping comes before the comparison, so pushing further against an edge is no change: at y =
  // 1 a step of 0.2 gives 1 again and listeners stay silent.
  Vector2 next{unit(position.x), unit(position.y)};
  if (next.x == position_.x && next.y == position_.y) return;
  position_ = next;
  onValueChanged.Invoke(position_);
}

RectTransform* ScrollRect::contentRectTransform() const {
  if (content.empty()) return nullptr;
  Transform* t = transform().Find(content);
  return t ? t->gameObject().rectTransform() : nullptr;
}

bool ScrollRect::Scroll(Vector2 delta) {
  if (!isActiveAndEnabled()) return false;
  Vector2 next = position_;
  if (horizontal) next.x += delta.x;
  if (vertical) next.y += delta.y;
  setNormalizedPosition(next);
  // True even when nothing moved, as with both axes locked or the content already at its edge.
  return true;
}

// ---- Dropdown ----

int Dropdown::clamped(int index) const {
  // The inner max keeps the upper bound from falling to -1 on an empty list, since clamp requires
  // low <= high. With three options 7 gives 2 and -1 gives 0; with none every index gives 0.
  return std::clamp(index, 0, std::max(0, static_cast<int>(options.size()) - 1));
}

void Dropdown::setValue(int index) {
  if (options.empty()) return;
  const int next = clamped(index);
  if (next == value_) return;
  value_ = next;
  // The caption is refreshed before the listeners run, so they find label and value in agreement.
  RefreshShownValue();
  onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int index) {
  value_ = clamped(index);
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options.push_back({t, ""});
  // The value stays put, but the caption may change: on a list that was empty, value 0 now has a
  // text to show.
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  value_ = 0;
  RefreshShownValue();
}

Text* Dropdown::captionLabel() const {
  if (captionText.empty()) return nullptr;
  Transform* t = transform().Find(captionText);
  return t ? t->gameObject().GetComponent<Text>() : nullptr;
}

void Dropdown::RefreshShownValue() {
  Text* caption = captionLabel();
  if (!caption) return;
  // The options are public and can shrink without value_ following, so an index past the end shows
  // an empty caption.
  caption->text = value_ < static_cast<int>(options.size()) ? options[value_].text : "";
}

bool Dropdown::Select(int index) {
  if (!interactable || !isActiveAndEnabled() || !GroupsAllowInteraction(gameObject())) return false;
  // Out of range is refused here because setValue would clamp it and pick another option. Picking
  // the current option returns true without notifying.
  if (index < 0 || index >= static_cast<int>(options.size())) return false;
  setValue(index);
  return true;
}

// ---- InputField ----

namespace {

std::string limited(std::string text, int limit) {
  if (limit <= 0) return text;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    // Cuts only between characters: for "aéb" and limit 2, i goes 0, 1, 3 and the first three
    // bytes are kept.
    if (chars == static_cast<size_t>(limit)) return text.substr(0, i);
    i += characterAt(text, i);
    ++chars;
  }
  return text;
}

}  // namespace

// The input methods hold the world busy: a listener may destroy the field
// at once (DestroyImmediate), and the field is still read after it returns.
void InputField::setText(std::string text) {
  World::Busy busy;
  // Limited before the comparison: with limit 3 and "abc" held, setting "abcd" changes nothing and
  // listeners stay silent.
  text = limited(std::move(text), characterLimit);
  if (text == text_) return;
  text_ = std::move(text);
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string text) { text_ = limited(std::move(text), characterLimit); }

namespace {
Handle<InputField>& focusedHandle() {
  static Handle<InputField> field;
  return field;
}
}  // namespace

InputField* InputField::focusedField() {
  InputField* f = focusedHandle().get();
  return f && f->focused_ ? f : nullptr;
}

void InputField::ActivateInputField() {
  if (!acceptsInput()) return;
  if (InputField* other = focusedField(); other && other != this) other->DeactivateInputField();
  focused_ = true;
  focusedHandle() = Handle<InputField>(this);
}

void InputField::DeactivateInputField() {
  World::Busy busy;
  if (!focused_) return;
  // Cleared before onEndEdit runs, so a listener that deactivates the field again returns at the
  // check above and the edit ends once.
  focused_ = false;
  if (focusedHandle().get() == this) focusedHandle().reset();
  onEndEdit.Invoke(text_);
}

// Drops the focus without onEndEdit, unlike DeactivateInputField.
void InputField::OnDisable() {
  focused_ = false;
  if (focusedHandle().get() == this) focusedHandle().reset();
}

bool InputField::acceptsInput() const {
  return interactable && !readOnly && isActiveAndEnabled() && GroupsAllowInteraction(gameObject());
}

bool InputField::Type(std::string_view chars) {
  World::Busy busy;
  if (!acceptsInput()) return false;
  if (!focused_) ActivateInputField();
  for (std::string_view c : characters(chars)) {
    // A listener may have switched the field off or moved focus away.
    if (!focused_ || !acceptsInput()) break;
    // Counted afresh for each character, because a listener may have replaced the text or changed
    // the limit. Hitting the limit still returns true.
    if (characterLimit > 0 && Utf8Length(text_) >= static_cast<size_t>(characterLimit)) break;
    text_.append(c);
    onValueChanged.Invoke(text_);
  }
  return true;
}

bool InputField::Backspace() {
  World::Busy busy;
  if (!acceptsInput() || text_.empty()) return false;
  if (!focused_) ActivateInputField();
  auto chars = characters(text_);
  // Removes the last character's bytes together: "né" is three bytes and its last character two,
  // leaving one.
  text_.resize(text_.size() - chars.back().size());
  onValueChanged.Invoke(text_);
  return true;
}

bool InputField::EndEdit() {
  if (!focused_) return false;
  DeactivateInputField();
  return true;
}

}  // namespace engine
