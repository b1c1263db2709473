// System language to language code, the device setting read from LANG, the
// language table and the marked labels of a subtree.
#include <cstdlib>

#include "UiFixture.h"
#include "ui/LanguageSetting.h"
#include "ui/LangUtil.h"

namespace {

using SL = SystemLanguage;

TEST(SystemLanguageCodes, EveryLanguageOfTheTableAndTheUnmappedOnes) {
  struct Case {
    SL language;
    const char* code;
  };
  // Hebrew maps to the older code "iw" and Norwegian to "no". Only the two specific Chinese values
  // have codes of their own; plain Chinese falls back to English, as does 99, which lies outside
  // the enum.
  const Case cases[] = {
      {SL::Afrikaans, "af"},  {SL::Arabic, "ar"},      {SL::Basque, "eu"},      {SL::Belarusian, "be"},
      {SL::Bulgarian, "bg"},  {SL::Catalan, "ca"},     {SL::Czech, "cs"},       {SL::Danish, "da"},
      {SL::Dutch, "nl"},      {SL::English, "en"},     {SL::Estonian, "et"},    {SL::Finnish, "fi"},
      {SL::French, "fr"},     {SL::German, "de"},      {SL::Greek, "el"},       {SL::Hebrew, "iw"},
      {SL::Hungarian, "hu"},  {SL::Icelandic, "is"},   {SL::Indonesian, "id"},  {SL::Italian, "it"},
      {SL::Japanese, "ja"},   {SL::Korean, "ko"},      {SL::Latvian, "lv"},     {SL::Lithuanian, "lt"},
      {SL::Norwegian, "no"},  {SL::Polish, "pl"},      {SL::Portuguese, "pt"},  {SL::Romanian, "ro"},
      {SL::Russian, "ru"},    {SL::Slovak, "sk"},      {SL::Spanish, "es"},     {SL::Swedish, "sv"},
      {SL::Thai, "th"},       {SL::Turkish, "tr"},     {SL::Ukrainian, "uk"},   {SL::Vietnamese, "vi"},
      {SL::ChineseSimplified, "zh-CN"}, {SL::ChineseTraditional, "zh-TW"},
      // Not in the table: English.
      {SL::Chinese, "en"},    {SL::Slovenian, "en"},   {SL::Faroese, "en"},     {SL::SerboCroatian, "en"},
      {SL::Unknown, "en"},    {static_cast<SL>(99), "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(langCodeOf(c.language), c.code) << systemLanguageName(c.language);
}

TEST(SystemLanguageCodes, NamesRoundTrip) {
  // The loop relies on the values running without gaps from 0 to Unknown as the last one. A
  // language placed after Unknown would not be covered.
  for (int i = 0; i <= static_cast<int>(SL::Unknown); ++i) {
    const auto language = static_cast<SL>(i);
    EXPECT_EQ(systemLanguageFromName(systemLanguageName(language)), language) << i;
  }
  // Names are matched with their case, and an unknown one gives no value instead of SL::Unknown.
  EXPECT_EQ(systemLanguageFromName("arabic"), std::nullopt);
  // The round trip would pass with any set of distinct names, so one is also checked by its
  // spelling.
  EXPECT_STREQ(systemLanguageName(SL::ChineseSimplified), "ChineseSimplified");
}

TEST(SystemLanguageCodes, LocaleNames) {
  struct Case {
    const char* locale;
    SL language;
  };
  // Anything after "." or "@" is dropped, case does not matter, and "-" separates as well as "_".
  // The region decides only for Chinese here: CN and SG are simplified, TW and HK traditional, and
  // "zh" alone stays plain Chinese.
  const Case cases[] = {
      {"ar_EG.UTF-8", SL::Arabic},          {"zh_CN.UTF-8", SL::ChineseSimplified}, {"zh_SG", SL::ChineseSimplified},
      {"zh_TW.Big5", SL::ChineseTraditional}, {"zh_HK.UTF-8", SL::ChineseTraditional}, {"zh", SL::Chinese},
      {"he_IL.UTF-8", SL::Hebrew},          {"iw_IL", SL::Hebrew},                   {"nb_NO.UTF-8", SL::Norwegian},
      {"sr_RS@latin", SL::SerboCroatian},   {"sl_SI.UTF-8", SL::Slovenian},          {"pt_BR@euro", SL::Portuguese},
      {"TH_th", SL::Thai},                  {"en-US", SL::English},                  {"C", SL::Unknown},
      {"C.UTF-8", SL::Unknown},             {"POSIX", SL::Unknown},                  {"", SL::Unknown},
      {"xx_YY", SL::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(systemLanguageFromLocale(c.locale), c.language) << c.locale;
}

// LANG belongs to the whole process, so this fixture saves it before each test and puts it back
// afterwards; otherwise the value set by one test would leak into the next.
class DeviceLanguage : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    const char* lang = std::getenv("LANG");
    // Being unset and being empty are different states, and the flag lets TearDown restore the
    // right one.
    hadLang_ = lang != nullptr;
    // The value is copied because the pointer from getenv may no longer be valid after setenv or
    // unsetenv.
    if (lang) savedLang_ = lang;
  }
  void TearDown() override {
    if (hadLang_) ::setenv("LANG", savedLang_.c_str(), 1);
    else ::unsetenv("LANG");
    UiFixture::TearDown();
  }

 private:
  bool hadLang_ = false;
  std::string savedLang_;
};

TEST_F(DeviceLanguage, ComesFromLangUntilSet) {
  struct Case {
    const char* lang;  // null: unset
    const char* code;
  };
  // A locale passes through two tables: "zh.UTF-8" becomes plain Chinese, which has no code of its
  // own and therefore ends as "en". Slovenian takes the same way, and so does an unset LANG by way
  // of Unknown.
  const Case cases[] = {{"th_TH.UTF-8", "th"}, {"zh_CN.UTF-8", "zh-CN"}, {"zh_CN", "zh-CN"}, {"zh.UTF-8", "en"},
                        {"sl_SI.UTF-8", "en"}, {"he_IL.UTF-8", "iw"},   {nullptr, "en"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(unset)");
    if (c.lang) ::setenv("LANG", c.lang, 1);
    else ::unsetenv("LANG");
    // The reset comes after LANG is changed and before it is read, so each row is answered from
    // its own value and not from an earlier one.
    DeviceInfo::reset();
    EXPECT_EQ(LangUtil::GetLocalLang(), c.code);
  }
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  // LANG now says French, so "ko" can only come from the value set here.
  DeviceInfo::setSystemLanguage(SL::Korean);
  EXPECT_EQ(LangUtil::GetLocalLang(), "ko") << "a set language wins over LANG";
}

class LangTable : public UiFixture {};

TEST_F(LangTable, LaterLinesReplaceAndExtraPartsAreDropped) {
  // The part before the first "|" is the key and the next part the value: "a|y|z" stores "y" and
  // drops "z". The later line replaces "x", which leaves one entry out of three lines.
  LangManager::Init(std::vector<std::string>{"a|x", "", "a|y|z"});
  EXPECT_EQ(LangManager::getLang("a"), "y");
  EXPECT_EQ(LangManager::langDict.size(), 1u);
}

TEST_F(LangTable, LinesAreTakenAsTheyAre) {
  // Missing and empty lines are skipped without a word, and spaces around keys and values are
  // kept. "|no key" is stored under the empty key, while "note" has no separator and is the one
  // line that warns.
  LangManager::Init(std::vector<std::optional<std::string>>{
      " k |  spaced ", std::nullopt, "", "empty|", "|no key", "tip|Loading {0}%|", "note", "k2|a|b|c"});
  const std::map<std::string, std::string> expected = {
      {" k ", "  spaced "}, {"empty", ""}, {"", "no key"}, {"tip", "Loading {0}%"}, {"k2", "a"}};
  // The whole table is compared, so a stray entry for "note" or for an empty line would fail here.
  EXPECT_EQ(LangManager::langDict, expected);
  EXPECT_EQ(linesAt(engine::LogLevel::Warning), 1u) << "one warning for the line without \"|\"";
  // An absent key reads as empty text, just like the stored "empty" entry, so getLang alone cannot
  // tell the two apart.
  EXPECT_EQ(LangManager::getLang("note"), "");
  EXPECT_EQ(LangManager::getLang("missing"), "");
}

TEST_F(LangTable, InitAddsToWhatIsLoaded) {
  LangManager::Init(std::vector<std::string>{"a|1", "b|2"});
  // A second Init merges into the table: "b" is replaced and "a" stays.
  LangManager::Init(std::vector<std::string>{"b|3"});
  EXPECT_EQ(LangManager::getLang("a"), "1");
  EXPECT_EQ(LangManager::getLang("b"), "3");
}

class LangObjects : public UiFixture {};

TEST_F(LangObjects, MarkedObjectsOfTheActiveSubtreeInOrder) {
  using engine::GameObject;
  GameObject* root = child("Panel", nullptr);
  GameObject* title = child("Title", root);
  GameObject* body = child("Body", root);
  GameObject* deep = child("Deep", body);
  GameObject* hidden = child("Hidden", root);
  GameObject* underHidden = child("UnderHidden", hidden);
  // Markers are added to deep before title, yet the result lists title first, so the order follows
  // the hierarchy. Body has no marker and is still searched for marked children.
  for (GameObject* g : {deep, title, hidden, underHidden}) g->AddComponent<LanguageSetting>()->messageId = 7;
  title->AddComponent<LanguageSetting>();  // a second marker does not list the object twice
  // This drops hidden and also underHidden, which is active itself but has an inactive parent.
  hidden->SetActive(false);

  const auto found = LangUtil::GetLangGameObjects(root);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (std::vector<GameObject*>{title, deep}));

  // When nothing is found the answer is no value, not an empty list, so callers have to check
  // before they use it.
  EXPECT_EQ(LangUtil::GetLangGameObjects(nullptr), std::nullopt);
  // Both objects in this branch carry a marker, so only their inactive state can explain the
  // missing result.
  EXPECT_EQ(LangUtil::GetLangGameObjects(hidden), std::nullopt) << "inactive subtree";
  EXPECT_EQ(LangUtil::GetLangGameObjects(child("Plain", nullptr)), std::nullopt);
}

}  // namespace
