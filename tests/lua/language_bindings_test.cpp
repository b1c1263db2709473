// Localised text as scripts use it: the LangManager table, the language
// components on a small label tree (LanguageSetting, TextSetting, the
// self-updating Arabic label), the palette, the system-language values, and
// ClientSettings' text tables; bad arguments raise Lua errors.
#include <filesystem>
#include <string>

#include "engine/Prefs.h"
#include "engine/UIComponents.h"
#include "launcher/ClientSettings.h"
#include "lua_fixture.h"
#include "ui/ArabicLabel.h"
#include "ui/Colors.h"
#include "ui/LangManager.h"
#include "ui/LanguageSetting.h"
#include "ui/TextSetting.h"
#include "support/TempFolder.h"

namespace {

using luatest::LuaFixture;

// Builds a small panel tree in the engine and lets Lua snippets and C++ assertions work on the
// same objects. Scripts reach the tree through the globals panel and label, while the raw pointers
// kept here let a test read back what a script changed, or prepare a component before the script
// looks for it. Each test starts from a new tree, because SetUp runs again. Statics such as
// LangManager and ClientSettings are not members, so they are not rebuilt here.
class LanguageBindings : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // A fatal failure ends SetUp and GoogleTest then skips the test body, so no test dereferences
    // the pointers that would still be null.
    ASSERT_TRUE(engine::PlayerPrefs::open(root + "/prefs.sqlite"));
    lua::RegisterAll(*state);

    // Panel > Label (Text, TextSetting, LanguageSetting 42), Panel > Plain (Text)
    panel = engine::GameObject::Create("Panel");
    label = engine::GameObject::Create("Label");
    label->transform().SetParent(&panel->transform());
    text = label->AddComponent<engine::Text>();
    setting = label->AddComponent<TextSetting>();
    // 42 is the value a script expects to read before it writes another one.
    label->AddComponent<LanguageSetting>()->messageId = 42;
    // Plain carries a Text but no LanguageSetting, so the search for language objects has
    // something to pass over. It is also the host for the ArabicLabel.
    plain = engine::GameObject::Create("Plain");
    plain->transform().SetParent(&panel->transform());
    plain->AddComponent<engine::Text>();
    // These are assigned without local, so they stay as globals for the snippets that later run
    // calls execute.
    run(R"(
      panel = GameObject.Find("Panel")
      label = panel.transform:Find("Label").gameObject
    )");
  }

  // The Lua side is torn down while the preferences are still open. They are closed here, before
  // the folder member that holds their file is destroyed along with the fixture.
  void TearDown() override {
    LuaFixture::TearDown();
    engine::PlayerPrefs::close();
  }

  // Must stay declared before root: members are initialised in declaration order, and root reads
  // its path from this one.
  testsupport::TempFolder folder{"velmor-langlua"};
  const std::string root = folder.str();
  engine::GameObject* panel = nullptr;
  engine::GameObject* label = nullptr;
  engine::GameObject* plain = nullptr;
  engine::Text* text = nullptr;
  TextSetting* setting = nullptr;
};

TEST_F(LanguageBindings, LangManagerLoadsLinesAndAnswersGetLang) {
  // The explicit n gives the length, since # is unreliable on a table with a nil hole. The empty
  // and nil elements are skipped. A repeated key takes its last line, and only the second field
  // counts, so "a|x" followed by "a|y|z" gives "y".
  run(R"(
    LangManager.Init({"a|x", "", "b|two", nil, "a|y|z", n = 5})
    assert(LangManager.getLang("a") == "y", LangManager.getLang("a"))
    assert(LangManager.getLang("b") == "two")
    assert(LangManager.getLang("missing") == "")
    local dict = LangManager.langDict
    assert(dict.a == "y" and dict.b == "two")
    dict.a = "changed"   -- a copy: the table stays
    assert(LangManager.getLang("a") == "y")
  )");
  // Read from C++ as well, to show that the script's write to its copy did not reach the host's
  // table.
  EXPECT_EQ(LangManager::getLang("a"), "y");
}

TEST_F(LanguageBindings, LanguageComponentsOnALabelTree) {
  // Out-of-range colour types do not fail: -1 gives the white tag, and 99 gives a colour with
  // alpha 0. GetColorByFloat takes channels from 0 to 255, so 255 reads back as 1. The last
  // assignment leaves the state that the C++ checks below look at.
  run(R"(
    local marked = Util.GetLangGameObjects(panel)
    assert(#marked == 1 and marked[1] == label)
    local lang = label:GetComponent("LanguageSetting")
    assert(lang.messageId == 42)
    lang.messageId = 7

    local ts = label:GetComponent("TextSetting")
    assert(ts.TEXT == label:GetComponent("Text"))
    assert(ts.TEXT_COLOR_TYPE == 0)
    ts.TEXT_COLOR_TYPE = 10          -- QualityBlue "369bcf"
    assert(ts.TEXT_COLOR_TYPE == 10)
    assert(Colors.GetColorStrByColorType(10) == "<color=#369bcf>")
    assert(Colors.GetColorStrByColorType(-1) == "<color=#ffffff>")
    assert(Colors.GetColorByColorType(99).a == 0)
    assert(Colors.GetColorByOxStr("").r == 1)
    local c = Colors.GetColorByFloat(255, 0, 51, 255)
    assert(c.r == 1 and c.g == 0 and c.a == 1)
    assert(Colors.s_colorEnd == "</color>")
    ts.TEXT_COLOR_TYPE = -1          -- None: transparent black
  )");
  auto* lang = label->GetComponent<LanguageSetting>();
  EXPECT_EQ(lang->messageId, 7);
  EXPECT_EQ(setting->TEXT_COLOR_TYPE(), Colors::ColorType::None);
  // Setting the type recolours the Text at once, with no refresh call in between.
  EXPECT_EQ(text->color.a, 0.0f);
}

TEST_F(LanguageBindings, TextSettingRecoloursItsLabel) {
  // The hex pairs become fractions of 255: ff gives 1.0, and 3b is 59, so green and blue are
  // 59/255, about 0.231.
  run("label:GetComponent('TextSetting').TEXT_COLOR_TYPE = 13");  // QualityRed "ff3b3b"
  EXPECT_FLOAT_EQ(text->color.r, 1.0f);
  EXPECT_FLOAT_EQ(text->color.g, 0x3b / 255.0f);
  EXPECT_FLOAT_EQ(text->color.b, 0x3b / 255.0f);
}

TEST_F(LanguageBindings, TheArabicLabelShapesItsSourceIntoTheLabel) {
  // Added before the script runs, because the script looks it up with GetComponent.
  auto* shaped = plain->AddComponent<ArabicLabel>();
  // Equality with Util.GetArabicText alone would also hold if neither side shaped anything, so the
  // last assertion demands that the text really differs from its source.
  run(R"(
    local plain = panel.transform:Find("Plain").gameObject
    local al = plain:GetComponent("ArabicLabel")
    assert(al.showTashkeel == false and al.useHinduNumbers == false)
    al.sourceText = "مرحبا 12"
    al:Refresh()
    local shown = plain:GetComponent("Text").text
    assert(shown == Util.GetArabicText("مرحبا 12"), shown)
    assert(shown ~= "مرحبا 12", "not shaped")
  )");
  EXPECT_EQ(shaped->sourceText, "مرحبا 12");
}

TEST_F(LanguageBindings, SystemLanguageValuesMatchTheEngineEnumeration) {
  run(R"(
    assert(SystemLanguage.Afrikaans == 0 and SystemLanguage.Arabic == 1)
    assert(SystemLanguage.ChineseSimplified == 40 and SystemLanguage.Unknown == 42)
    AppConst.systemLanguage = SystemLanguage.Thai
  )");
  // The enumeration value reaches the host as a plain integer.
  EXPECT_EQ(AppConst::systemLanguage, 36);
}

TEST_F(LanguageBindings, ClientSettingsTextTablesAsScriptsFillThem) {
  // The stored language decides which column getMessageByLang reads, so it is set before the first
  // lookup.
  engine::PlayerPrefs::SetString("Language", "fr");
  // A lookup tries the stored language, then "en", then the caller's default: SURE has no "fr" and
  // gives "OK", while GONE gives "d". Once the second table is loaded the first is no longer
  // consulted, so SURE falls back to "d". A JSON null leaves a hole in the list without shifting
  // what follows, so 3 stays at index 3.
  run(R"(
    local C = ClientSettings
    assert(C.AUTH_TOKEN == "AUTH_TOKEN", C.AUTH_TOKEN)
    assert(C.BundleVersion == "BundleVersion", C.BundleVersion)
    assert(C.NeedUpdate == false, "NeedUpdate")
    assert(C.settings == nil and C.langObj == nil)
    C.WriteLangSetttings('{"SURE": {"en": "OK", "de": "Ja"}, "NO": {"fr": "Non"}}')
    assert(C.getMessageByLang("SURE", "d") == "OK")      -- no "fr": English
    assert(C.getMessageByLang("NO", "d") == "Non")
    assert(C.getMessageByLang("GONE", "d") == "d")
    assert(C.langObj.SURE.de == "Ja")
    C.WriteLangSetttings2('{"Server_Maintain": "Later"}')
    C.WriteLangSetttings2('{broken')                      -- keeps the earlier table
    assert(C.getMessageByLang("Server_Maintain", "d") == "Later")
    assert(C.getMessageByLang("SURE", "d") == "d")        -- langObj2 alone answers now
    C.WriteLocalSettings("")
    assert(C.GetSocketType() == "1" and C.GetValue("x") == "")
    C.WriteSettings('{"cdn": "http://c", "list": [1, null, 3], "n": 5}')
    assert(C.GetKey("cdn") == "http://c" and C.GetKey("none") == "")
    local s = C.settings
    assert(s.list[1] == 1 and s.list[2] == nil and s.list[3] == 3 and s.n == 5)
    C.NeedUpdate = true
  )");
  EXPECT_TRUE(ClientSettings::NeedUpdate);
  // The rejected text appears in the log, although the script call itself raised no error.
  EXPECT_TRUE(log.contains("{broken"));
}

TEST_F(LanguageBindings, ADeeplyNestedSettingsDocumentIsAnErrorNotACrash) {
  // 5000 nested arrays are accepted by the parser, as the next assertion shows. The refusal comes
  // only when the settings are converted to Lua tables.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  ClientSettings::WriteSettings("{\"a\": " + deep + "}");
  ASSERT_TRUE(ClientSettings::settings);
  const std::string error = failure("return ClientSettings.settings");
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
  run("assert(ClientSettings.GetKey('missing') == '')");  // the state is still sound
}

// Each snippet must fail with a message containing its expected fragment, which is enough to
// identify the argument or member at fault. 2^40 is a valid Lua number but does not fit a 32-bit
// integer, so it tests the range check and not the type check.
TEST_F(LanguageBindings, BadArgumentsRaiseLuaErrors) {
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"LangManager.Init('a|b')", "table"},
      {"LangManager.Init({'a|b', {}})", "element 2"},
      {"LangManager.Init()", "argument"},
      {"LangManager.getLang()", "argument"},
      {"LangManager.getLang({})", "string"},
      {"LangManager.langDict = {}", "langDict"},
      {"label:GetComponent('LanguageSetting').messageId = 'x'", "number"},
      {"label:GetComponent('LanguageSetting').messageId = 2^40", "out of range"},
      {"label:GetComponent('TextSetting').TEXT_COLOR_TYPE = 'red'", "number"},
      {"label:GetComponent('TextSetting').TEXT = 1", "TEXT"},
      {"Colors.GetColorByColorType('x')", "number"},
      {"Colors.GetColorByFloat(1, 2)", "argument"},
      {"Colors.GetColorByOxStr()", "argument"},
      {"local x = SystemLanguage.Klingon", "Klingon"},
      {"SystemLanguage.Arabic = 3", "Arabic"},
      {"ClientSettings.WriteSettings({})", "string"},
      {"ClientSettings.getMessageByLang('a')", "argument"},
      {"ClientSettings.settings = {}", "settings"},
      {"ClientSettings.NeedUpdate = 'yes'", "boolean"},
      {"TextSetting.TEXT_COLOR_TYPE = 3", "TEXT_COLOR_TYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // Init({'a|b', {}}) has a good first element and a bad second one. The empty table shows that a
  // failed Init loads nothing, not even the lines before the error.
  EXPECT_TRUE(LangManager::langDict.empty());
}

}  // namespace
