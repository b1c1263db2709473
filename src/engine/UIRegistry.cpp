// Registration of the interactive controls.
#include "engine/UIRegistry.h"

#include "engine/ComponentRegistry.h"
#include "engine/UIButton.h"
#include "engine/UISlider.h"

namespace engine {

void registerUIComponents(ComponentRegistry& registry) {
  registry.add<UIButton>("Button").field("interactable", &UIButton::interactable);

  auto number = [](auto setter) {
    return [setter](Slider& s, const Json& j, std::string& why) {
      float v = 0;
      if (!readValue(j, v, why)) return false;
      (s.*setter)(v);
      return true;
    };
  };
  registry.add<Slider>("Slider")
      .field("fillRect", &Slider::fillRect)
      .field("handleRect", &Slider::handleRect)
      .enumField("direction", &Slider::direction,
                 {{"LeftToRight", SliderDirection::LeftToRight},
                  {"RightToLeft", SliderDirection::RightToLeft},
                  {"BottomToTop", SliderDirection::BottomToTop},
                  {"TopToBottom", SliderDirection::TopToBottom}})
      .field("wholeNumbers", &Slider::wholeNumbers)
      .field("interactable", &Slider::interactable)
      .custom("minValue", number(&Slider::setMinValue))
      .custom("maxValue", number(&Slider::setMaxValue))
      .custom("value", number(&Slider::setValue));
}

}  // namespace engine
