// The text palette and its tags, colours from bytes and hex text, the
// TextSetting label component and the font refresh of a subtree.
#include <stdexcept>

#include "UiFixture.h"
#include "engine/ComponentRegistry.h"
#include "engine/Lifetime.h"
#include "engine/SceneLoader.h"
#include "ui/LangComponents.h"
#include "ui/LanguageSetting.h"
#include "ui/TextSetting.h"
#include "ui/LangUtil.h"

namespace {

using CT = Colors::ColorType;
using engine::Color;

class Palette : public UiFixture {};

TEST_F(Palette, TagsAndColoursReproduceTheTable) {
  // The position in this list is the numeric value of the colour type, so the order matters as
  // much as the digits.
  const char* hex[14] = {"a9b2bc", "cfbf9a", "bfb8b9", "dce7f7", "f4e3da", "f3e5bd", "bac2cc",
                         "8c9199", "a9b2bc", "8db73a", "369bcf", "c345c5", "f0db2b", "ff3b3b"};
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    const auto type = static_cast<CT>(i);
    EXPECT_EQ(Colors::GetColorStrByColorType(type), std::string("<color=#") + hex[i] + ">");
    const Color c = Colors::GetColorByColorType(type);
    // Each channel is a two-digit slice read in base 16: "369bcf" gives 54, 155 and 207, which are
    // then divided by 255.
    const int r = std::stoi(std::string(hex[i], 2), nullptr, 16);
    const int g = std::stoi(std::string(hex[i] + 2, 2), nullptr, 16);
    const int b = std::stoi(std::string(hex[i] + 4, 2), nullptr, 16);
    EXPECT_EQ(c, Color(r / 255.0f, g / 255.0f, b / 255.0f, 1));
  }
  // The loop works with numbers alone. This line ties the name QualityBlue to entry 10, so
  // reordering the enum is noticed.
  EXPECT_EQ(Colors::GetColorStrByColorType(CT::QualityBlue), "<color=#369bcf>");
  EXPECT_EQ(Colors::s_colorEnd, "</color>");
}

TEST_F(Palette, OutsideThePaletteIsTransparentBlackAndAWhiteTag) {
  // Both sides of the range are tried, with -1 and 14 as the nearest values outside 0 to 13. The
  // two lookups fall back differently: the colour is fully transparent, while the tag is opaque
  // white, so tagged text stays visible.
  for (int v : {-1, 14, 15, -7, 1000}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Colors::GetColorByColorType(static_cast<CT>(v)), Color(0, 0, 0, 0));
    EXPECT_EQ(Colors::GetColorStrByColorType(static_cast<CT>(v)), "<color=#ffffff>");
  }
}

TEST_F(Palette, BuiltOnFirstUseOfAPaletteLookupOnly) {
  // The palette is static state shared by the whole process, so this test needs it unbuilt at the
  // start, even when other tests have already used it. These two conversions work from their
  // arguments and must leave it that way.
  Colors::GetColorByFloat(1, 2, 3, 4);
  Colors::GetColorByOxStr("ff0000");
  EXPECT_FALSE(Colors::s_has_init);
  EXPECT_EQ(Colors::s_arr_colorStr[10], "");
  // CT::None lies outside the palette, yet asking for it still fills the whole table, as entry 10
  // shows below.
  Colors::GetColorStrByColorType(CT::None);
  EXPECT_TRUE(Colors::s_has_init);
  EXPECT_EQ(Colors::s_arr_colorStr[10], "<color=#369bcf>");
}

TEST_F(Palette, ColoursFromBytesAndHexText) {
  // Arguments run from 0 to 255 and are scaled to 0 to 1: 51 / 255 is 0.2 and 102 / 255 is 0.4.
  // The fourth one is alpha.
  EXPECT_EQ(Colors::GetColorByFloat(255, 0, 51, 102), Color(1, 0, 0.2f, 0.4f));
  struct Case {
    const char* hex;
    Color expected;
    bool warns;
  };
  // Empty text means white and is no mistake, so it does not warn. Text that is too short or has a
  // character that is not a hex digit also gives white, but with one warning; a leading "#" counts
  // as such a character. Alpha is 1 in every row.
  const Case cases[] = {
      {"ff3b3b", {1, 59 / 255.0f, 59 / 255.0f, 1}, false},
      {"FF3B3B", {1, 59 / 255.0f, 59 / 255.0f, 1}, false},
      {"00000080", {0, 0, 0, 1}, false},  // only the first six digits count
      {"", Color::white(), false},
      {"#ff0000", Color::white(), true},
      {"abc", Color::white(), true},
      {"zz0000", Color::white(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    // Cleared for each row, since the warnings are counted and those of an earlier row would add
    // up.
    log.clear();
    EXPECT_EQ(Colors::GetColorByOxStr(c.hex), c.expected);
    EXPECT_EQ(linesAt(engine::LogLevel::Warning), c.warns ? 1u : 0u);
  }
}

class TextSettingTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // Templates name their components by type, so registration has to come before any LoadTemplate
    // call in these tests.
    registerLangComponents(engine::ComponentRegistry::instance());
  }
};

TEST_F(TextSettingTest, TemplateTypeColoursTheLabelAndCopiesColourTheirOwn) {
  auto made = engine::LoadTemplate(R"({"name": "Name", "rect": {},
      "components": [{"type": "Text", "text": "x"}, {"type": "TextSetting", "m_text_colorType": "QualityBlue"},
                     {"type": "LanguageSetting", "messageId": 1203}]})",
                                   "name.prefab.json");
  ASSERT_TRUE(made) << made.error;
  // Both objects come from the same template. If a copy held on to the label of another object,
  // recolouring the second would show up on the first.
  engine::GameObject* first = engine::Instantiate(*made.root);
  engine::GameObject* second = engine::Instantiate(*made.root);
  auto* setting = first->GetComponent<TextSetting>();
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(first->GetComponent<LanguageSetting>()->messageId, 1203);
  // TEXT() must lead to the label on the same object as the setting, not to the one in the
  // template.
  EXPECT_EQ(setting->TEXT(), first->GetComponent<engine::Text>());
  EXPECT_EQ(first->GetComponent<engine::Text>()->color, Colors::GetColorByColorType(CT::QualityBlue));

  second->GetComponent<TextSetting>()->TEXT_COLOR_TYPE(CT::QualityRed);
  EXPECT_EQ(second->GetComponent<TextSetting>()->TEXT_COLOR_TYPE(), CT::QualityRed);
  EXPECT_EQ(second->GetComponent<engine::Text>()->color, Colors::GetColorByColorType(CT::QualityRed));
  EXPECT_EQ(first->GetComponent<engine::Text>()->color, Colors::GetColorByColorType(CT::QualityBlue))
      << "a copy recolours its own label, not the original's";

  // None has no palette entry, so the label gets the transparent fallback and disappears instead
  // of keeping its blue.
  setting->TEXT_COLOR_TYPE(CT::None);
  EXPECT_EQ(first->GetComponent<engine::Text>()->color, Color(0, 0, 0, 0));
}

TEST_F(TextSettingTest, WithoutALabelOnlyTheTypeIsKept) {
  engine::GameObject* g = child("NoLabel", nullptr);
  auto* setting = g->AddComponent<TextSetting>();
  EXPECT_EQ(setting->TEXT(), nullptr);
  // There is no label to colour here, so the setter has to store the type and get by with a null
  // TEXT().
  setting->TEXT_COLOR_TYPE(CT::Wheat);
  EXPECT_EQ(setting->TEXT_COLOR_TYPE(), CT::Wheat);
}

TEST_F(TextSettingTest, FileFieldsAreCheckedByName) {
  struct Case {
    const char* component;
    bool ok;
  };
  // A colour type may be given as a number or as a known name. An unknown name, an unknown field
  // or a value of the wrong JSON type makes the whole template fail.
  const Case cases[] = {
      {R"({"type": "TextSetting", "m_text_colorType": 9})", true},
      {R"({"type": "TextSetting", "m_text_colorType": "Golden"})", false},
      {R"({"type": "TextSetting", "colour": 1})", false},
      {R"({"type": "LanguageSetting", "messageId": "12"})", false},
      {R"({"type": "ArabicLabel", "sourceText": "نص", "showTashkeel": true, "useHinduNumbers": false})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    auto made = engine::LoadTemplate(std::string(R"({"name": "T", "components": [{"type": "Text"}, )") + c.component + "]}",
                                     "t.prefab.json");
    EXPECT_EQ(made.ok, c.ok) << made.error;
    if (!c.ok) {
      // The error has to name the file, so that a bad template can be found from the message
      // alone.
      EXPECT_NE(made.error.find("t.prefab.json"), std::string::npos);
    }
  }
}

class FontRefresh : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The table goes from language to style to font name. It has no "en_US" entry, which the
    // default language test relies on.
    FontTable::fonts["en"] = {{"Bold", "Latin-Bold"}, {"Regular", "Latin-Regular"}};
    FontTable::fonts["th"] = {{"Bold", "Thai-Bold"}, {"Regular", "Thai-Regular"}};
  }
};

TEST_F(FontRefresh, BoldByCaseSensitiveNameAndTextsCleared) {
  AppConst::lang = "th";
  engine::GameObject* panel = child("Panel", nullptr);
  struct Case {
    const char* font;
    const char* text;
    const char* expectedFont;
  };
  // The style is picked by looking for "Bold" anywhere in the current font name: "HeadingBold"
  // matches, "Latin-bold" and "BOLD" do not. Everything else, an empty name included, becomes
  // Regular.
  const Case cases[] = {
      {"Latin-Bold", "placeholder", "Thai-Bold"},
      {"HeadingBold", "", "Thai-Bold"},
      {"Latin-bold", "x", "Thai-Regular"},
      {"BOLD", "x", "Thai-Regular"},
      {"Latin-Regular", "x", "Thai-Regular"},
      {"", "", "Thai-Regular"},
  };
  std::vector<engine::Text*> labels;
  engine::GameObject* hidden = child("Hidden", panel);
  // Odd rows go under the hidden object and even ones under the panel, so rows 1, 3 and 5 check
  // labels in an inactive branch.
  for (size_t i = 0; i < std::size(cases); ++i)
    labels.push_back(label("L" + std::to_string(i), i % 2 ? hidden : panel, cases[i].font, cases[i].text));
  hidden->SetActive(false);

  LangUtil::RefreshTextFont(panel);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].font);
    EXPECT_EQ(labels[i]->font, cases[i].expectedFont) << "inactive labels too";
    EXPECT_EQ(labels[i]->text, "");
  }
}

TEST_F(FontRefresh, ThaiOverflowsVerticallyOnlyOnNewerIos) {
  struct Case {
    const char* lang;
    bool newerIos;
    engine::VerticalWrapMode expected;
  };
  // Overflow needs both Thai and the newer system. Each of the other two rows takes away one of
  // these conditions.
  const Case cases[] = {
      {"th", true, engine::VerticalWrapMode::Overflow},
      {"th", false, engine::VerticalWrapMode::Truncate},
      {"en", true, engine::VerticalWrapMode::Truncate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.newerIos ? " iOS 13+" : ""));
    AppConst::lang = c.lang;
    AppConst::iOSBeHigherThen13 = c.newerIos;
    // A new panel for each row keeps the Overflow set by the first row from showing up in the next
    // ones.
    engine::GameObject* panel = child("Panel", nullptr);
    engine::Text* text = label("Label", panel, "Latin-Regular", "x");
    LangUtil::RefreshTextFont(panel);
    EXPECT_EQ(text->verticalOverflow, c.expected);
  }
}

TEST_F(FontRefresh, MissingLanguageOrKeyFailsBeforeAnyChange) {
  engine::GameObject* panel = child("Panel", nullptr);
  engine::Text* text = label("Label", panel, "Latin-Bold", "keep");
  // "ko" has no table entry at all, while "ar" has one without Bold, which this label needs. Both
  // lookups must throw before the label is written to, so its text and font stay as they were.
  FontTable::fonts["ar"] = {{"Regular", "Arabic-Regular"}};
  for (const char* lang : {"ko", "ar"}) {
    SCOPED_TRACE(lang);
    AppConst::lang = lang;
    EXPECT_THROW(LangUtil::RefreshTextFont(panel), std::out_of_range);
    EXPECT_EQ(text->text, "keep");
    EXPECT_EQ(text->font, "Latin-Bold");
  }
  AppConst::lang = "ko";
  // The language is still the missing "ko", so this passes only because the table is not consulted
  // when there is no label.
  EXPECT_NO_THROW(LangUtil::RefreshTextFont(child("Empty", nullptr))) << "no label, nothing to look up";
  EXPECT_NO_THROW(LangUtil::RefreshTextFont(nullptr));
}

TEST_F(FontRefresh, DefaultLanguageNeedsItsOwnEntry) {
  // AppConst.lang starts as "en_US", which the table must hold itself.
  engine::GameObject* panel = child("Panel", nullptr);
  label("Label", panel);
  EXPECT_EQ(AppConst::lang, "en_US");
  EXPECT_THROW(LangUtil::RefreshTextFont(panel), std::out_of_range);
  // Copying the "en" fonts under the full name is enough; the lookup does not shorten "en_US" to
  // "en" by itself.
  FontTable::fonts["en_US"] = FontTable::fonts["en"];
  LangUtil::RefreshTextFont(panel);
  EXPECT_EQ(panel->GetComponentInChildren<engine::Text>()->font, "Latin-Regular");
}

}  // namespace
