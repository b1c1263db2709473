// Font lookup and loading: FreeType for the outlines cairo draws, HarfBuzz
// reading the same bytes for shaping.
#include "render/Fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <fstream>
#include <iterator>
#include <map>

#include "engine/Bundle.h"
#include "render/Missing.h"

namespace render {

namespace {

// Picks the font face that a label, and each character in it, is drawn with. Fonts::choose looks
// for the named font in the loaded bundles and falls back to an installed file; Fonts::faceFor
// then goes by script range to find a face for what the primary lacks. Both routes build faces
// through FontFace::FromBytes on one FreeType library, created on first use and kept for the
// process; if it fails to start, no face can be built. Failed loads are cached as null alongside
// good ones, so a bad font is parsed and reported once rather than for each label.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr const char* kArabicBold = "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf";
constexpr const char* kThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
constexpr const char* kThaiBold = "/usr/share/fonts/truetype/noto/NotoSansThai-Bold.ttf";
constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr const char* kNotoBold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
// Chinese, Japanese kana and Korean: one face, no bold cut.
constexpr const char* kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The last two ranges hold the presentation forms, letters already in their joined shapes, so text
// that was shaped beforehand finds the same font as plain Arabic.
bool isArabic(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool isThai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool isCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Installed fonts, loaded once per process; null for a file that is not there.
std::shared_ptr<FontFace> installed(const char* path) {
  // Keyed by path and never emptied, so a raw pointer to a face held here stays valid until the
  // process exits.
  static std::map<std::string, std::shared_ptr<FontFace>> loaded;
  auto it = loaded.find(path);
  if (it != loaded.end()) return it->second;
  std::shared_ptr<FontFace> face;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    face = FontFace::FromBytes(std::move(bytes), path, &why);
  }
  if (!face) reportMissing("font file", path, "text drawn as a placeholder where no other font has the letters");
  // Null is stored too: a missing file is looked for on disk once.
  loaded[path] = face;
  return face;
}

}  // namespace

// ---- one face ----

std::shared_ptr<FontFace> FontFace::FromBytes(std::vector<unsigned char> bytes, std::string label, std::string* error) {
  FT_Library lib = library();
  if (!lib) {
    if (error) *error = "FreeType did not start";
    return nullptr;
  }
  std::shared_ptr<FontFace> face(new FontFace());
  // The bytes move in before FreeType sees them because it reads from this buffer without copying.
  // bytes_ must not change or shrink while the face lives.
  face->bytes_ = std::move(bytes);
  face->label_ = std::move(label);
  FT_Face ft = nullptr;
  // Index 0 takes the first face of a collection file. Bitmap-only fonts are refused, and since
  // ft_ is still unset then, the destructor would not release the FreeType face; it is done by
  // hand here.
  if (face->bytes_.empty() ||
      FT_New_Memory_Face(lib, face->bytes_.data(), static_cast<FT_Long>(face->bytes_.size()), 0, &ft) != 0 ||
      !FT_IS_SCALABLE(ft)) {
    if (ft) FT_Done_Face(ft);
    if (error) *error = "not a font FreeType reads";
    return nullptr;
  }
  face->ft_ = ft;
  // upem_ is a double, so the divisions below keep their fractions: an ascender of 1536 at 2048
  // units per em gives 0.75.
  face->upem_ = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
  face->ascender_ = ft->ascender / face->upem_;
  face->descender_ = ft->descender / face->upem_;
  // The descender is normally negative, so subtracting it adds the depth: 0.8 - (-0.2) = 1.0 em.
  face->lineHeight_ = ft->height > 0 ? ft->height / face->upem_ : face->ascender_ - face->descender_;
  face->fileBold_ = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;

  // The blob also points into bytes_. Each destroy below drops only the local reference; the font
  // keeps the face, and the face keeps the blob.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes_.data()),
                                   static_cast<unsigned>(face->bytes_.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hbFace = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  face->hb_ = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  // Positions come out in font units; the layout scales them by size / upem.
  const int upem = static_cast<int>(face->upem_);
  hb_font_set_scale(face->hb_, upem, upem);
  return face;
}

// The cairo faces use ft_ without owning it, so they go first. bytes_ is freed after this body,
// once its readers have been released.
FontFace::~FontFace() {
  for (auto* c : cairo_)
    if (c) cairo_font_face_destroy(c);
  if (hb_) hb_font_destroy(hb_);
  if (ft_) FT_Done_Face(ft_);
}

bool FontFace::hasGlyph(char32_t c) const { return ft_ && FT_Get_Char_Index(ft_, c) != 0; }

cairo_font_face_t* FontFace::drawing(bool bold, bool italic) const {
  const bool embolden = bold && !fileBold_;
  // Four slots: bit 0 for synthetic bold, bit 1 for slant. Bold italic from a regular file is 3,
  // from a bold file 2, as nothing needs thickening there. The returned face belongs to this
  // object.
  const int index = (embolden ? 1 : 0) | (italic ? 2 : 0);
  if (!cairo_[index]) {
    // Outlines unhinted: the same shapes at every size and on every run.
    cairo_font_face_t* c = cairo_ft_font_face_create_for_ft_face(ft_, FT_LOAD_NO_HINTING);
    unsigned flags = 0;
    if (embolden) flags |= CAIRO_FT_SYNTHESIZE_BOLD;
    if (italic) flags |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    if (flags) cairo_ft_font_face_set_synthesize(c, flags);
    cairo_[index] = c;
  }
  return cairo_[index];
}

// ---- lookup ----

struct Fonts::BundleFont {
  std::string name;
  // Weak, so the cache does not keep an asset alive; an expired one locks to null and no longer
  // matches.
  std::weak_ptr<engine::BundleAsset> asset;
  std::shared_ptr<FontFace> face;  // null: the asset is not a font
};

FontChoice Fonts::choose(const std::string& fontName, bool bold) {
  FontChoice choice;
  choice.bold = bold || fontName.find("Bold") != std::string::npos;
  if (!fontName.empty()) {
    std::shared_ptr<engine::BundleAsset> asset;
    // The first bundle that has the font wins; asset ends up null when none does.
    for (const auto& bundle : engine::AssetBundle::GetAllLoadedAssetBundles())
      if ((asset = bundle->LoadAsset(fontName, engine::BundleAssetType::Font))) break;
    if (asset && !asset->isDestroyed()) {
      for (auto& known : bundleFonts_) {
        // The name alone is not enough: a bundle loaded again brings a new asset under the same
        // name, which gets its own entry.
        if (known->name == fontName && known->asset.lock() == asset) {
          // An asset that exists but is no font gives an empty choice, not the installed fonts, so
          // the label becomes a placeholder.
          if (!known->face) return {};
          choice.primary = known->face;
          return choice;
        }
      }
      auto entry = std::make_shared<BundleFont>();
      entry->name = fontName;
      entry->asset = asset;
      auto bytes = asset->bytes();
      std::string why;
      // The face takes its own copy of the bytes and so can outlive the asset.
      entry->face = FontFace::FromBytes(std::vector<unsigned char>(bytes.begin(), bytes.end()), fontName, &why);
      if (!entry->face) reportMissing("font", fontName, why + "; drawn as a placeholder");
      bundleFonts_.push_back(entry);
      if (!entry->face) return {};
      choice.primary = entry->face;
      return choice;
    }
    reportMissing("font file for", fontName, "drawn with the installed fonts", MissingLevel::Info);
  }
  choice.primary = installed(choice.bold ? kDejaVuBold : kDejaVu);
  if (!choice.primary) choice.primary = installed(choice.bold ? kNotoBold : kNoto);
  return choice;
}

const FontFace* Fonts::faceFor(char32_t c, const FontChoice& choice) {
  if (!choice.primary) return nullptr;
  // Control characters such as newline and tab stay with the primary, so they never set off a
  // search through fallback files.
  if (choice.primary->hasGlyph(c) || c < 0x20) return choice.primary.get();
  const bool b = choice.bold;
  std::vector<const char*> order;
  if (isArabic(c)) order = {b ? kArabicBold : kArabic, b ? kDejaVuBold : kDejaVu};
  else if (isThai(c)) order = {b ? kThaiBold : kThai};
  else if (isCjk(c)) order = {kCjk, b ? kDejaVuBold : kDejaVu};
  else order = {b ? kDejaVuBold : kDejaVu, b ? kNotoBold : kNoto, b ? kArabicBold : kArabic};
  // Files are opened only as the search reaches them, so a Latin label never loads the CJK font.
  for (const char* path : order)
    if (auto face = installed(path); face && face->hasGlyph(c)) return face.get();
  return choice.primary.get();
}

std::vector<std::string> Fonts::fallbackFiles() {
  return {kDejaVu, kDejaVuBold, kArabic, kArabicBold, kThai, kThaiBold, kNoto, kNotoBold, kCjk};
}

}  // namespace render
