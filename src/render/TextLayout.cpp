// Text layout: markup -> styled characters -> paragraphs -> bidi levels ->
// shaped runs -> wrapped lines in visual order -> placed glyphs.
#include "render/TextLayout.h"

#include <cairo.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "render/Painter.h"
#include "engine/Text.h"

namespace render {

namespace {

// Turns a marked-up string into positioned, coloured glyphs and paints them through cairo.
// layOutText() parses the tags into one style per character, cuts the text into paragraphs, splits
// each into runs of one font and direction, shapes the runs with HarfBuzz, breaks lines by the
// resulting advances and places the glyphs. Indices inside a paragraph count from its start, and
// its offset leads back to the styles. The two draw functions take the finished layout, whose y
// runs down from the top of the rect, and can paint it any number of times.
constexpr char32_t kReplacement = 0xFFFD;

// ---- rich text ----

struct CharStyle {
  engine::Color color;
  bool bold = false;
  bool italic = false;
  float size = 14;
  // Sizes are compared exactly, which is enough to find a style already in the table.
  bool operator==(const CharStyle& o) const {
    return color == o.color && bold == o.bold && italic == o.italic && size == o.size;
  }
};

// `chars` and `style` always grow together, so one index serves both; tags that were understood
// appear in neither.
struct StyledText {
  std::u32string chars;
  std::vector<uint16_t> style;  // index into styles, one per character
  std::vector<CharStyle> styles;
};

// Reads a colour tag's value: a name, #rrggbb or #rrggbbaa, with or without quotes. Anything else
// gives nullopt, and the caller then shows the tag as text.
std::optional<engine::Color> parseColor(std::u32string_view v) {
  std::string s;
  for (char32_t c : v) {
    if (c > 0x7F) return std::nullopt;
    s += static_cast<char>(c);
  }
  // The length check keeps a lone quote from being taken as both the opening and the closing one.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  if (!s.empty() && s[0] == '#') {
    const std::string hex = s.substr(1);
    // The digits are checked first because std::stoi throws on text that is no number.
    if ((hex.size() != 6 && hex.size() != 8) || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return std::nullopt;
    // Two hex digits become 0 to 1: "80" is 128 / 255, about 0.502.
    auto byte = [&](size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0f; };
    return engine::Color(byte(0), byte(2), byte(4), hex.size() == 8 ? byte(6) : 1.0f);
  }
  struct Named {
    const char* name;
    uint32_t rgb;
  };
  // Names match exactly, in lower case only, and are opaque.
  static const Named kNames[] = {
      {"aqua", 0x00ffff},    {"black", 0x000000},   {"blue", 0x0000ff},    {"brown", 0xa52a2a},
      {"cyan", 0x00ffff},    {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff}, {"green", 0x008000},
      {"grey", 0x808080},    {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},   {"magenta", 0xff00ff},
      {"maroon", 0x800000},  {"navy", 0x000080},    {"olive", 0x808000},   {"orange", 0xffa500},
      {"purple", 0x800080},  {"red", 0xff0000},     {"silver", 0xc0c0c0},  {"teal", 0x008080},
      {"white", 0xffffff},   {"yellow", 0xffff00},
  };
  for (const auto& n : kNames)
    if (s == n.name)
      return engine::Color(((n.rgb >> 16) & 0xFF) / 255.0f, ((n.rgb >> 8) & 0xFF) / 255.0f, (n.rgb & 0xFF) / 255.0f, 1);
  return std::nullopt;
}

// Known tags become style changes; anything else stays as text. A closing
// tag ends the latest open span of its kind.
StyledText parseMarkup(const std::u32string& text, const TextStyle& base) {
  StyledText out;
  const CharStyle root{base.color, base.bold, base.italic, base.size};
  struct Open {
    char kind;  // 'c' colour, 'b' bold, 'i' italic, 's' size
    engine::Color color;
    float size;
  };
  // Spans not yet closed, in the order they were opened.
  std::vector<Open> open;
  // The style is rebuilt from the base by replaying the open spans, so the latest colour or size
  // wins and closing it brings back the one before. In <color=red><color=blue>x</color>y, the y is
  // red again.
  auto current = [&] {
    CharStyle s = root;
    for (const Open& o : open) {
      if (o.kind == 'c') s.color = o.color;
      if (o.kind == 'b') s.bold = true;
      if (o.kind == 'i') s.italic = true;
      if (o.kind == 's') s.size = o.size;
    }
    return s;
  };
  // Spans may overlap: in <b><i>x</b>y, closing bold leaves italic open for y. False means nothing
  // of that kind was open, and the closing tag stays as text.
  auto close = [&](char kind) {
    for (size_t i = open.size(); i-- > 0;)
      if (open[i].kind == kind) {
        open.erase(open.begin() + static_cast<long>(i));
        return true;
      }
    return false;
  };
  CharStyle style = root;
  auto styleIndex = [&](const CharStyle& s) -> uint16_t {
    for (size_t i = 0; i < out.styles.size(); ++i)
      if (out.styles[i] == s) return static_cast<uint16_t>(i);
    // Indices are 16 bits wide; once the table is full, further styles fall back to entry 0, the
    // base style.
    if (out.styles.size() >= 0xFFFF) return 0;
    out.styles.push_back(s);
    return static_cast<uint16_t>(out.styles.size() - 1);
  };
  uint16_t index = styleIndex(style);
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = text[i];
    if (base.richText && c == U'<') {
      // A tag must close on its own line; otherwise the < is an ordinary character.
      const size_t end = text.find_first_of(U">\n", i + 1);
      if (end != std::u32string::npos && text[end] == U'>') {
        std::u32string_view tag(text.data() + i + 1, end - i - 1);
        bool known = true;
        if (tag == U"b") {
          open.push_back({'b', {}, 0});
        } else if (tag == U"i") {
          open.push_back({'i', {}, 0});
        } else if (tag.substr(0, 6) == U"color=") {
          if (auto color = parseColor(tag.substr(6))) open.push_back({'c', *color, 0});
          else known = false;
        } else if (tag.substr(0, 5) == U"size=") {
          float size = 0;
          // "size=" is five characters, so a tag shorter than ten allows one to four digits, up to
          // 9999.
          bool digits = tag.size() > 5 && tag.size() < 10;
          for (char32_t d : tag.substr(5)) {
            if (d < U'0' || d > U'9') digits = false;
            else size = size * 10 + static_cast<float>(d - U'0');
          }
          if (digits && size > 0) open.push_back({'s', {}, size});
          else known = false;
        } else if (tag == U"/b") {
          known = close('b');
        } else if (tag == U"/i") {
          known = close('i');
        } else if (tag == U"/color") {
          known = close('c');
        } else if (tag == U"/size") {
          known = close('s');
        } else if (tag.substr(0, 9) == U"material=" || tag == U"/material" || tag.substr(0, 5) == U"quad ") {
          // No materials or inline pictures here: the markup is dropped.
        } else {
          known = false;
        }
        // A known tag is skipped whole. For an unknown one only the < is kept as text and reading
        // goes on right behind it, so in "<x<b>" the inner <b> still takes effect.
        if (known) {
          style = current();
          index = styleIndex(style);
          i = end + 1;
          continue;
        }
      }
    }
    out.chars.push_back(c);
    out.style.push_back(index);
    ++i;
  }
  return out;
}

// ---- paragraphs ----

bool isPresentationForm(char32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }
// Covers Hebrew, Arabic and neighbouring blocks but not the presentation forms, a difference
// bidiLevels() depends on.
bool isRtlLetter(char32_t c) { return c >= 0x0590 && c <= 0x08FF; }

// A no-break space is not listed, so no line breaks at one.
bool breaksAfter(char32_t c) { return c == U' ' || c == 0x3000 || c == U'\t'; }
bool isCjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// One glyph from HarfBuzz, already scaled to the run's size. dy points up, unlike the y of the
// finished layout.
struct ShapedGlyph {
  unsigned id;
  uint32_t cluster;  // index of the character in the paragraph
  float advance, dx, dy;
};

// A stretch of characters that can be shaped in one call. `style` comes from its first character
// and its colour may not hold for the rest, so colours are looked up per glyph when placing.
struct Run {
  size_t from, to;  // characters [from, to)
  const FontFace* face;
  CharStyle style;
  // Bidi embedding level: odd runs right to left, even left to right.
  int level;
  std::vector<ShapedGlyph> glyphs;  // in visual order
};

// Gives each character its bidi level, all 0 meaning plain left to right. Latin letters followed
// by Hebrew ones get 0, 0, 1, 1.
std::vector<int> bidiLevels(const std::u32string& chars) {
  std::vector<int> levels(chars.size(), 0);
  if (chars.empty()) return levels;
  bool presentation = false, rtl = false;
  for (char32_t c : chars) {
    presentation = presentation || isPresentationForm(c);
    rtl = rtl || isRtlLetter(c);
  }
  // Shaped already, in the order a left-to-right renderer draws: as given.
  if (presentation && !rtl) return levels;
  bool anyRtl = rtl || presentation;
  // Catches right-to-left characters outside the ranges above. Text with none skips fribidi
  // altogether.
  for (char32_t c : chars)
    if (fribidi_get_bidi_type(c) == FRIBIDI_TYPE_RTL || fribidi_get_bidi_type(c) == FRIBIDI_TYPE_AL) anyRtl = true;
  if (!anyRtl) return levels;
  const auto len = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiChar> str(chars.begin(), chars.end());
  std::vector<FriBidiCharType> types(str.size());
  std::vector<FriBidiBracketType> brackets(str.size());
  std::vector<FriBidiLevel> raw(str.size());
  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  // A neutral base lets the first strongly directional character decide the paragraph's direction.
  FriBidiParType base = FRIBIDI_PAR_ON;
  // Zero signals failure, and the text then stays left to right.
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, raw.data())) return levels;
  for (size_t i = 0; i < str.size(); ++i) levels[i] = raw[i];
  return levels;
}

// Fills `run.glyphs` from HarfBuzz. Clusters count from the start of `chars`, not of the run,
// because the whole paragraph is handed over; the advance and colour lookups rely on that.
void shapeRun(Run& run, const std::u32string& chars) {
  hb_buffer_t* buffer = hb_buffer_create();
  // The whole paragraph is context, so letters join across style changes.
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(chars.data()), static_cast<int>(chars.size()),
                      static_cast<unsigned>(run.from), static_cast<int>(run.to - run.from));
  // Set before the guess below, which fills in only what is still unset, such as the script, and
  // so keeps the bidi direction.
  hb_buffer_set_direction(buffer, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(run.face->shaper(), buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // Font units to text units: at size 20 with 1000 units per em, an advance of 600 becomes 12.
  const float k = run.style.size / static_cast<float>(run.face->unitsPerEm());
  run.glyphs.reserve(count);
  for (unsigned g = 0; g < count; ++g)
    run.glyphs.push_back({info[g].codepoint, info[g].cluster, pos[g].x_advance * k, pos[g].x_offset * k,
                          pos[g].y_offset * k});
  // `info` and `pos` point into the buffer, so the glyphs must be copied out before this.
  hb_buffer_destroy(buffer);
}

struct Line {
  size_t from, to;  // characters of the paragraph, trailing break spaces excluded
  float width;
};

// Greedy: the most characters that fit, broken after a space or before an
// ideograph when possible, else inside the word.
std::vector<Line> breakLines(const std::u32string& chars, const std::vector<float>& advance, bool wrap, float width) {
  std::vector<Line> lines;
  const size_t n = chars.size();
  size_t start = 0;
  while (true) {
    // Without wrapping the paragraph is one line, however wide.
    if (!wrap) {
      float w = 0;
      for (size_t i = start; i < n; ++i) w += advance[i];
      lines.push_back({start, n, w});
      return lines;
    }
    float w = 0;
    size_t lastBreak = std::string::npos;  // a line may end before this character
    size_t i = start;
    for (; i < n; ++i) {
      // Remembers the latest place to break. It lies beyond `start`, so a break there always moves
      // forward.
      if (i > start && (breaksAfter(chars[i - 1]) || isCjk(chars[i]) || isCjk(chars[i - 1]))) lastBreak = i;
      // A space may hang over the edge, and 0.01 absorbs rounding. Since i > start, a line takes
      // at least one character, so the loop ends even at width 0.
      if (w + advance[i] > width + 0.01f && i > start && !breaksAfter(chars[i])) break;
      w += advance[i];
    }
    // An empty paragraph ends here at once with an empty line, which is how a blank line keeps its
    // height.
    if (i >= n) {
      lines.push_back({start, n, w});
      return lines;
    }
    // With advances of 10 and a width of 35, "ab cd" overflows at c, where the last break also is.
    // The line ends there, is trimmed to "ab" at width 20, and the next starts at c.
    size_t end = (lastBreak != std::string::npos && lastBreak > start) ? lastBreak : i;
    size_t trimmed = end;
    while (trimmed > start && breaksAfter(chars[trimmed - 1])) --trimmed;
    float lineWidth = 0;
    for (size_t k = start; k < trimmed; ++k) lineWidth += advance[k];
    lines.push_back({start, trimmed, lineWidth});
    start = end;
    while (start < n && breaksAfter(chars[start])) ++start;
    // Only spaces were left, so no further line is added for them.
    if (start >= n) return lines;
  }
}

}  // namespace

TextLayout layOutText(std::string_view text, const TextStyle& style, float width, float height, Fonts& fonts) {
  TextLayout layout;
  FontChoice choice = fonts.choose(style.font, style.bold);
  // Flagged apart from an empty result, so a caller can tell a missing font from a text with
  // nothing to show.
  if (!choice.primary) {
    layout.noFont = true;
    return layout;
  }
  const FontFace& primary = *choice.primary;
  const float size = std::max(0.0f, style.size);
  // Line metrics come from the primary font at the base size; <size> spans do not change the line
  // spacing.
  const float ascent = static_cast<float>(primary.ascender()) * size;
  const float descent = static_cast<float>(-primary.descender()) * size;
  const float advanceY = static_cast<float>(primary.lineHeight()) * size * style.lineSpacing;

  // Bold fallbacks for <b> spans need their own choice.
  FontChoice boldChoice = choice;
  if (!choice.bold) boldChoice = fonts.choose(style.font, true);

  StyledText styled = parseMarkup(engine::DecodeUtf8Text(text), style);

  // Run and line positions count from the paragraph's start; add `offset` to reach `styled.style`.
  struct ParagraphLines {
    std::vector<Run> runs;
    std::vector<int> levels;
    std::vector<Line> lines;
    size_t offset;  // of the paragraph in styled.chars
  };
  std::vector<ParagraphLines> paragraphs;
  size_t start = 0;
  // With <=, an empty text still makes one paragraph, and a trailing line break adds an empty one
  // at the end.
  while (start <= styled.chars.size()) {
    size_t end = styled.chars.find(U'\n', start);
    if (end == std::u32string::npos) end = styled.chars.size();
    ParagraphLines p;
    p.offset = start;
    std::u32string chars = styled.chars.substr(start, end - start);
    // Drops the carriage return of a CRLF ending. It is the last character, so the other indices
    // stay true.
    if (!chars.empty() && chars.back() == U'\r') chars.pop_back();
    p.levels = bidiLevels(chars);
    // Runs: one face, one bidi level, one shaping style each.
    const FontFace* lastFace = nullptr;
    for (size_t i = 0; i < chars.size(); ++i) {
      const CharStyle& cs = styled.styles[styled.style[start + i]];
      // Bold spans pick from their own set of fonts, so a change of weight can change the face.
      const FontChoice& which = cs.bold ? boldChoice : choice;
      const char32_t c = chars[i];
      // Spaces and marks stay with the letters before them.
      const bool neutral = c == U' ' || (c >= 0x0300 && c <= 0x036F) || (c >= 0x064B && c <= 0x065F);
      const FontFace* face = (neutral && lastFace) ? lastFace : fonts.faceFor(c, which);
      if (!face) face = &primary;
      lastFace = face;
      if (!p.runs.empty()) {
        Run& r = p.runs.back();
        // Colour is left out on purpose: a change of colour alone does not split the run, so the
        // letters are still shaped together.
        if (r.face == face && r.level == p.levels[i] && r.style.size == cs.size && r.style.bold == cs.bold &&
            r.style.italic == cs.italic) {
          r.to = i + 1;
          continue;
        }
      }
      p.runs.push_back({i, i + 1, face, cs, p.levels[i], {}});
    }
    // Width per character, summed over its glyphs. A ligature counts wholly on its first
    // character: "fi" as one glyph 11 wide gives 11 and 0.
    std::vector<float> advance(chars.size(), 0);
    for (Run& r : p.runs) {
      shapeRun(r, chars);
      for (const ShapedGlyph& g : r.glyphs)
        if (g.cluster < advance.size()) advance[g.cluster] += g.advance;
    }
    p.lines = breakLines(chars, advance, style.wrap, width);
    paragraphs.push_back(std::move(p));
    if (end >= styled.chars.size()) break;
    start = end + 1;
  }

  size_t lineCount = 0;
  for (auto& p : paragraphs) lineCount += p.lines.size();
  // Lines that do not fit whole are left out when truncating.
  size_t shown = lineCount;
  if (style.truncate) {
    // With ascent 16, descent 4, line advance 24 and height 50, the lines end at 20, 44 and 68, so
    // two are shown.
    shown = 0;
    while (shown < lineCount && shown * advanceY + ascent + descent <= height + 0.5f) ++shown;
  }
  // Besides having nothing to place, zero lines would make the unsigned `shown - 1` below wrap
  // around.
  if (shown == 0) return layout;
  // The last line adds only its ascent and descent: two lines from the example above take 24 + 20
  // = 44.
  const float blockHeight = (shown - 1) * advanceY + ascent + descent;
  // Alignments are numbered row by row, three to a row: 5 is column 2, row 1, so right and middle.
  const int column = static_cast<int>(style.alignment) % 3;
  const int row = static_cast<int>(style.alignment) / 3;
  // Goes negative when a centred block is taller than the rect, so it sticks out equally above and
  // below.
  const float top = row == 0 ? 0 : row == 1 ? (height - blockHeight) / 2 : height - blockHeight;
  layout.height = blockHeight;
  layout.lines = static_cast<int>(shown);

  size_t lineIndex = 0;
  for (auto& p : paragraphs) {
    for (const Line& line : p.lines) {
      // Leaves only the inner loop; later paragraphs stop at the same test.
      if (lineIndex >= shown) break;
      const float baseline = top + ascent + lineIndex * advanceY;
      ++lineIndex;
      layout.width = std::max(layout.width, line.width);
      float pen = column == 0 ? 0 : column == 1 ? (width - line.width) / 2 : width - line.width;
      // The runs' parts on this line, in visual order (reversal of levels).
      struct Piece {
        const Run* run;
        int level;
      };
      // Collected in reading order and then reordered for display. A run that wraps gives a piece
      // to each line it touches.
      std::vector<Piece> pieces;
      for (const Run& r : p.runs)
        if (r.from < line.to && r.to > line.from) pieces.push_back({&r, r.level});
      // With no odd level `minOdd` stays huge and the reordering loop never runs.
      int maxLevel = 0, minOdd = 1 << 30;
      for (auto& pc : pieces) {
        maxLevel = std::max(maxLevel, pc.level);
        if (pc.level & 1) minOdd = std::min(minOdd, pc.level);
      }
      // From the highest level down to the lowest odd one, each stretch at or above the level is
      // turned around. Pieces A0 B1 C2 D1 end up as A D C B. Glyphs within a run are in visual
      // order already, so only whole pieces move.
      for (int lvl = maxLevel; lvl >= minOdd && lvl > 0; --lvl) {
        for (size_t a = 0; a < pieces.size();) {
          if (pieces[a].level < lvl) {
            ++a;
            continue;
          }
          size_t b = a;
          while (b < pieces.size() && pieces[b].level >= lvl) ++b;
          std::reverse(pieces.begin() + static_cast<long>(a), pieces.begin() + static_cast<long>(b));
          a = b;
        }
      }
      for (const Piece& pc : pieces) {
        const Run& r = *pc.run;
        GlyphRun out;
        out.face = r.face;
        // `face` is a bare pointer; `keep` shares ownership when the run uses one of the two
        // primary faces. Other faces match neither.
        for (auto& candidate : {choice.primary, boldChoice.primary})
          if (candidate.get() == r.face) out.keep = candidate;
        out.size = r.style.size;
        out.bold = r.style.bold;
        out.italic = r.style.italic;
        for (const ShapedGlyph& g : r.glyphs) {
          // Skips glyphs that belong to other lines and the trimmed spaces, which therefore do not
          // move the pen.
          if (g.cluster < line.from || g.cluster >= line.to) continue;
          // A glyph made from several characters takes the colour of the one its cluster names.
          const engine::Color color = styled.styles[styled.style[p.offset + g.cluster]].color;
          // dy is subtracted because shaping offsets point up while layout y points down.
          out.glyphs.push_back({g.id, pen + g.dx, baseline - g.dy, color});
          pen += g.advance;
        }
        if (!out.glyphs.empty()) layout.runs.push_back(std::move(out));
      }
    }
  }
  return layout;
}

// Paints a layout over `rect`, shifted by `offset` in the drawable's own y-up units. `override`
// replaces the glyph colours, as shadow copies need, and can still be scaled by each glyph's own
// alpha.
void drawTextLayout(Painter& painter, const Affine& m, engine::Rect rect, const TextLayout& layout,
                    const engine::Color* override, bool overrideUsesGlyphAlpha, float alpha, engine::Vector2 offset) {
  if (!m.invertible() || layout.runs.empty()) return;
  cairo_t* cr = painter.context();
  // Text space: x right from the left edge, y down from the top edge.
  const engine::Vector2 origin{rect.x + offset.x, rect.y + rect.height + offset.y};
  cairo_matrix_t matrix;
  const engine::Vector2 o = m.apply(origin);
  // The y column is negated because text y runs down while the map's source y runs up. With yy =
  // -1 on screen the text matrix gets +1, and the letters stand upright.
  cairo_matrix_init(&matrix, m.xx, m.yx, -m.xy, -m.yy, o.x, o.y);
  cairo_save(cr);
  cairo_set_matrix(cr, &matrix);
  cairo_font_options_t* options = cairo_font_options_create();
  // Layout used unhinted advances, so hinting is turned off to keep the drawn shapes in step with
  // them at any scale.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  std::vector<cairo_glyph_t> glyphs;
  for (const GlyphRun& run : layout.runs) {
    if (!run.face || run.size <= 0) continue;
    cairo_set_font_face(cr, run.face->drawing(run.bold, run.italic));
    cairo_set_font_size(cr, run.size);
    size_t i = 0;
    while (i < run.glyphs.size()) {
      const engine::Color glyphColor = run.glyphs[i].color;
      size_t j = i;
      glyphs.clear();
      // Neighbours of one colour go to cairo in a single call; a new colour starts the next batch.
      while (j < run.glyphs.size() && run.glyphs[j].color == glyphColor) {
        glyphs.push_back({run.glyphs[j].id, run.glyphs[j].x, run.glyphs[j].y});
        ++j;
      }
      engine::Color c = override ? *override : glyphColor;
      // The alphas multiply: an override at 0.5 over a glyph at 0.8, drawn at 0.5, ends up at 0.2.
      if (override && overrideUsesGlyphAlpha) c.a *= glyphColor.a;
      c.a *= alpha;
      if (c.a > 0) {
        cairo_set_source_rgba(cr, std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f),
                              std::clamp(c.b, 0.0f, 1.0f), std::clamp(c.a, 0.0f, 1.0f));
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      }
      i = j;
    }
  }
  // The context keeps its own copy of the options, so this one can go.
  cairo_font_options_destroy(options);
  cairo_restore(cr);
}

// Like drawTextLayout(), but each glyph gets a vertical gradient of its own, which is why glyphs
// are shown one at a time.
void drawTextLayoutShaded(Painter& painter, const Affine& m, engine::Rect rect, const TextLayout& layout,
                          const std::vector<GlyphShade>& shades, float alpha) {
  if (!m.invertible() || layout.runs.empty() || shades.empty()) return;
  cairo_t* cr = painter.context();
  const engine::Vector2 origin{rect.x, rect.y + rect.height};
  cairo_matrix_t matrix;
  const engine::Vector2 o = m.apply(origin);
  cairo_matrix_init(&matrix, m.xx, m.yx, -m.xy, -m.yy, o.x, o.y);
  cairo_save(cr);
  cairo_set_matrix(cr, &matrix);
  // Runs on across the glyph runs, so shades follow the layout's drawing order, not the order of
  // the characters in the text.
  size_t index = 0;
  auto channel = [](float v) { return static_cast<double>(std::clamp(v, 0.0f, 1.0f)); };
  for (const GlyphRun& run : layout.runs) {
    if (!run.face || run.size <= 0) continue;
    cairo_set_font_face(cr, run.face->drawing(run.bold, run.italic));
    cairo_set_font_size(cr, run.size);
    cairo_font_extents_t extents;
    // Measured after the size is set, in the same units as the glyph positions, so the values can
    // be added to g.y.
    cairo_font_extents(cr, &extents);
    for (const PlacedGlyph& g : run.glyphs) {
      // When there are fewer shades than glyphs, the last one serves the rest.
      const GlyphShade& shade = shades[std::min(index++, shades.size() - 1)];
      // y grows downwards, so stop 0 is the top: a glyph at y 30 with ascent 16 and descent 4
      // shades from 14 to 34.
      cairo_pattern_t* gradient = cairo_pattern_create_linear(0, g.y - extents.ascent, 0, g.y + extents.descent);
      cairo_pattern_add_color_stop_rgba(gradient, 0, channel(shade.top.r), channel(shade.top.g), channel(shade.top.b),
                                        channel(shade.top.a * alpha));
      cairo_pattern_add_color_stop_rgba(gradient, 1, channel(shade.bottom.r), channel(shade.bottom.g),
                                        channel(shade.bottom.b), channel(shade.bottom.a * alpha));
      cairo_set_source(cr, gradient);
      const cairo_glyph_t one{g.id, g.x, g.y};
      cairo_show_glyphs(cr, &one, 1);
      // cairo_set_source took its own reference, so dropping ours here keeps the gradient from
      // leaking.
      cairo_pattern_destroy(gradient);
    }
  }
  cairo_restore(cr);
}

}  // namespace render
