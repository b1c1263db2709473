// The shared text helpers: ASCII trimming and case-blind comparison, hex
// digits, and the one UTF-8 reader and writer with their rule for bad bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Text.h"

using namespace engine;

namespace {

// Runs tables of inputs through the ASCII helpers and through the UTF-8 reader and writer. The
// reader takes one character from the front of a text and reports its length; for bad bytes it
// gives U+FFFD and the length of the bad part, which is how the whole-text functions come to one
// replacement for each such part. The writer appends to a string and puts U+FFFD in place of a
// surrogate or a value past 0x10FFFF. The last test runs reader and writer against each other, so
// a change to the rules of one must be matched in the other.
const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

TEST(AsciiText, TrimmingTakesTheCLocalesWhiteSpaceOnly) {
  struct Case {
    std::string text, trimmed, trimmedEnd;
  };
  // Strings that contain NUL are built with an explicit length, since a plain literal would end at
  // the first NUL. NUL is not white space here, so that row comes back whole.
  const Case cases[] = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"a", "a", "a"},
      {"  a b  ", "a b", "  a b"},
      {"\r\nname\r\n", "name", "\r\nname"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
      {std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(TrimEnd(c.text), c.trimmedEnd) << c.text;
  }
  // The newline is not in the caller's set, so trimming at the end stops there at once and the
  // space before it stays.
  EXPECT_EQ(Trim(" \t x \n", " \t"), "x \n");  // a caller's own set
}

TEST(AsciiText, CaseBlindComparisonFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // '@' is 0x40 and '`' is 0x60, the same 0x20 apart as 'A' and 'a', so a fold that only flips
  // that bit would wrongly match them. The last bytes of the two accented letters, 0x89 and 0xA9,
  // also differ by just that bit.
  const Case cases[] = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"ABCXYZ", "abcxyz", true},
      {"abc", "abcd", false},
      {"@[\\]^_", "`{|}~\x7F", false},  // one bit from the letters' fold, not letters
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII
      {"\xC4", "\xE4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
    // The comparison must give the same answer with its arguments swapped, which matters most for
    // the row with unequal lengths.
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal);
  }
  EXPECT_EQ(ToLowerAscii("HeLLo, WORLD @[\xC3\x89]"), "hello, world @[\xC3\x89]");

  EXPECT_TRUE(StartsWithIgnoreCase("HTTP/1.1 200 OK", "http/"));
  // An empty prefix matches any text.
  EXPECT_TRUE(StartsWithIgnoreCase("ws", ""));
  EXPECT_FALSE(StartsWithIgnoreCase("ws:", "ws://"));
  EXPECT_TRUE(EndsWithIgnoreCase("Main.LUA", ".lua"));
  // The suffix is longer than the text, so the lengths have to be compared before the tail is
  // taken.
  EXPECT_FALSE(EndsWithIgnoreCase("lua", ".lua"));
  EXPECT_FALSE(EndsWithIgnoreCase("main.lux", ".lua"));
}

TEST(AsciiText, HexDigitsOfEitherCase) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]) << digits[i];
  // These are the characters just outside the three digit ranges: '/' and ':' around 0-9, '@' and
  // 'G' around A-F, '`' and 'g' around a-f. 0xFF is negative where char is signed, so it must not
  // be used as a table index unconverted.
  for (char c : std::string("/:@G`g \0\xFF", 10)) EXPECT_EQ(HexDigitValue(c), -1) << int(c);
}

TEST(Utf8, EachSequenceReadsAsOneCharacterOrOneIllFormedSubpart) {
  // length is the number of bytes to step over before the next read. For bad input it covers the
  // longest start that could still have become a character, and at least one byte.
  struct Case {
    const char* name;
    std::string bytes;
    char32_t codePoint;
    size_t length;
    bool valid;
  };
  // E2 82 could begin a three-byte character, so the bad part is 2 bytes long and the letter after
  // it is left for the next read. E0 must be followed by A0..BF, so in E0 80 AF the lead byte
  // fails alone, with length 1. The literal before "A" is split because the hex escape would
  // otherwise take the letter as another digit.
  const Case cases[] = {
      {"ASCII", "A", U'A', 1, true},
      {"NUL", std::string("\0", 1), 0, 1, true},
      {"two bytes, lowest", "\xC2\x80", 0x80, 2, true},
      {"two bytes, highest", "\xDF\xBF", 0x7FF, 2, true},
      {"three bytes, lowest", "\xE0\xA0\x80", 0x800, 3, true},
      {"three bytes below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"three bytes above the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
      {"three bytes, highest", "\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"four bytes, lowest", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"four bytes, an emoji", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"four bytes, highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"only the first character", "\xC3\xA9z", 0xE9, 2, true},
      {"truncated two-byte", "\xC3", 0xFFFD, 1, false},
      {"truncated three-byte", "\xE2\x82", 0xFFFD, 2, false},
      {"truncated four-byte", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"broken by a letter", "\xE2\x82" "A", 0xFFFD, 2, false},
      {"broken by a lead byte", "\xF0\x9F\xC3\xA9", 0xFFFD, 2, false},
      {"overlong two-byte C0", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong two-byte C1", "\xC1\xBF", 0xFFFD, 1, false},
      {"overlong three-byte", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"overlong three-byte, highest", "\xE0\x9F\xBF", 0xFFFD, 1, false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", 0xFFFD, 1, false},
      {"overlong four-byte, highest", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"lowest surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"highest surrogate", "\xED\xBF\xBF", 0xFFFD, 1, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lead F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"lead F8 (old five-byte form)", "\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
      {"lead FF", "\xFF", 0xFFFD, 1, false},
      {"lone continuation 80", "\x80", 0xFFFD, 1, false},
      {"lone continuation BF", "\xBF\xBF", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Char got = DecodeUtf8(c.bytes);
    EXPECT_EQ(got.codePoint, c.codePoint);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
  }
  const Utf8Char none = DecodeUtf8("");
  // Empty input is the one case with length 0, so a loop that steps by length has to stop at the
  // end of the text itself.
  EXPECT_EQ(none.length, 0u);
  EXPECT_FALSE(none.valid);
}

TEST(Utf8, IllFormedSubpartsBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  struct C {
    std::string in, out;
  };
  // Once a lead byte has failed alone, the continuation bytes after it have no lead and fail one
  // by one: F4 90 80 80 therefore gives four replacements, while the cut E2 82 gives one.
  const std::vector<C> cases = {
      {"plain", "plain"},
      {"\xC0\xAF", r + r},                   // overlong lead alone each
      {"\xE0\x80\x80", r + r + r},           // E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},           // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
      {"\xE2\x82", r},                       // cut: one subpart
      {"\xE2\x82" "A", r + "A"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF5", r},
  };
  for (const C& c : cases) EXPECT_EQ(ToValidUtf8(c.in), c.out);
}

TEST(Utf8, WholeTextsAsCodePointsAndAsUtf16Units) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string codePoints;
    size_t utf16;
  };
  // The mixed row has 4 characters in 10 bytes but 5 UTF-16 units, because the emoji needs a
  // surrogate pair. In the last row none of the six bytes can join another, so there are six
  // replacements of one unit each.
  const Case cases[] = {
      {"empty", "", U"", 0},
      {"ASCII", "abc", U"abc", 3},
      {"mixed widths", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", U"a\u00E9\u4E2D\U0001F600", 5},
      {"lone continuation bytes", "\x80\x80", U"\uFFFD\uFFFD", 2},
      {"a cut emoji before a letter", "\xF0\x9F\x98z", U"\uFFFDz", 2},
      {"an overlong slash", "/\xC0\xAF", U"/\uFFFD\uFFFD", 3},
      {"a surrogate pair written as UTF-8", "\xED\xA0\xBD\xED\xB8\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUtf8Text(c.text), c.codePoints);
    EXPECT_EQ(Utf16Length(c.text), c.utf16);
  }
}

TEST(Utf8, TheWriterRefusesWhatNoTextHolds) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. The last four rows are not characters and are written as U+FFFD.
  const Case cases[] = {
      {0x24, "$"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, kR},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, kR},
      {0xDFFF, kR},
      {0x110000, kR},
      {0xFFFFFFFF, kR},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that the writer appends and leaves the earlier text
    // alone.
    std::string out = "x";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << uint32_t(c.codePoint);
  }
}

// Every scalar value written and read back is itself; every two- and
// three-byte sequence the reader accepts is the one the writer makes (so no
// overlong form or surrogate slips through).
TEST(Utf8, TheReaderAndTheWriterAgreeOnEveryCharacter) {
  size_t mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are skipped because the writer replaces them, so they would come back as U+FFFD
    // and count as mismatches.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, cp);
    const Utf8Char back = DecodeUtf8(bytes);
    if (!back.valid || back.codePoint != cp || back.length != bytes.size()) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);

  size_t accepted = 0;
  // Tries each lead byte from C0 up with all pairs of following bytes. Three bytes cannot hold a
  // whole four-byte character, so only two- and three-byte forms can be accepted here.
  for (unsigned a = 0xC0; a <= 0xFF; ++a) {
    for (unsigned b = 0; b <= 0xFF; ++b) {
      for (unsigned c = 0; c <= 0xFF; ++c) {
        const char raw[] = {char(a), char(b), char(c)};
        const Utf8Char got = DecodeUtf8(std::string_view(raw, 3));
        if (!got.valid) continue;
        ++accepted;
        std::string again;
        AppendUtf8(again, got.codePoint);
        // Only the first got.length bytes are compared, since after a two-byte character the third
        // byte was not read.
        if (again != std::string_view(raw, got.length)) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // 1920 two-byte characters (each with any third byte) and 61440 three-byte ones.
  EXPECT_EQ(accepted, 1920u * 256 + 61440u);
}

}  // namespace
