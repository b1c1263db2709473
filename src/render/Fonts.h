// Fonts for the text drawer: a font asset of a loaded bundle when there is
// one with the label's font name, else fonts installed from Debian's
// packages by path (DejaVu Sans for Latin and most scripts, Noto Sans
// Arabic and Thai), and per character the first of those that has it.
// Internal to render/: holds FreeType, HarfBuzz and cairo objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct hb_font_t;
struct _cairo_font_face;

namespace render {

// One font file, ready to shape (HarfBuzz) and to draw (cairo over FreeType).
class FontFace {
 public:
  // Null (and `error`) for bytes FreeType cannot read as a font.
  static std::shared_ptr<FontFace> FromBytes(std::vector<unsigned char> bytes, std::string label, std::string* error);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& label() const { return label_; }
  bool hasGlyph(char32_t c) const;
  hb_font_t* shaper() const { return hb_; }
  double unitsPerEm() const { return upem_; }
  // In ems: above and below (negative) the baseline, and from one line to the next.
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }
  double lineHeight() const { return lineHeight_; }
  // A cairo face, emboldened and slanted by FreeType when the file itself is neither.
  _cairo_font_face* drawing(bool bold, bool italic) const;

 private:
  FontFace() = default;
  std::vector<unsigned char> bytes_;  // FreeType and HarfBuzz read from here
  std::string label_;
  FT_FaceRec_* ft_ = nullptr;
  hb_font_t* hb_ = nullptr;
  double upem_ = 1000, ascender_ = 0.8, descender_ = -0.2, lineHeight_ = 1.2;
  bool fileBold_ = false;
  mutable _cairo_font_face* cairo_[4] = {};
};

// The faces a label draws with: its own (a bundle font or a fallback), then
// the fallbacks for what it lacks.
struct FontChoice {
  std::shared_ptr<FontFace> primary;  // null: no font at all (placeholder)
  bool bold = false;                   // the fallbacks' weight
};

class Fonts {
 public:
  // Names ending in or containing "Bold" (case as written) take bold fallbacks.
  FontChoice choose(const std::string& fontName, bool bold);
  // The face for one character: the primary when it has it, else the first
  // fallback that does, else the primary (which draws its missing-glyph box).
  const FontFace* faceFor(char32_t c, const FontChoice& choice);

  // Installed fallback files by path; tests name them to check they exist.
  static std::vector<std::string> fallbackFiles();

 private:
  struct BundleFont;
  std::vector<std::shared_ptr<BundleFont>> bundleFonts_;
};

}  // namespace render
