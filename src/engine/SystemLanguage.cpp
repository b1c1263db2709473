// System-language names and the locale reader.
#include "engine/SystemLanguage.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/StateReset.h"
#include "engine/Text.h"

namespace engine {

namespace {

// Translates between language values, their names and locale strings, and remembers one language
// for the device. The device language is worked out from LANG when first asked for and then kept,
// unless a caller has set one before. Names are found by using the enumeration value as an index,
// so this array must stay in the enumeration's order: entry 6 is "Chinese" as
// SystemLanguage::Chinese is 6.
constexpr std::array<const char*, 43> kNames = {
    "Afrikaans",  "Arabic",     "Basque",        "Belarusian", "Bulgarian", "Catalan",   "Chinese",
    "Czech",      "Danish",     "Dutch",         "English",    "Estonian",  "Faroese",   "Finnish",
    "French",     "German",     "Greek",         "Hebrew",     "Hungarian", "Icelandic", "Indonesian",
    "Italian",    "Japanese",   "Korean",        "Latvian",    "Lithuanian", "Norwegian", "Polish",
    "Portuguese", "Romanian",   "Russian",       "SerboCroatian", "Slovak", "Slovenian", "Spanish",
    "Swedish",    "Thai",       "Turkish",       "Ukrainian",  "Vietnamese", "ChineseSimplified",
    "ChineseTraditional", "Unknown"};

// ISO 639 language of a locale -> system language (Chinese is decided by region).
constexpr std::pair<const char*, SystemLanguage> kLocaleLanguages[] = {
    {"af", SystemLanguage::Afrikaans},  {"ar", SystemLanguage::Arabic},      {"eu", SystemLanguage::Basque},
    {"be", SystemLanguage::Belarusian}, {"bg", SystemLanguage::Bulgarian},   {"ca", SystemLanguage::Catalan},
    {"cs", SystemLanguage::Czech},      {"da", SystemLanguage::Danish},      {"nl", SystemLanguage::Dutch},
    {"en", SystemLanguage::English},    {"et", SystemLanguage::Estonian},    {"fo", SystemLanguage::Faroese},
    {"fi", SystemLanguage::Finnish},    {"fr", SystemLanguage::French},      {"de", SystemLanguage::German},
    {"el", SystemLanguage::Greek},      {"he", SystemLanguage::Hebrew},      {"iw", SystemLanguage::Hebrew},
    {"hu", SystemLanguage::Hungarian},  {"is", SystemLanguage::Icelandic},   {"id", SystemLanguage::Indonesian},
    {"in", SystemLanguage::Indonesian}, {"it", SystemLanguage::Italian},     {"ja", SystemLanguage::Japanese},
    {"ko", SystemLanguage::Korean},     {"lv", SystemLanguage::Latvian},     {"lt", SystemLanguage::Lithuanian},
    {"no", SystemLanguage::Norwegian},  {"nb", SystemLanguage::Norwegian},   {"nn", SystemLanguage::Norwegian},
    {"pl", SystemLanguage::Polish},     {"pt", SystemLanguage::Portuguese},  {"ro", SystemLanguage::Romanian},
    {"ru", SystemLanguage::Russian},    {"sh", SystemLanguage::SerboCroatian}, {"sr", SystemLanguage::SerboCroatian},
    {"hr", SystemLanguage::SerboCroatian}, {"bs", SystemLanguage::SerboCroatian}, {"sk", SystemLanguage::Slovak},
    {"sl", SystemLanguage::Slovenian},  {"es", SystemLanguage::Spanish},     {"sv", SystemLanguage::Swedish},
    {"th", SystemLanguage::Thai},       {"tr", SystemLanguage::Turkish},     {"uk", SystemLanguage::Ukrainian},
    {"vi", SystemLanguage::Vietnamese},
};

// An unset LANG is read as an empty locale, which gives Unknown; getenv's null must not reach the
// string_view.
SystemLanguage fromLang() {
  const char* lang = std::getenv("LANG");
  return systemLanguageFromLocale(lang ? lang : "");
}

struct Device {
  // A separate flag is needed because Unknown is also a proper result: with LANG=C the answer is
  // Unknown, and it is kept without reading LANG again.
  bool read = false;
  SystemLanguage language = SystemLanguage::Unknown;
};

Device& device() {
  static Device d;
  return d;
}

}  // namespace

const char* systemLanguageName(SystemLanguage language) {
  const int i = static_cast<int>(language);
  // The range check comes before the index, since an int cast to the enumeration can hold a value
  // with no entry here.
  return i >= 0 && i < static_cast<int>(kNames.size()) ? kNames[static_cast<size_t>(i)] : "Unknown";
}

std::optional<SystemLanguage> systemLanguageFromName(std::string_view name) {
  // The position found is the enumeration value, so "Czech" at index 7 becomes
  // SystemLanguage::Czech. "Unknown" is in the table too and gives SystemLanguage::Unknown, not
  // nullopt.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<SystemLanguage>(i);
  return std::nullopt;
}

// Cuts the locale down to language and region, in lower case, then looks up the language.
// "pt_BR.UTF-8" becomes "pt_BR", then "pt" and "br", and gives Portuguese. The region matters only
// for Chinese: "zh_TW" is ChineseTraditional and plain "zh" is Chinese.
SystemLanguage systemLanguageFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view head = locale.substr(0, locale.find_first_of(".@"));
  const size_t sep = head.find_first_of("_-");
  const std::string language = ToLowerAscii(head.substr(0, sep));
  // Without a separator sep is npos, and sep + 1 would wrap to 0 and make the whole name the
  // region, so that case is handled apart.
  const std::string region = sep == std::string_view::npos ? "" : ToLowerAscii(head.substr(sep + 1));
  if (language == "zh") {
    if (region == "cn" || region == "sg" || region == "hans") return SystemLanguage::ChineseSimplified;
    if (region == "tw" || region == "hk" || region == "mo" || region == "hant") return SystemLanguage::ChineseTraditional;
    return SystemLanguage::Chinese;
  }
  for (const auto& [code, value] : kLocaleLanguages)
    if (language == code) return value;
  return SystemLanguage::Unknown;
}

SystemLanguage DeviceInfo::systemLanguage() {
  Device& d = device();
  if (!d.read) {
    d.language = fromLang();
    d.read = true;
  }
  return d.language;
}

void DeviceInfo::setSystemLanguage(SystemLanguage language) {
  device().language = language;
  // Marks the value as read so that the next systemLanguage() does not replace it with the one
  // from LANG.
  device().read = true;
}

// Clears the flag as well as the language, so LANG is read afresh on the next request.
void DeviceInfo::reset() { device() = Device{}; }
const StateReset deviceReset(&DeviceInfo::reset);

}  // namespace engine
