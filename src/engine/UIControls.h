// The value controls: Toggle (on/off), ScrollRect (a scroll view's
// normalised position), Dropdown (a selected option) and InputField (edited
// text). Each keeps its fields, tells its listeners about changes and offers
// the synthetic input that tests and headless automation use in place of a
// finger: a tap, a scroll, a pick, typed characters and the end of an edit.
// Synthetic input is refused (false) while the control is not interactable
// (itself, or through a canvas group over it) or not active and enabled;
// setting a value from code always works.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/UIEvent.h"

namespace engine {

class RectTransform;
class Text;

class Toggle : public Component {
 public:
  bool interactable = true;
  // Path below this object of the graphic shown while on (the check mark); "" for none.
  std::string graphic;

  bool isOn() const { return isOn_; }
  // Listeners hear a change (not a repeat of the same state).
  void setIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

  UIEvent<bool> onValueChanged;

  // A tap: flips isOn. Derived toggles add their own reaction after it.
  virtual bool Click();

 private:
  bool isOn_ = true;
};

class ScrollRect : public Component {
 public:
  std::string content;  // path of the scrolled content below this object; "" for none
  bool horizontal = true;
  bool vertical = true;
  Vector2 velocity;

  // (0, 0) bottom left .. (1, 1) top right; each axis kept in 0..1.
  Vector2 normalizedPosition() const { return position_; }
  // Listeners hear a change.
  void setNormalizedPosition(Vector2 position);
  float horizontalNormalizedPosition() const { return position_.x; }
  void setHorizontalNormalizedPosition(float x) { setNormalizedPosition({x, position_.y}); }
  float verticalNormalizedPosition() const { return position_.y; }
  void setVerticalNormalizedPosition(float y) { setNormalizedPosition({position_.x, y}); }
  void StopMovement() { velocity = {}; }

  RectTransform* contentRectTransform() const;

  UIEvent<Vector2> onValueChanged;

  // A drag by `delta` (normalised units) along the axes that scroll.
  bool Scroll(Vector2 delta);

 private:
  Vector2 position_{0, 1};  // content starts at its top
};

struct OptionData {
  std::string text;
  std::string image;  // sprite name; "" for none
};

class Dropdown : public Component {
 public:
  bool interactable = true;
  std::string captionText;  // path of the caption label below this object; "" for none
  std::vector<OptionData> options;

  int value() const { return value_; }
  // Kept within the options (ignored while there are none); listeners hear a change.
  void setValue(int index);
  void SetValueWithoutNotify(int index);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();  // back to value 0
  // Shows the selected option's text on the caption label.
  void RefreshShownValue();
  Text* captionLabel() const;

  UIEvent<int> onValueChanged;

  // Picks option `index` as a user would; refused for an index out of range.
  bool Select(int index);

 private:
  int clamped(int index) const;
  int value_ = 0;
};

class InputField : public Component {
 public:
  bool interactable = true;
  bool readOnly = false;
  int characterLimit = 0;  // in characters; 0: no limit
  // Paths below this object: the label that shows the text, and the graphic
  // shown instead while the text is empty; "" for none.
  std::string textComponent;
  std::string placeholder;

  const std::string& text() const { return text_; }
  // Cut to characterLimit; onValueChanged hears a change.
  void setText(std::string text);
  void SetTextWithoutNotify(std::string text);

  bool isFocused() const { return focused_; }
  // The one field that takes typed text (Input::inputString, backspace,
  // return) through the event system; null when none is focused.
  static InputField* focusedField();
  // Focuses this field; another focused field ends its edit first.
  void ActivateInputField();
  // Leaving a focused field ends the edit (onEndEdit).
  void DeactivateInputField();

  UIEvent<const std::string&> onValueChanged;  // every keystroke
  UIEvent<const std::string&> onEndEdit;

  // Focuses the field and enters `chars` one character (UTF-8 code point) at
  // a time; characters beyond the limit are dropped. False when refused.
  bool Type(std::string_view chars);
  // Deletes the last character.
  bool Backspace();
  // As pressing return: onEndEdit with the text, focus gone. False when not focused.
  bool EndEdit();

 protected:
  void OnDisable() override;

 private:
  bool acceptsInput() const;
  std::string text_;
  bool focused_ = false;
};

}  // namespace engine
