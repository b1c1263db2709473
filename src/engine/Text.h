// Small text helpers every layer shares: ASCII trimming and case-blind
// comparison, hex digits, and the one UTF-8 reader and writer. Prefixes and
// suffixes that match exactly are std::string_view's own starts_with and
// ends_with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// ---- ASCII ----

// The C locale's white space: space, tab, LF, VT, FF, CR.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `text` without the leading and trailing characters found in `chars`.
std::string_view Trim(std::string_view text, std::string_view chars = kAsciiSpace);
// `text` without the trailing ones only.
std::string_view TrimEnd(std::string_view text, std::string_view chars = kAsciiSpace);

// The letters A-Z and a-z match either case; every other byte only itself.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
// A-Z made a-z; every other byte kept.
std::string ToLowerAscii(std::string_view text);

// 0-15 for a hex digit of either case, -1 for any other character.
int HexDigitValue(char c);

// ---- UTF-8 ----
//
// Well-formed is the Unicode standard's table: no overlong forms, no
// surrogates (U+D800-U+DFFF), nothing past U+10FFFF, so the lead bytes C0,
// C1 and F5-FF never start a character. An ill-formed sequence reads as one
// U+FFFD for its maximal subpart: the bytes that begin a well-formed
// sequence up to the first that cannot continue it, and at least one byte.
// So "E2 82 41" reads U+FFFD then "A", "C0 AF" two U+FFFD, "ED A0 80" (a
// surrogate) three, and a lone continuation byte one. Reading always
// advances and never looks past the bytes it is given.

struct Utf8Char {
  char32_t codePoint = 0;  // U+FFFD when not valid
  size_t length = 0;       // bytes consumed; 0 only for no bytes
  bool valid = false;
};

// The character at the start of `bytes`.
Utf8Char DecodeUtf8(std::string_view bytes);
// Every character of `text`.
std::u32string DecodeUtf8Text(std::string_view text);
// `text` with each ill-formed subpart replaced by U+FFFD (EF BF BD).
std::string ToValidUtf8(std::string_view text);
// Characters in `text`, each ill-formed subpart one.
size_t Utf8Length(std::string_view text);
// Length of `text` in UTF-16 code units: two for a character past U+FFFF,
// one for every other character, U+FFFD included.
size_t Utf16Length(std::string_view text);

// The one writer: a surrogate or a value past U+10FFFF, which no
// well-formed text holds, is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace engine
