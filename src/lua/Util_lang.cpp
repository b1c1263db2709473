// Util: language code of the device, marked labels, the font refresh and
// Arabic text.
#include <stdexcept>

#include "engine/GameObject.h"
#include "engine/UIComponents.h"
#include "launcher/AppConst.h"
#include "lua/Util.h"
#include "ui/ArabicLabel.h"
#include "ui/ArabicSupport.h"
#include "ui/FontTable.h"
#include "ui/LanguageSetting.h"
#include "ui/SystemLanguage.h"

// Supports localized screens: it reports the device's language code, collects objects marked with
// LanguageSetting, switches labels to the fonts of the current language and converts Arabic text.
// RefreshTextFont follows AppConst::lang, not the device language that GetLocalLang reads, so that
// value and FontTable must be set beforehand. Arabic text is either returned as a converted string
// or handed to an ArabicLabel component beside the label.
std::string Util::GetLocalLang() { return langCodeOf(DeviceInfo::systemLanguage()); }

std::optional<std::vector<engine::GameObject*>> Util::GetLangGameObjects(engine::GameObject* object) {
  if (!object) return std::nullopt;
  std::vector<engine::GameObject*> marked;
  for (LanguageSetting* setting : object->GetComponentsInChildren<LanguageSetting>(false)) {
    engine::GameObject* owner = &setting->gameObject();
    // An object with several settings should be listed once. Comparing with the last entry is
    // enough while the search returns the components of one object next to each other.
    if (marked.empty() || marked.back() != owner) marked.push_back(owner);
  }
  if (marked.empty()) return std::nullopt;
  return marked;
}

namespace {

template <class Map>
const typename Map::mapped_type& lookUp(const Map& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("The given key '" + key + "' was not present in the dictionary.");
  return it->second;
}

}  // namespace

void Util::RefreshTextFont(engine::GameObject* object) {
  if (!object) return;
  const std::vector<engine::Text*> labels = object->GetComponentsInChildren<engine::Text>(true);
  if (labels.empty()) return;
  // Look everything up before touching a label, so a missing font changes nothing.
  const auto& fonts = lookUp(FontTable::fonts, AppConst::lang);
  const std::string& bold = lookUp(fonts, "Bold");
  const std::string& regular = lookUp(fonts, "Regular");
  const bool thai = AppConst::lang == "th";
  for (engine::Text* label : labels) {
    // The refresh empties each label, so callers have to set the text again afterwards.
    if (!label->text.empty()) label->text.clear();
    // Thai glyphs stack above the line on iOS 13 and later: let them overflow.
    if (thai && AppConst::iOSBeHigherThen13) label->verticalOverflow = engine::VerticalWrapMode::Overflow;
    // The current font name decides the weight: a name containing "Bold" (case matters) gets the
    // bold font, and any other the regular one. A later refresh keeps the weight only if the
    // table's bold name contains "Bold" too.
    label->font = label->font.find("Bold") != std::string::npos ? bold : regular;
  }
}

void Util::RefreshTextFont2(engine::Text* label) {}

std::string Util::GetArabicText(std::string_view text) { return ArabicSupport::Fix(text, false, false); }

std::string Util::GetRichArabicText(std::string_view text) { return ArabicSupport::FixRich(text); }

void Util::SetArabicText(engine::Text* label, std::string_view text) {
  if (!label) return;
  engine::GameObject& object = label->gameObject();
  ArabicLabel* shaped = object.GetComponent<ArabicLabel>();
  // An existing component is reused, so repeated calls do not pile up ArabicLabels on the object.
  if (!shaped) shaped = object.AddComponent<ArabicLabel>();
  if (!shaped) return;
  shaped->sourceText = std::string(text);
  shaped->showTashkeel = false;
  shaped->useHinduNumbers = false;
  // Comes last so that it works on the new source text and both switches.
  shaped->Refresh();
}
