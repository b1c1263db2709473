// Arabic shaping on FriBidi and the placeholder round trip for rich text.
#include "ui/ArabicSupport.h"

#include <fribidi.h>

#include <chrono>
#include <optional>
#include <random>
#include <utility>

#include "core/HostLog.h"
#include "engine/Text.h"

namespace ArabicSupport {

namespace {

bool isTashkeel(char32_t c) {
  return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06DC) ||
         (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED);
}

// One line: right-to-left paragraph, joined forms, mirrored brackets, visual order.
std::u32string shapeLine(std::u32string line, bool showTashkeel, bool useHinduNumbers) {
  if (!showTashkeel) std::erase_if(line, isTashkeel);
  if (useHinduNumbers)
    for (char32_t& c : line)
      if (c >= U'0' && c <= U'9') c = 0x0660 + (c - U'0');
  const auto len = static_cast<FriBidiStrIndex>(line.size());
  if (len == 0) return line;

  std::vector<FriBidiChar> str(line.begin(), line.end());
  std::vector<FriBidiCharType> types(str.size());
  std::vector<FriBidiBracketType> brackets(str.size());
  std::vector<FriBidiLevel> levels(str.size());
  std::vector<FriBidiArabicProp> props(str.size());
  std::vector<FriBidiStrIndex> map(str.size());

  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_RTL;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data())) return line;
  fribidi_get_joining_types(str.data(), len, props.data());
  fribidi_join_arabic(types.data(), len, levels.data(), props.data());

  const std::vector<FriBidiChar> before = str;
  const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  fribidi_shape(flags, levels.data(), len, props.data(), str.data());
  // A ligature leaves a fill character where its second letter was.
  std::vector<bool> merged(str.size());
  for (size_t i = 0; i < str.size(); ++i) merged[i] = str[i] == FRIBIDI_CHAR_FILL && before[i] != FRIBIDI_CHAR_FILL;

  for (FriBidiStrIndex i = 0; i < len; ++i) map[static_cast<size_t>(i)] = i;
  if (!fribidi_reorder_line(flags, types.data(), len, 0, base, levels.data(), str.data(), map.data())) return line;

  std::u32string out;
  out.reserve(str.size());
  for (size_t i = 0; i < str.size(); ++i)
    if (!merged[static_cast<size_t>(map[i])]) out.push_back(static_cast<char32_t>(str[i]));
  return out;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t start = 0;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
    out.append(s, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(s, start, std::string::npos);
  s = std::move(out);
}

struct TagSpan {
  size_t pos, len;
};

// "<", the shortest run without a line break, ">"; left to right, not overlapping.
std::vector<TagSpan> findTagSpans(std::string_view text) {
  std::vector<TagSpan> spans;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const size_t close = text.find_first_of(">\n", i + 1);
    if (close != std::string_view::npos && text[close] == '>') {
      spans.push_back({i, close - i + 1});
      i = close + 1;
    } else {
      ++i;  // a line break first: no tag starts here
    }
  }
  return spans;
}

// Placeholders are ten-digit numbers (all the same length, so none holds
// another) that occur nowhere in the string they go into.
class Placeholders {
 public:
  explicit Placeholders(const PlaceholderDraw& draw) : draw_(draw) {
    if (!draw_) {
      auto seed = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
      rng_.seed(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32)));
    }
  }

  // Nullopt when no usable number came up in many draws (a broken generator).
  std::optional<std::string> fresh(const std::string& in, const std::vector<std::pair<std::string, std::string>>& taken) {
    for (int tries = 0; tries < 1000; ++tries) {
      std::string text = std::to_string(next());
      if (text.size() != 10) continue;
      bool used = in.find(text) != std::string::npos;
      for (const auto& entry : taken) used = used || entry.first == text;
      if (!used) return text;
    }
    return std::nullopt;
  }

 private:
  uint32_t next() {
    if (draw_) return draw_();
    return std::uniform_int_distribution<uint32_t>(1000000000u, 2147483647u)(rng_);
  }

  const PlaceholderDraw& draw_;
  std::mt19937 rng_;
};

}  // namespace

std::string Fix(std::string_view text, bool showTashkeel, bool useHinduNumbers) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    // Decoded here, not by FriBidi, whose UTF-8 reader trusts its input's lengths.
    for (char32_t c : shapeLine(engine::DecodeUtf8Text(line), showTashkeel, useHinduNumbers)) engine::AppendUtf8(out, c);
    if (cr) out += '\r';
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::vector<std::string> FindTags(std::string_view text) {
  std::vector<std::string> tags;
  for (const TagSpan& span : findTagSpans(text)) tags.emplace_back(text.substr(span.pos, span.len));
  return tags;
}

std::string FixRich(std::string_view source, const PlaceholderDraw& draw) {
  const std::vector<std::string> tags = FindTags(source);
  if (tags.empty() || tags.size() % 2 != 0) return Fix(source);

  Placeholders placeholders(draw);
  std::string current;
  std::vector<std::pair<std::string, std::string>> entries;  // placeholder -> tag, in insertion order
  // Digits of the text next to a placeholder could in theory form another
  // placeholder: check that the substitution undoes exactly, else draw anew.
  constexpr int kAttempts = 8;
  bool exact = false;
  for (int attempt = 0; attempt < kAttempts && !exact; ++attempt) {
    current.assign(source);
    entries.clear();
    for (const std::string& tag : tags) {
      std::optional<std::string> placeholder = placeholders.fresh(current, entries);
      if (!placeholder) return Fix(source);
      replaceAll(current, tag, *placeholder);
      entries.emplace_back(std::move(*placeholder), tag);
    }
    std::string back = current;
    for (const auto& [placeholder, tag] : entries) replaceAll(back, placeholder, tag);
    exact = back == source;
  }
  if (!exact) return Fix(source);
  for (const auto& entry : entries) HostLog::Log(entry.first);

  std::string s = Fix(current);
  for (const auto& [placeholder, tag] : entries) replaceAll(s, placeholder, tag);

  // Reversal puts a closing tag before its opening one: swap each such pair
  // back where it stands, so spans that share tag texts are each put right.
  const std::vector<TagSpan> spans = findTagSpans(s);
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (size_t i = 0; i + 1 < spans.size(); i += 2) {
    const TagSpan& a = spans[i];
    const TagSpan& b = spans[i + 1];
    if (!std::string_view(s).substr(a.pos, a.len).starts_with("</")) continue;
    out.append(s, at, a.pos - at);
    out.append(s, b.pos, b.len);
    out.append(s, a.pos + a.len, b.pos - a.pos - a.len);
    out.append(s, a.pos, a.len);
    at = b.pos + b.len;
  }
  out.append(s, at, std::string::npos);
  return out;
}

}  // namespace ArabicSupport
