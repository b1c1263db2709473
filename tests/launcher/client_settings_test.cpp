// Client settings and the loading text tables.
#include <nlohmann/json.hpp>

#include "launcher/LauncherFixture.h"

namespace {

using launchertest::LauncherTest;

// A reply table, once set, decides alone, even when it lacks the key. Without one the language
// table is tried for the stored language, then for "en", then the default is returned: stored "de"
// gives "Yes" when fr and en exist, "dflt" when only fr does.
TEST_F(LauncherTest, MessagesComeFromTheReplyTableTheLanguageTableOrTheDefault) {
  struct Case {
    const char* what;
    std::string stored;
    // The unset marker is "-" because empty text is itself an input: the last case writes "" as
    // the reply table and still loses "Oui".
    std::string langObj, langObj2;  // "-" leaves the table unset
    std::string expected;
  };
  const Case cases[] = {
      {"no tables", "fr", "-", "-", "dflt"},
      {"reply table wins", "fr", R"({"SURE": {"fr": "Oui"}})", R"({"SURE": "Sure!"})", "Sure!"},
      {"an empty reply table hides the language table", "fr", R"({"SURE": {"fr": "Oui"}})", "{}", "dflt"},
      {"a reply value that is not text gives the default", "fr", "-", R"({"SURE": 5})", "dflt"},
      {"stored language", "fr", R"({"SURE": {"fr": "Oui", "en": "Yes"}})", "-", "Oui"},
      {"English when the language is missing", "de", R"({"SURE": {"fr": "Oui", "en": "Yes"}})", "-", "Yes"},
      {"default when neither", "de", R"({"SURE": {"fr": "Oui"}})", "-", "dflt"},
      {"default for an unknown key", "fr", R"({"OTHER": {"fr": "x"}})", "-", "dflt"},
      {"empty text written as the reply table", "fr", R"({"SURE": {"fr": "Oui"}})", "", "dflt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in every round: "stored language" follows a case that wrote a reply table, which
    // would still hide the language table.
    prepare();
    engine::PlayerPrefs::SetString("Language", c.stored);
    if (c.langObj != "-") ClientSettings::WriteLangSetttings(c.langObj);
    if (c.langObj2 != "-") ClientSettings::WriteLangSetttings2(c.langObj2);
    EXPECT_EQ(ClientSettings::getMessageByLang("SURE", "dflt"), c.expected);
  }
}

// The first text does not parse; the other three are valid JSON but not objects, and are refused
// just the same.
TEST_F(LauncherTest, MalformedTablesKeepTheEarlierOnes) {
  ClientSettings::WriteLangSetttings2(R"({"SURE": "kept"})");
  for (const char* bad : {"{not json", "[1, 2]", "42", "\"text\""}) {
    SCOPED_TRACE(bad);
    log.clear();
    ClientSettings::WriteLangSetttings2(bad);
    EXPECT_EQ(ClientSettings::getMessageByLang("SURE", "dflt"), "kept");
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, bad) << "the text, then the reason";
    EXPECT_EQ(lines[0].level, engine::LogLevel::Error);
  }
  ClientSettings::WriteLangSetttings(R"({"SURE": {"en": "kept too"}})");
  ClientSettings::WriteLangSetttings("{broken");
  EXPECT_TRUE(log.contains("WriteLangSetttings:{broken"));
  // Looks at the table itself, because the reply table written above is still set and would answer
  // "kept" for SURE whatever the language table holds.
  ASSERT_TRUE(ClientSettings::langObj);
  EXPECT_TRUE(ClientSettings::langObj->contains("SURE"));
}

// Values come back as text whatever their JSON type, so 3 reads as "3" and true as "true".
TEST_F(LauncherTest, SettingsAndLocalSettings) {
  EXPECT_EQ(ClientSettings::GetKey("a"), "") << "never written";
  EXPECT_EQ(ClientSettings::GetSocketType(), "1");
  ClientSettings::WriteSettings(R"({"a": "x", "n": 3, "b": true})");
  EXPECT_TRUE(log.contains(R"(ReadVersionSetttings:{"a": "x", "n": 3, "b": true})"));
  EXPECT_EQ(ClientSettings::GetKey("a"), "x");
  EXPECT_EQ(ClientSettings::GetKey("n"), "3");
  EXPECT_EQ(ClientSettings::GetKey("b"), "true");
  EXPECT_EQ(ClientSettings::GetKey("missing"), "");

  ClientSettings::WriteLocalSettings(R"({"type": "4", "k": "v"})");
  EXPECT_EQ(ClientSettings::GetSocketType(), "4");
  EXPECT_EQ(ClientSettings::GetValue("k"), "v");
  // Unlike a malformed language table, empty text does replace the earlier local settings: the
  // socket type falls from "4" back to "1" and "k" is gone.
  ClientSettings::WriteLocalSettings("");
  EXPECT_TRUE(log.contains("WriteLocalSettings:"));
  EXPECT_EQ(ClientSettings::GetSocketType(), "1");
  EXPECT_EQ(ClientSettings::GetValue("k"), "");
  EXPECT_EQ(ClientSettings::AUTH_TOKEN, "AUTH_TOKEN");
  EXPECT_EQ(ClientSettings::BundleVersion, "BundleVersion");
}

}  // namespace
