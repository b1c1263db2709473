// Scene-file entries of the widgets. The widgets that are an image, a
// toggle or a dropdown read their base's fields as the base does.
#include <string>

#include "engine/ComponentRegistry.h"
#include "ui/CustomButtonArea.h"
#include "ui/DragBehaviour.h"
#include "ui/MaskImage.h"
#include "ui/Widgets.h"

namespace {

using engine::Json;

// Every field of the registered `baseName` on the derived type T.
template <class T>
void inherit(engine::ComponentRegistry& registry, engine::ComponentFields<T>& fields, const std::string& baseName) {
  // The lookup happens now, so the base type must already be registered when this runs.
  const engine::ComponentType* base = registry.find(baseName);
  // An unknown base name is passed over silently: the derived type then simply has none of the
  // base's fields.
  if (!base) return;
  // Each reader is copied into its lambda, so the new entry does not depend on the base's field
  // list afterwards.
  for (const auto& [name, reader] : base->fields)
    fields.custom(name, [reader](T& c, const Json& j, std::string& why) { return reader(c, j, why); });
}

// Reads into a local list and moves it to the image only at the end, so a bad entry leaves the
// image's existing list untouched.
bool readStates(CustomImage& image, const Json& j, std::string& why) {
  if (!j.is_array()) {
    why = "expected an array of {\"state\", \"sprite\"}";
    return false;
  }
  std::vector<ImageState> states;
  for (const Json& item : j) {
    ImageState s;
    // The order of the tests matters: item["state"] is looked up only once the item is known to be
    // an object that has the key. A reason already given by readValue is kept; the general text
    // fills in only when there is none.
    if (!item.is_object() || !item.contains("state") || !engine::readValue(item["state"], s.state, why)) {
      if (why.empty()) why = "each state needs a \"state\" name";
      return false;
    }
    // The sprite may be left out: {"state": "on"} is stored as "on" with an empty sprite name.
    // Duplicate states are accepted here and reported by CustomImage::Awake.
    if (item.contains("sprite") && !engine::readValue(item["sprite"], s.sprite, why)) return false;
    states.push_back(std::move(s));
  }
  image.stateList = std::move(states);
  return true;
}

}  // namespace

// Must run after Image, Toggle and Dropdown are registered, because the inherit calls at the end
// look them up by name.
void registerWidgetComponents(engine::ComponentRegistry& registry) {
  // m_state is written straight to the member, without setState; Awake applies it once the sprite
  // table is built.
  registry.add<CustomImage>("CustomImage").custom("stateList", readStates).field("m_state", &CustomImage::m_state);
  registry.add<ElasticButton>("ElasticButton")
      .field("PowerMax", &ElasticButton::PowerMax)
      .field("Friction", &ElasticButton::Friction)
      .field("Coefficient", &ElasticButton::Coefficient)
      .field("NormalScale", &ElasticButton::NormalScale);
  registry.add<DragBehaviour>("DragBehaviour")
      .field("isOpen", &DragBehaviour::isOpen)
      .field("offset", &DragBehaviour::offset)
      .field("imgReduceScale", &DragBehaviour::imgReduceScale)
      .field("imgNormalScale", &DragBehaviour::imgNormalScale);
  // Scene files give alphaType by name, such as "UP", whereas scripts use the number.
  registry.add<CanvasGroupEffect>("CanvasGroupEffect")
      .field("alphalifetime", &CanvasGroupEffect::alphalifetime)
      .field("alphaSwitch", &CanvasGroupEffect::alphaSwitch)
      .enumField("alphaType", &CanvasGroupEffect::alphaType,
                 {{"None", AlphaEffType::None}, {"UP", AlphaEffType::UP}, {"DOWN", AlphaEffType::DOWN}})
      .field("suicide", &CanvasGroupEffect::suicide);
  // TextOutLine and TextShadow have no fields to read: their Awake sets fixed distances.
  registry.add<TextOutLine>("TextOutLine");
  registry.add<TextShadow>("TextShadow");
  registry.add<Gradient>("Gradient").field("topColor", &Gradient::topColor).field("bottomColor", &Gradient::bottomColor);
  registry.add<UIDepth>("UIDepth").field("order", &UIDepth::order).field("isUI", &UIDepth::isUI);
  registry.add<MaskImage>("MaskImage")
      .field("color", &MaskImage::color)
      .field("raycastTarget", &MaskImage::raycastTarget)
      .field("offsetX", &MaskImage::offsetX)
      .field("offsetY", &MaskImage::offsetY);

  // The returned field set is kept in a variable because inherit adds the base's readers to it.
  auto mouseDisable = registry.add<ImageMouseDisable>("ImageMouseDisable");
  inherit(registry, mouseDisable, "Image");
  auto area = registry.add<CustomButtonArea>("CustomButtonArea");
  inherit(registry, area, "Image");
  auto toggle = registry.add<MyToggle>("MyToggle");
  inherit(registry, toggle, "Toggle");
  auto dropdown = registry.add<ZDropdown>("ZDropdown");
  inherit(registry, dropdown, "Dropdown");
}
