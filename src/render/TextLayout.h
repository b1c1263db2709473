// Laying out a label: rich-text markup, paragraphs, bidirectional order
// (FriBidi), shaping (HarfBuzz) with per-letter font fallback, line
// wrapping and alignment in the label's rectangle. Internal to render/.
//
// Text already in Arabic presentation forms is what the host's own Arabic
// shaping wrote for a renderer that draws left to right: such a line is
// drawn as given. Any other line is ordered by the bidirectional algorithm
// and its letters joined by HarfBuzz, so plain Arabic shows as it reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/UIComponents.h"
#include "render/Fonts.h"

namespace render {

class Painter;
struct Affine;

struct TextStyle {
  std::string font;
  float size = 14;
  engine::Color color = engine::Color::black();
  bool bold = false;
  bool italic = false;
  engine::TextAnchor alignment = engine::TextAnchor::UpperLeft;
  bool wrap = true;       // at the rectangle's width
  bool truncate = true;   // lines that do not fit the height are left out
  float lineSpacing = 1;
  bool richText = true;
};

// Positions: x from the rectangle's left edge, y down from its top edge.
struct PlacedGlyph {
  unsigned id = 0;
  float x = 0, y = 0;
  engine::Color color;
};

struct GlyphRun {
  std::shared_ptr<FontFace> keep;  // the face, alive while the layout is
  const FontFace* face = nullptr;
  float size = 0;
  bool bold = false, italic = false;
  std::vector<PlacedGlyph> glyphs;
};

struct TextLayout {
  bool noFont = false;  // nothing to draw the letters with: a placeholder instead
  std::vector<GlyphRun> runs;
  float width = 0, height = 0;  // of the laid-out lines
  int lines = 0;
};

TextLayout layOutText(std::string_view text, const TextStyle& style, float width, float height, Fonts& fonts);

// Draws a layout inside `rect` (the label's own space, y up) with each
// glyph's colour, or `override` when given (a shadow's copy), alpha
// multiplied by `alpha`, moved by `offset` canvas units.
void drawTextLayout(Painter& painter, const Affine& toScreen, engine::Rect rect, const TextLayout& layout,
                    const engine::Color* override, bool overrideUsesGlyphAlpha, float alpha, engine::Vector2 offset);

// Top and bottom colour of one glyph, as a mesh effect left its quad.
struct GlyphShade {
  engine::Color top, bottom;
};
// The layout with each glyph running from its shade's top colour at the
// font's ascent to its bottom colour at its descent; glyph i takes shade i
// (the last shade for glyphs past the end). Nothing without shades.
void drawTextLayoutShaded(Painter& painter, const Affine& toScreen, engine::Rect rect, const TextLayout& layout,
                          const std::vector<GlyphShade>& shades, float alpha);

}  // namespace render
