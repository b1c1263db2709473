// The device's system language as the engine reports it: the language
// enumeration (Application.systemLanguage) and the device setting it is read
// from (the LANG environment variable by default, settable for tests and runs).
#pragma once

#include <optional>
#include <string_view>

namespace engine {

enum class SystemLanguage : int {
  Afrikaans = 0,
  Arabic = 1,
  Basque = 2,
  Belarusian = 3,
  Bulgarian = 4,
  Catalan = 5,
  Chinese = 6,
  Czech = 7,
  Danish = 8,
  Dutch = 9,
  English = 10,
  Estonian = 11,
  Faroese = 12,
  Finnish = 13,
  French = 14,
  German = 15,
  Greek = 16,
  Hebrew = 17,
  Hungarian = 18,
  Icelandic = 19,
  Indonesian = 20,
  Italian = 21,
  Japanese = 22,
  Korean = 23,
  Latvian = 24,
  Lithuanian = 25,
  Norwegian = 26,
  Polish = 27,
  Portuguese = 28,
  Romanian = 29,
  Russian = 30,
  SerboCroatian = 31,
  Slovak = 32,
  Slovenian = 33,
  Spanish = 34,
  Swedish = 35,
  Thai = 36,
  Turkish = 37,
  Ukrainian = 38,
  Vietnamese = 39,
  ChineseSimplified = 40,
  ChineseTraditional = 41,
  Unknown = 42,
};

// "Afrikaans" ... "ChineseTraditional", "Unknown"; "Unknown" for values outside the enumeration.
const char* systemLanguageName(SystemLanguage language);
// The inverse of systemLanguageName (exact names); nullopt for anything else.
std::optional<SystemLanguage> systemLanguageFromName(std::string_view name);
// A POSIX locale name ("ar_EG.UTF-8", "zh_TW", "pt_BR@euro", "C") as a
// system language; Unknown when the language is not one of the enumeration.
SystemLanguage systemLanguageFromLocale(std::string_view locale);

class DeviceInfo {
 public:
  // Read from LANG on first use (after reset: again).
  static SystemLanguage systemLanguage();
  static void setSystemLanguage(SystemLanguage language);
  static void reset();
};

}  // namespace engine
