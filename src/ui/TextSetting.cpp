// TextSetting: label colouring from the palette.
#include "ui/TextSetting.h"

// Awake stores the object's label and colours it; a type set before that is only kept, since
// recolour needs a stored label.
engine::Text* TextSetting::TEXT() const { return GetComponent<engine::Text>(); }

void TextSetting::TEXT_COLOR_TYPE(Colors::ColorType type) {
  m_text_colorType = type;
  recolour();
}

void TextSetting::Awake() {
  m_text = TEXT();
  recolour();
}

void TextSetting::recolour() {
  if (engine::Text* label = m_text.get()) label->color = Colors::GetColorByColorType(m_text_colorType);
}
