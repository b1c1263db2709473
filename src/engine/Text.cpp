// The shared text helpers; see Text.h for the rules.
#include "engine/Text.h"

#include <algorithm>

namespace engine {

namespace {

// Trims and compares bytes as ASCII, and converts between UTF-8 and code points. DecodeUtf8 is the
// only place that judges bytes: it returns a code point, the bytes it used and a validity flag,
// and eachCharacter repeats it over a text. The length, conversion and repair functions are thin
// visitors on that loop, so they agree on where each character ends. AppendUtf8 goes the other way
// and supplies the replacement bytes for ToValidUtf8.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(char a, char b) { return lowerAscii(a) == lowerAscii(b); }

bool inRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string_view Trim(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  // Nothing is left to keep: the result is an empty view placed at the end of `text`, so it still
  // points into the caller's buffer.
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view TrimEnd(std::string_view text, std::string_view chars) {
  // When every character is trimmed, npos + 1 wraps to 0 and the result is empty, so no separate
  // check is needed.
  return text.substr(0, text.find_last_not_of(chars) + 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameIgnoringCase);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Utf8Char DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {lead, 1, true};

  // The allowed range of the second byte and the total length, by lead byte
  // (the well-formed table of the Unicode standard).
  unsigned char lo = 0x80, hi = 0xBF;
  size_t need = 0;
  char32_t cp = 0;
  if (inRange(lead, 0xC2, 0xDF)) {
    need = 2, cp = lead & 0x1F;
  } else if (lead == 0xE0) {
    need = 3, cp = lead & 0x0F, lo = 0xA0;
  } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
    need = 3, cp = lead & 0x0F;
  } else if (lead == 0xED) {
    need = 3, cp = lead & 0x0F, hi = 0x9F;
  } else if (lead == 0xF0) {
    need = 4, cp = lead & 0x07, lo = 0x90;
  } else if (inRange(lead, 0xF1, 0xF3)) {
    need = 4, cp = lead & 0x07;
  } else if (lead == 0xF4) {
    need = 4, cp = lead & 0x07, hi = 0x8F;
  } else {
    // Continuation bytes (80-BF) and the leads C0, C1 and F5-FF end here, using up one byte so
    // that the reader moves on.
    return {kReplacement, 1, false};
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return {kReplacement, i, false};
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte narrows only the second byte. The offending byte is not consumed: "F0 9F 41"
    // fails at i = 2, returns length 2, and 41 is read next as "A".
    if (i == 1 ? !inRange(b, lo, hi) : !inRange(b, 0x80, 0xBF)) return {kReplacement, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need, true};
}

namespace {

// Calls `visit(character, itsBytes)` for each character of `text` in turn.
template <class Visit>
void eachCharacter(std::string_view text, Visit&& visit) {
  // Ends because DecodeUtf8 consumes at least one byte of any non-empty text.
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    visit(c, text.substr(0, c.length));
    text.remove_prefix(c.length);
  }
}

}  // namespace

std::u32string DecodeUtf8Text(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  eachCharacter(text, [&](const Utf8Char& c, std::string_view) { out.push_back(c.codePoint); });
  return out;
}

std::string ToValidUtf8(std::string_view text) {
  std::string out;
  // Only a first guess: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  eachCharacter(text, [&](const Utf8Char& c, std::string_view bytes) {
    if (c.valid) out.append(bytes);
    else AppendUtf8(out, kReplacement);
  });
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  eachCharacter(text, [&](const Utf8Char&, std::string_view) { ++count; });
  return count;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  eachCharacter(text, [&](const Utf8Char& c, std::string_view) { units += c.codePoint > 0xFFFF ? 2 : 1; });
  return units;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Done before the length is chosen, so a bad value takes the three-byte branch.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For U+00E9 this gives C3 (0xC0 | 3), then A9 (0x80 | 0x29).
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace engine
