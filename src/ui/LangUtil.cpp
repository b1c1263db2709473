// LangUtil: language code of the device, marked labels, the font refresh and
// Arabic text.
#include "ui/LangUtil.h"

#include <stdexcept>

#include "engine/GameObject.h"
#include "engine/UIComponents.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "ui/ArabicLabel.h"
#include "ui/ArabicSupport.h"
#include "ui/FontTable.h"
#include "ui/LanguageSetting.h"
#include "ui/SystemLanguage.h"

// Answers script requests about language: the device's code, the marked objects of a subtree, the
// font change and Arabic shaping. The font change reads the shared FontTable under AppConst::lang,
// so both must be set before labels are refreshed. Arabic text is either returned shaped or handed
// to an ArabicLabel on the label's object.
std::string LangUtil::GetLocalLang() { return langCodeOf(DeviceInfo::systemLanguage()); }

std::optional<std::vector<engine::GameObject*>> LangUtil::GetLangGameObjects(engine::GameObject* object) {
  if (!object) return std::nullopt;
  std::vector<engine::GameObject*> marked;
  for (LanguageSetting* setting : object->GetComponentsInChildren<LanguageSetting>(false)) {
    engine::GameObject* owner = &setting->gameObject();
    // Several settings on one object arrive one after another, so comparing with the last entry is
    // enough to list that object once.
    if (marked.empty() || marked.back() != owner) marked.push_back(owner);
  }
  if (marked.empty()) return std::nullopt;
  return marked;
}

namespace {

// Returns a reference into the map, so the entry must stay in place while the caller uses it.
template <class Map>
const typename Map::mapped_type& lookUp(const Map& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("The given key '" + key + "' was not present in the dictionary.");
  return it->second;
}

}  // namespace

void LangUtil::RefreshTextFont(engine::GameObject* object) {
  if (!object) return;
  const std::vector<engine::Text*> labels = object->GetComponentsInChildren<engine::Text>(true);
  if (labels.empty()) return;
  // Look everything up before touching a label, so a missing font changes nothing.
  const auto& fonts = lookUp(FontTable::fonts, AppConst::lang);
  const std::string& bold = lookUp(fonts, "Bold");
  const std::string& regular = lookUp(fonts, "Regular");
  const bool thai = AppConst::lang == "th";
  for (engine::Text* label : labels) {
    // The old text goes along with the old font, so the caller has to set the text again after a
    // refresh.
    if (!label->text.empty()) label->text.clear();
    // Thai glyphs stack above the line on iOS 13 and later: let them overflow.
    if (thai && AppConst::iOSBeHigherThen13) label->verticalOverflow = engine::VerticalWrapMode::Overflow;
    // The test is case-sensitive and reads the name assigned last time. Fonts stored under "Bold"
    // therefore need "Bold" in their own name, or the next refresh would give their labels the
    // regular font.
    label->font = label->font.find("Bold") != std::string::npos ? bold : regular;
  }
}

void LangUtil::RefreshTextFont2(engine::Text* label) {}

std::string LangUtil::GetArabicText(std::string_view text) { return ArabicSupport::Fix(text, false, false); }

std::string LangUtil::GetRichArabicText(std::string_view text) { return ArabicSupport::FixRich(text); }

void LangUtil::SetArabicText(engine::Text* label, std::string_view text) {
  if (!label) return;
  engine::GameObject& object = label->gameObject();
  // An existing ArabicLabel is reused, so repeated calls do not stack components on the object.
  ArabicLabel* shaped = object.GetComponent<ArabicLabel>();
  if (!shaped) shaped = object.AddComponent<ArabicLabel>();
  if (!shaped) return;
  shaped->sourceText = std::string(text);
  shaped->showTashkeel = false;
  shaped->useHinduNumbers = false;
  // Comes last because the text and both options must be in place when the label is shaped.
  shaped->Refresh();
}
