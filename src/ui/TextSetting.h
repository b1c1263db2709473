// TextSetting: colours the label on its object from the text palette. The
// colour type comes from the template; setting TEXT_COLOR_TYPE recolours.
#pragma once

#include "engine/Component.h"
#include "engine/UIComponents.h"
#include "ui/Colors.h"

class TextSetting : public engine::Component {
 public:
  engine::Handle<engine::Text> m_text;  // the label, stored when the component is created
  Colors::ColorType m_text_colorType = Colors::ColorType::Default;

  // The label component on the same object (null when there is none).
  engine::Text* TEXT() const;
  Colors::ColorType TEXT_COLOR_TYPE() const { return m_text_colorType; }
  void TEXT_COLOR_TYPE(Colors::ColorType type);

 protected:
  void Awake() override;

 private:
  void recolour();
};
