// Registration of the interactive controls. Fields are named after the
// members; values with setters (a slider's value, a toggle's isOn) go
// through them, without listeners to hear it at load time.
#include "engine/UIRegistry.h"

#include "engine/ComponentRegistry.h"
#include "engine/EventTrigger.h"
#include "engine/UIButton.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"

namespace engine {

// Ties the names used in scene files to the controls' members. Plain fields are bound directly,
// while custom readers parse the JSON into a local, return false if that fails, and only then
// touch the control. Toggle, Dropdown and InputField are set through their WithoutNotify methods;
// the slider goes through its ordinary setters, which do call listeners that are present. Several
// readers depend on fields being read in key order, so renaming a field can change what is already
// set when another is read.
void registerUIComponents(ComponentRegistry& registry) {
  registry.add<UIButton>("Button").field("interactable", &UIButton::interactable);

  // Makes a reader from a setter's member pointer, so the three slider numbers share one body. The
  // pointer is captured by value because the reader is used after this lambda has returned.
  auto number = [](auto setter) {
    return [setter](Slider& s, const Json& j, std::string& why) {
      float v = 0;
      if (!readValue(j, v, why)) return false;
      (s.*setter)(v);
      return true;
    };
  };
  // In key order the two paths and the direction come before "maxValue", "minValue" and "value",
  // so the range stands before the value is clamped to it. With a range of 5 to 10 and a value of
  // 7, reading the value first would clamp it to the default maximum of 1.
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

  registry.add<Toggle>("Toggle")
      .field("interactable", &Toggle::interactable)
      .field("graphic", &Toggle::graphic)
      .custom("isOn", [](Toggle& t, const Json& j, std::string& why) {
        bool on = false;
        if (!readValue(j, on, why)) return false;
        // "graphic" sorts before "isOn", so its path is already set here.
        t.SetIsOnWithoutNotify(on);
        return true;
      });

  registry.add<ScrollRect>("ScrollRect")
      .field("content", &ScrollRect::content)
      .field("horizontal", &ScrollRect::horizontal)
      .field("vertical", &ScrollRect::vertical)
      .custom("normalizedPosition", [](ScrollRect& s, const Json& j, std::string& why) {
        Vector2 p;
        // A value that cannot be read leaves the scroll position as it was.
        if (!readValue(j, p, why)) return false;
        s.setNormalizedPosition(p);
        return true;
      });

  // Fields are read in key order, so "options" is there before "value".
  registry.add<Dropdown>("Dropdown")
      .field("interactable", &Dropdown::interactable)
      .field("captionText", &Dropdown::captionText)
      .custom("options",
              [](Dropdown& d, const Json& j, std::string& why) {
                if (!j.is_array()) {
                  why = "expected an array of option texts";
                  return false;
                }
                // The texts are gathered in full before the dropdown is changed, so one bad item
                // leaves the old options in place.
                std::vector<std::string> texts;
                for (const auto& item : j) {
                  std::string text;
                  if (!readValue(item, text, why)) return false;
                  texts.push_back(std::move(text));
                }
                // The selected index is taken before the list is emptied and put back once the new
                // options are in, without telling listeners.
                const int keep = d.value();
                d.options.clear();
                d.AddOptions(texts);
                d.SetValueWithoutNotify(keep);
                return true;
              })
      .custom("value", [](Dropdown& d, const Json& j, std::string& why) {
        int v = 0;
        if (!readValue(j, v, why)) return false;
        d.SetValueWithoutNotify(v);
        return true;
      });

  registry.add<InputField>("InputField")
      .field("interactable", &InputField::interactable)
      .field("readOnly", &InputField::readOnly)
      .field("textComponent", &InputField::textComponent)
      .field("placeholder", &InputField::placeholder)
      .custom("characterLimit",
              [](InputField& f, const Json& j, std::string& why) {
                int limit = 0;
                if (!readValue(j, limit, why)) return false;
                f.characterLimit = limit;
                // The present text is set again under the new limit. At load "characterLimit"
                // sorts before "text", so the scene's own text arrives with the limit already in
                // place.
                f.SetTextWithoutNotify(f.text());
                return true;
              })
      .custom("text", [](InputField& f, const Json& j, std::string& why) {
        std::string text;
        if (!readValue(j, text, why)) return false;
        f.SetTextWithoutNotify(std::move(text));
        return true;
      });

  // Registered by name alone: a scene file can add it, but no field is bound here.
  registry.add<EventTrigger>("EventTrigger");
}

}  // namespace engine
