// The game's language code for each system language.
#include "ui/SystemLanguage.h"

#include <utility>

namespace {

// Turns a system language into the game's code by scanning a constant table of pairs from the top
// and returning the code of the first row that matches. Supporting another language takes one more
// row and no change to the lookup.
constexpr std::pair<SystemLanguage, const char*> kCodes[] = {
    {SystemLanguage::Afrikaans, "af"},  {SystemLanguage::Arabic, "ar"},     {SystemLanguage::Basque, "eu"},
    {SystemLanguage::Belarusian, "be"}, {SystemLanguage::Bulgarian, "bg"},  {SystemLanguage::Catalan, "ca"},
    {SystemLanguage::Czech, "cs"},      {SystemLanguage::Danish, "da"},     {SystemLanguage::Dutch, "nl"},
    {SystemLanguage::English, "en"},    {SystemLanguage::Estonian, "et"},   {SystemLanguage::Finnish, "fi"},
    {SystemLanguage::French, "fr"},     {SystemLanguage::German, "de"},     {SystemLanguage::Greek, "el"},
    {SystemLanguage::Hebrew, "iw"},     {SystemLanguage::Hungarian, "hu"},  {SystemLanguage::Icelandic, "is"},
    {SystemLanguage::Indonesian, "id"}, {SystemLanguage::Italian, "it"},    {SystemLanguage::Japanese, "ja"},
    {SystemLanguage::Korean, "ko"},     {SystemLanguage::Latvian, "lv"},    {SystemLanguage::Lithuanian, "lt"},
    {SystemLanguage::Norwegian, "no"},  {SystemLanguage::Polish, "pl"},     {SystemLanguage::Portuguese, "pt"},
    {SystemLanguage::Romanian, "ro"},   {SystemLanguage::Russian, "ru"},    {SystemLanguage::Slovak, "sk"},
    {SystemLanguage::Spanish, "es"},    {SystemLanguage::Swedish, "sv"},    {SystemLanguage::Thai, "th"},
    {SystemLanguage::Turkish, "tr"},    {SystemLanguage::Ukrainian, "uk"},  {SystemLanguage::Vietnamese, "vi"},
    {SystemLanguage::ChineseSimplified, "zh-CN"}, {SystemLanguage::ChineseTraditional, "zh-TW"},
};

}  // namespace

std::string langCodeOf(SystemLanguage language) {
  // The scan stops at the first match, so a second row for the same language would have no effect.
  // ChineseTraditional matches in the last row and gives "zh-TW".
  for (const auto& [value, code] : kCodes)
    if (value == language) return code;
  // English has its own row as well, so callers cannot tell an unmapped language from English by
  // the result.
  return "en";
}
