// Text measuring and image fill, pictures and native size.
#include <algorithm>
#include <functional>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/Texture.h"
#include "engine/UIComponents.h"
#include "engine/UIMesh.h"
#include "engine/UISprite.h"

namespace engine {

namespace {

// Walks a label's text in one place, walkFixedAdvance, for two uses: measuring its width and
// filling its mesh with a quad per visible character. With no measure installed, width and quads
// therefore agree. An installed measure is one static shared by all labels, and it replaces the
// preferred width only, not the quads. The image parts hold a picture together with the name it
// was set under, and can size an image to its sprite.
Text::WidthMeasure& installedMeasure() {
  static Text::WidthMeasure measure;
  return measure;
}

// The rich-text tags a label understands; anything else in angle brackets is text.
bool isRichTag(std::string_view tag) {
  // A closing tag such as "/color" is matched by its bare name.
  if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
  for (std::string_view name : {"b", "i", "color", "size", "material", "quad"}) {
    if (tag == name) return true;
    // "color=red" matches because '=' follows the name; "bold" does not match "b", since its next
    // character is 'o'.
    if (tag.size() > name.size() && tag.substr(0, name.size()) == name && tag[name.size()] == '=') return true;
  }
  return false;
}

// The code point starting at text[i] (a stray byte reads as itself); advances i.
uint32_t nextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // The sequence must fit in the text and each following byte must have the form 10xxxxxx.
  // Otherwise only one byte is consumed, so the walk still moves on and can pick up again at the
  // next character.
  bool whole = extra > 0 && i + extra < text.size();
  for (size_t k = 1; whole && k <= extra; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  if (!whole) {
    ++i;
    return lead;
  }
  // The shift leaves just the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
  uint32_t cp = lead & (0x3Fu >> extra);
  for (size_t k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  i += extra + 1;
  return cp;
}

bool isWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// The label's characters as the fixed advance lays them out: glyph(cp,
// advance) for each one shown, newline() at each line break; the rich-text
// tags the label understands take no room.
template <class Glyph, class Newline>
void walkFixedAdvance(const Text& label, Glyph&& glyph, Newline&& newline) {
  const std::string_view text = label.text;
  const float em = static_cast<float>(label.fontSize);
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      newline();
      ++i;
      continue;
    }
    if (label.supportRichText && text[i] == '<') {
      const size_t close = text.find('>', i);
      // An unclosed or unknown tag falls through, and its '<' is laid out like any other
      // character.
      if (close != std::string_view::npos && isRichTag(text.substr(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    const uint32_t cp = nextCodePoint(text, i);
    // At font size 20 a wide character advances 20 and any other 10.
    glyph(cp, isWide(cp) ? em : em * 0.5f);
  }
}

}  // namespace

void Text::setWidthMeasure(WidthMeasure measure) { installedMeasure() = std::move(measure); }

float Text::preferredWidth() const {
  const WidthMeasure& measure = installedMeasure();
  return measure ? measure(*this) : FixedAdvanceWidth(*this);
}

float Text::FixedAdvanceWidth(const Text& label) {
  float widest = 0, line = 0;
  walkFixedAdvance(
      label, [&](uint32_t, float advance) { line += advance; },
      [&] {
        widest = std::max(widest, line);
        line = 0;
      });
  // The last line has no newline to close it, so it is compared here. At size 20, "abc" followed
  // by a line of one wide character gives 30, not 20.
  return std::max(widest, line);
}

void Image::setFillAmount(float amount) { fillAmount_ = std::clamp(amount, 0.0f, 1.0f); }

std::shared_ptr<Sprite> Image::picture() const {
  // The name may have been changed since setPicture; a held sprite whose name no longer matches is
  // not returned.
  return picture_ && picture_->name == sprite ? picture_ : nullptr;
}

void Image::setPicture(std::shared_ptr<Sprite> picture) {
  // The name is copied before the pointer is moved from. A null picture clears both.
  sprite = picture ? picture->name : std::string();
  picture_ = std::move(picture);
}

std::shared_ptr<Texture> RawImage::picture() const {
  return picture_ && picture_->name == texture ? picture_ : nullptr;
}

void RawImage::setPicture(std::shared_ptr<Texture> picture) {
  texture = picture ? picture->name : std::string();
  picture_ = std::move(picture);
}

void Image::SetNativeSize() {
  const std::shared_ptr<Sprite> shown = picture();
  RectTransform* rect = gameObject().rectTransform();
  if (!shown || !rect) return;
  // Both anchors are brought to one point first, so that the size set next is not added to a
  // stretch between them.
  rect->setAnchorMax(rect->anchorMin());
  rect->setSizeDelta(shown->rect.size());
}

}  // namespace engine

namespace engine {

// Mixes the fields OnPopulateMesh reads besides the rect and colour, which Graphic::mesh()
// compares itself. A new field that affects the quads must be added here, or a change to it leaves
// the cached mesh in place.
size_t Text::meshSignature() const {
  return std::hash<std::string>()(text) ^ (static_cast<size_t>(fontSize) << 1) ^
         (std::hash<float>()(lineSpacing) << 3) ^ (supportRichText ? 1u : 0u);
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  const RectTransform* rt = gameObject().rectTransform();
  const Rect r = rt ? rt->rect() : Rect();
  const float em = static_cast<float>(fontSize);
  const float lineHeight = em * lineSpacing;
  float x = r.x, top = r.y + r.height;
  walkFixedAdvance(
      *this,
      [&](uint32_t cp, float advance) {
        // Blanks move the pen but add no quad, so quad numbers do not match character positions in
        // the text.
        if (cp != ' ' && cp != '\t') {
          UIVertex quad[4];
          quad[0].position = {x, top, 0};
          quad[1].position = {x + advance, top, 0};
          quad[2].position = {x + advance, top - em, 0};
          quad[3].position = {x, top - em, 0};
          // Each quad spans the full 0 to 1 range, whatever its character.
          quad[0].uv0 = {0, 1}, quad[1].uv0 = {1, 1}, quad[2].uv0 = {1, 0}, quad[3].uv0 = {0, 0};
          for (UIVertex& v : quad) v.color = color;
          vh.AddUIVertexQuad(quad);
        }
        x += advance;
      },
      [&] {
        x = r.x;
        // y points up, so a new line lowers the top edge: size 20 with spacing 1.5 moves it down
        // by 30.
        top -= lineHeight;
      });
}

}  // namespace engine
