// Arabic shaping: joined forms and visual order, lines, digits, diacritics,
// bad bytes; rich text with tags kept around their words; the self-updating
// shaped label.
#include <regex>

#include "UiFixture.h"
#include "engine/ComponentRegistry.h"
#include "engine/RectTransform.h"
#include "engine/SceneLoader.h"
#include "ui/ArabicLabel.h"
#include "ui/ArabicSupport.h"
#include "ui/LangComponents.h"
#include "core/HostLog.h"
#include "ui/LangUtil.h"

namespace {

// Expected strings hold Unicode presentation forms in drawing order, left to right. "بب" is an
// initial beh (U+FE91) followed by a final beh (U+FE90), so the reversed result starts with
// U+FE90.
TEST(ArabicShape, JoinedFormsInVisualOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // "سلام" has four letters but three glyphs: lam and alef merge into U+FEFC, and meem stays
  // isolated because alef does not join to the letter after it. In the bad-byte rows \xd8 opens a
  // two-byte sequence that the text cuts off, and \xe0 does not accept \x80 as its second byte, so
  // each of those two bytes gets its own U+FFFD. Replacements move with the reversal like letters
  // do.
  const Case cases[] = {
      {"initial and final beh, reversed", "بب", "\uFE90\uFE91"},
      {"lam-alef ligature", "لا", "\uFEFB"},
      {"ligature inside a word", "سلام", "\uFEE1\uFEFC\uFEB3"},
      {"digits keep their order", "عدد 123", "123 \uFEA9\uFEAA\uFECB"},
      {"brackets mirrored", "(بب)", "(\uFE90\uFE91)"},
      {"diacritics dropped", "بَب", "\uFE90\uFE91"},
      {"latin text stays", "Velmor 2", "Velmor 2"},
      {"lines keep their order", "بب\nلا", "\uFE90\uFE91\n\uFEFB"},
      {"carriage return stays at the line end", "بب\r\nلا", "\uFE90\uFE91\r\n\uFEFB"},
      {"empty", "", ""},
      {"empty lines", "\n\n", "\n\n"},
      {"bad byte", "\xff", "\uFFFD"},
      {"cut sequence", "ب\xd8", "\uFFFD\uFE8F"},
      // One U+FFFD per maximal ill-formed subpart, as every reader of the host.
      {"overlong encoding", "\xc0\xaf", "\uFFFD\uFFFD"},
      {"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"bad second byte before a letter", "\xe0\x80\u0628", "\uFE8F\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArabicSupport::Fix(c.text), c.expected) << c.name;
}

TEST(ArabicShape, FlagsShowDiacriticsAndHinduDigits) {
  // Only the presence of the fatha is checked, not its place among the reversed glyphs.
  EXPECT_NE(ArabicSupport::Fix("بَب", true).find("\u064E"), std::string::npos);
  // The digits change their code points but still read 1, 2, 3 from left to right, while the word
  // moves behind them.
  EXPECT_EQ(ArabicSupport::Fix("عدد 123", false, true), "\u0661\u0662\u0663 \uFEA9\uFEAA\uFECB");
  // GetArabicText must match Fix with both flags off, so scripts get Western digits and no
  // diacritics.
  EXPECT_EQ(LangUtil::GetArabicText("عدد 123"), ArabicSupport::Fix("عدد 123", false, false));
}

TEST(ArabicTags, FoundLikeTheShortestRunOnOneLine) {
  struct Case {
    const char* text;
    std::vector<std::string> tags;
  };
  // A tag runs from the first "<" to the nearest ">", so "<<a>" is one tag that keeps both opening
  // brackets. A line break ends the attempt: in "<x\n<y>" the search goes on after the break and
  // finds "<y>" alone.
  const Case cases[] = {
      {"<a><b>", {"<a>", "<b>"}},
      {"<<a>", {"<<a>"}},
      {"a>b<c", {}},
      {"<x\n<y>", {"<y>"}},
      {"<>", {"<>"}},
      {"<color=#ff0000>w</color>", {"<color=#ff0000>", "</color>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ArabicSupport::FindTags(c.text), c.tags) << c.text;
}

class RichArabic : public UiFixture {
 protected:
  static const std::regex& placeholder() {
    // Ten digits is the shape of a placeholder that stands in for a tag during shaping. The static
    // local is compiled once, on first use.
    static const std::regex r("[0-9]{10}");
    return r;
  }
};

TEST_F(RichArabic, ColouredWordKeepsItsTagsInTheTip) {
  // A loading tip for "ar": words come out right to left, the tag pair around its word.
  const std::string tip = "جاري <color=#ff0000>التحميل</color> الآن";
  // The expectation is put together word by word from GetArabicText, so this test fails on wrong
  // order or tag placement and leaves glyph choice to the shape tests.
  const std::string expected = LangUtil::GetArabicText("الآن") + " <color=#ff0000>" + LangUtil::GetArabicText("التحميل") +
                               "</color> " + LangUtil::GetArabicText("جاري");
  EXPECT_EQ(LangUtil::GetRichArabicText(tip), expected);
}

TEST_F(RichArabic, TagPairsAreSetRightPerSpan) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
  };
  const std::string b = LangUtil::GetArabicText("بب");
  // The shared-tag row has two identical opening tags, which must still end up around their own
  // words. The adjacent row shows that an empty pair moves to the left of the word yet keeps its
  // opening tag before its closing one.
  const Case cases[] = {
      {"two tag pairs", "<b>بب</b> و <color=#00ff00>لا</color>",
       "<color=#00ff00>\uFEFB</color> " + LangUtil::GetArabicText("و") + " <b>" + b + "</b>"},
      {"spans sharing their tag texts", "<color=#ff0000>لا</color> و <color=#ff0000>بب</color>",
       "<color=#ff0000>" + b + "</color> " + LangUtil::GetArabicText("و") + " <color=#ff0000>\uFEFB</color>"},
      {"adjacent tags", "بب<b></b>", "<b></b>" + b},
      {"latin word", "<i>Velmor</i> لا", "\uFEFB <i>Velmor</i>"},
      {"several lines", "<b>بب</b>\n<i>لا</i>", "<b>" + b + "</b>\n<i>\uFEFB</i>"},
  };
  for (const auto& c : cases) EXPECT_EQ(LangUtil::GetRichArabicText(c.source), c.expected) << c.name;
}

TEST_F(RichArabic, PlainAndUnbalancedTextIsShapedAsItIs) {
  // These rows hold 0, 3, 1, 0 and 1 tags. The last has just "</b>", since the line break keeps
  // "<b\n>" from counting. With no tags or an odd number of them, the result must equal plain
  // shaping.
  const std::string cases[] = {"جاري التحميل", "<b>بب</b> <i>", "<b>", "a > b", "<b\n>بب</b>"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    log.clear();
    EXPECT_EQ(LangUtil::GetRichArabicText(text), LangUtil::GetArabicText(text));
    EXPECT_TRUE(infoTexts().empty()) << "no placeholder step";
  }
}

TEST_F(RichArabic, OneLogLinePerTagFound) {
  struct Case {
    const char* text;
    size_t tags;
  };
  // Tags are counted by occurrence, not by distinct text: the last row repeats "<b>" and "</b>"
  // and still logs four lines.
  const Case cases[] = {{"<b>بب</b>", 2}, {"<b>بب</b> و <i>لا</i>", 4}, {"<b>بب</b> <b>لا</b>", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.clear();
    LangUtil::GetRichArabicText(c.text);
    const auto lines = infoTexts();
    ASSERT_EQ(lines.size(), c.tags);
    // regex_match has to cover the whole line, so any text beside the ten digits fails.
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, placeholder())) << line;
  }
  HostLog::EnableLog = false;
  log.clear();
  LangUtil::GetRichArabicText("<b>بب</b>");
  EXPECT_TRUE(log.lines().empty()) << "the placeholders go through Util.Log";
}

TEST_F(RichArabic, PlaceholdersNeverTakeDigitsOfTheText) {
  const std::string source = "رقم 1234567890 <b>بب</b>";
  // The first draw already occurs in the source, 7 is not ten digits long, and the second
  // 2000000001 is already taken. That leaves 2000000001 and 2000000002 for the two tags.
  std::vector<uint32_t> draws = {1234567890u, 7u, 2000000001u, 2000000001u, 2000000002u, 2000000003u};
  size_t next = 0;
  // Once the list is used up, the generator goes on with growing ten-digit numbers, so FixRich can
  // always find a free one and the test cannot hang.
  auto draw = [&]() -> uint32_t { return next < draws.size() ? draws[next++] : 2100000000u + next++; };
  const std::string shaped = ArabicSupport::FixRich(source, draw);
  // The number from the text must survive with its digits in order, which shows that it was not
  // swapped for a tag.
  EXPECT_EQ(shaped, "<b>" + LangUtil::GetArabicText("بب") + "</b> 1234567890 " + LangUtil::GetArabicText("رقم"));
  EXPECT_EQ(infoTexts(), (std::vector<std::string>{"2000000001", "2000000002"}));
}

TEST_F(RichArabic, ABrokenGeneratorFallsBackToPlainShaping) {
  const std::string source = "<b>1111111111</b>";
  // The one number on offer is part of the text, so no draw is ever usable. FixRich has to stop
  // trying and shape the source with its tags as ordinary text.
  auto draw = []() -> uint32_t { return 1111111111u; };
  EXPECT_EQ(ArabicSupport::FixRich(source, draw), ArabicSupport::Fix(source));
}

class ShapedLabel : public UiFixture {};

TEST_F(ShapedLabel, SetArabicTextBindsOneSelfUpdatingLabel) {
  engine::Text* text = label("Tip", nullptr);
  LangUtil::SetArabicText(text, "سلام");
  EXPECT_EQ(text->text, "\uFEE1\uFEFC\uFEB3");
  LangUtil::SetArabicText(text, "بب");
  EXPECT_EQ(text->text, "\uFE90\uFE91");
  // The second call must reuse the component that the first one added. Two of them on one object
  // would both write to the same label.
  EXPECT_EQ(text->gameObject().GetComponents<ArabicLabel>().size(), 1u);
  LangUtil::SetArabicText(nullptr, "بب");  // nothing to bind
}

TEST_F(ShapedLabel, ShapesAgainWhenTheLabelChanges) {
  engine::Text* text = label("Tip", nullptr);
  LangUtil::SetArabicText(text, "بب");
  const std::string shaped = text->text;
  auto* rect = text->gameObject().rectTransform();
  ASSERT_NE(rect, nullptr);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool reshaped;
  };
  // The last row assigns the source text it already has, so a change is judged by value and not by
  // the act of assignment.
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"font size", [&] { text->fontSize += 2; }, true},
      {"rect size", [&] { rect->setSizeDelta({rect->sizeDelta().x + 10, 40}); }, true},
      {"source text", [&] { text->gameObject().GetComponent<ArabicLabel>()->sourceText = "بب"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text written straight to the label acts as a marker: if it is still there after a frame, the
    // component did not shape again.
    text->text = "stale";
    c.change();
    step();
    EXPECT_EQ(text->text, c.reshaped ? shaped : "stale");
  }
  text->gameObject().GetComponent<ArabicLabel>()->sourceText = "لا";
  step();
  EXPECT_EQ(text->text, "\uFEFB");
}

TEST_F(ShapedLabel, FromASceneFile) {
  // The component types must be registered before the scene is built, because the file refers to
  // them by name.
  registerLangComponents(engine::ComponentRegistry::instance());
  // ArabicLabel stands before Text in the list, so it has to cope with a label that is added to
  // the object after it.
  auto built = engine::SceneLoader::build(R"({"objects": [{"name": "Tip", "rect": {},
      "components": [{"type": "ArabicLabel", "sourceText": "عدد 123", "useHinduNumbers": true}, {"type": "Text"}]}]})",
                                          "tip.scene.json", false);
  ASSERT_TRUE(built.ok) << built.error;
  built.activate();
  step();
  EXPECT_EQ(built.roots[0]->GetComponent<engine::Text>()->text, "\u0661\u0662\u0663 \uFEA9\uFEAA\uFECB");
}

}  // namespace
