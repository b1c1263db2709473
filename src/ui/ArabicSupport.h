// Arabic text shaping for a left-to-right renderer: letters in their joined
// (presentation) forms, lines in visual order, on FriBidi. FixRich keeps
// rich-text tags such as "<color=#ff0000>" ... "</color>" around the words
// they enclose once the line is reversed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ArabicSupport {

// Shapes each line (split at "\n") as a right-to-left paragraph. Without
// showTashkeel the Arabic diacritics are dropped; with useHinduNumbers the
// digits 0-9 become Arabic-Indic digits. Ill-formed UTF-8 reads as
// engine::DecodeUtf8 says: one U+FFFD per maximal ill-formed subpart.
std::string Fix(std::string_view text, bool showTashkeel = false, bool useHinduNumbers = false);

// Texts of the non-overlapping tags "<...>" (no line break inside), left to right.
std::vector<std::string> FindTags(std::string_view text);

// Draws the numbers whose decimal text serves as placeholders; FixRich
// refuses a draw whose text is already in the string and draws again.
using PlaceholderDraw = std::function<uint32_t()>;

// Shapes text with an even, non-zero number of tags so that each tag stands
// where its word now is, logging (Util.Log) one placeholder per tag found.
// Other texts are shaped as plain text, tags included. Without `draw`, a
// generator seeded from the clock serves the call.
std::string FixRich(std::string_view source, const PlaceholderDraw& draw = {});

}  // namespace ArabicSupport
