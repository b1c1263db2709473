// Language detection and localised text as scripts see them: the key-to-text
// table LangManager, the label marker LanguageSetting, the palette Colors
// with its label component TextSetting, the self-updating Arabic label, and
// the system-language values AppConst.systemLanguage takes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lua/bind/Class.h"
#include "ui/ArabicLabel.h"
#include "ui/Colors.h"
#include "ui/LangManager.h"
#include "ui/LanguageSetting.h"
#include "ui/SystemLanguage.h"
#include "ui/TextSetting.h"

namespace lua {

namespace {

// A text table as one Lua table key -> text (a copy).
struct TextTable {
  const std::map<std::string, std::string>* map = nullptr;
};

}  // namespace

template <>
struct Type<TextTable> {
  static int push(lua_State* L, const TextTable& t) {
    lua_createtable(L, 0, static_cast<int>(t.map->size()));
    for (const auto& [key, text] : *t.map) {
      lua_pushlstring(L, key.data(), key.size());
      lua_pushlstring(L, text.data(), text.size());
      lua_rawset(L, -3);
    }
    return 1;
  }
};

void RegisterLanguage(State& state) {
  Class<LangManager>(state, "LangManager")
      .property("langDict", [] { return TextTable{&LangManager::langDict}; })
      // nil slots (an array with holes) are skipped like empty lines
      .method("Init", [](const std::vector<std::optional<std::string>>& contents) { LangManager::Init(contents); })
      .method("getLang", &LangManager::getLang);

  Class<LanguageSetting>(state, "LanguageSetting")
      .base<engine::Component>()
      .field("messageId", &LanguageSetting::messageId);

  using CT = Colors::ColorType;
  Class<Colors>(state, "Colors")
      .constant("s_colorEnd", Colors::s_colorEnd)
      .method("GetColorByColorType", [](int type) { return Colors::GetColorByColorType(static_cast<CT>(type)); })
      .method("GetColorStrByColorType", [](int type) { return Colors::GetColorStrByColorType(static_cast<CT>(type)); })
      .method("GetColorByFloat", &Colors::GetColorByFloat)
      .method("GetColorByOxStr", [](const std::string& hex) { return Colors::GetColorByOxStr(hex); });

  Class<TextSetting>(state, "TextSetting")
      .base<engine::Component>()
      .property("TEXT", [](TextSetting& s) { return s.TEXT(); })
      .property(
          "TEXT_COLOR_TYPE", [](TextSetting& s) { return static_cast<int>(s.TEXT_COLOR_TYPE()); },
          [](TextSetting& s, int type) { s.TEXT_COLOR_TYPE(static_cast<CT>(type)); });

  Class<ArabicLabel>(state, "ArabicLabel")
      .base<engine::Component>()
      .field("sourceText", &ArabicLabel::sourceText)
      .field("showTashkeel", &ArabicLabel::showTashkeel)
      .field("useHinduNumbers", &ArabicLabel::useHinduNumbers)
      .method("Refresh", &ArabicLabel::Refresh);

  // The values of AppConst.systemLanguage, by name (SystemLanguage.Arabic).
  Class<SystemLanguage> languages(state, "SystemLanguage");
  for (int v = 0; v <= static_cast<int>(SystemLanguage::Unknown); ++v) {
    const auto language = static_cast<SystemLanguage>(v);
    languages.constant(systemLanguageName(language), v);
  }
}

}  // namespace lua
