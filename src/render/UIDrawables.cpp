// The user-interface graphics: Image (simple, sliced, tiled, filled),
// RawImage and Text, each with its shadow and outline copies.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/UIComponents.h"
#include "engine/UIMesh.h"
#include "render/Assets.h"
#include "render/Drawable.h"
#include "render/TextLayout.h"

namespace render {

namespace {

using engine::Color;
using engine::Rect;
using engine::Vector2;

constexpr float kPi = 3.14159265358979f;

Color withAlpha(Color c, float a) {
  c.a *= a;
  return c;
}

// The colour of one shadow copy.
Color copyColor(const EffectCopy& copy, Color graphic, float groupAlpha) {
  Color c = copy.color;
  if (copy.useGraphicAlpha) c.a *= graphic.a;
  c.a *= groupAlpha;
  return c;
}

// The sprite inside the rect at its own aspect, placed by the pivot.
Rect preserveAspect(Rect r, Vector2 pivot, float spriteW, float spriteH) {
  if (spriteW <= 0 || spriteH <= 0 || r.width == 0 || r.height == 0) return r;
  const float spriteRatio = spriteW / spriteH, rectRatio = r.width / r.height;
  if (spriteRatio > rectRatio) {
    const float h = r.width / spriteRatio;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    const float w = r.height * spriteRatio;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

// The shown part of a filled image, as a polygon in the rect's space.
// Radial fills cut in the rect's own 0..1 square, so a 45-degree fill of a
// wide image reaches its corner, as the engine's does.
std::vector<Vector2> fillPolygon(const engine::Image& image, Rect r) {
  const float amount = std::clamp(image.fillAmount(), 0.0f, 1.0f);
  auto at = [&](float u, float v) { return Vector2(r.x + u * r.width, r.y + v * r.height); };
  switch (image.fillMethod) {
    case engine::FillMethod::Horizontal:
      if (image.fillOrigin == 1) return {at(1 - amount, 0), at(1, 0), at(1, 1), at(1 - amount, 1)};
      return {at(0, 0), at(amount, 0), at(amount, 1), at(0, 1)};
    case engine::FillMethod::Vertical:
      if (image.fillOrigin == 1) return {at(0, 1 - amount), at(1, 1 - amount), at(1, 1), at(0, 1)};
      return {at(0, 0), at(1, 0), at(1, amount), at(0, amount)};
    default:
      break;
  }
  // Radial: a wedge from the centre, starting at the origin's direction and
  // turning clockwise (or not) by the amount of the whole sweep.
  Vector2 centre{0.5f, 0.5f};
  float startDeg = 0, sweepDeg = 360;
  const int origin = ((image.fillOrigin % 4) + 4) % 4;
  const bool cw = image.fillClockwise;
  if (image.fillMethod == engine::FillMethod::Radial360) {
    static const float kStart[4] = {270, 0, 90, 180};  // bottom, right, top, left
    startDeg = kStart[origin];
  } else if (image.fillMethod == engine::FillMethod::Radial180) {
    static const Vector2 kCentre[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};  // bottom, left, top, right edge
    static const float kCw[4] = {180, 90, 0, 270};
    centre = kCentre[origin];
    sweepDeg = 180;
    startDeg = cw ? kCw[origin] : kCw[origin] + 180;
  } else {
    static const Vector2 kCorner[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};  // bottom-left, top-left, top-right, bottom-right
    static const float kCw[4] = {90, 0, 270, 180};
    centre = kCorner[origin];
    sweepDeg = 90;
    startDeg = cw ? kCw[origin] : kCw[origin] - 90;
  }
  const float sweep = sweepDeg * amount * (cw ? -1.0f : 1.0f);
  std::vector<Vector2> points{at(centre.x, centre.y)};
  const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 10)));
  constexpr float kRadius = 3;  // past every corner of the unit square
  for (int i = 0; i <= steps; ++i) {
    const float a = (startDeg + sweep * static_cast<float>(i) / static_cast<float>(steps)) * kPi / 180;
    points.push_back(at(centre.x + kRadius * std::cos(a), centre.y + kRadius * std::sin(a)));
  }
  return points;
}

void drawImage(const engine::Image& image, DrawContext& ctx) {
  const Color color = image.color;
  if (color.a * ctx.alpha <= 0 && ctx.effects.empty()) return;
  SpriteImage sprite;
  if (!image.sprite.empty()) {
    sprite = ctx.assets.sprite(image.sprite);
    if (!sprite.image) {
      ctx.painter.drawPlaceholder(ctx.toScreen, ctx.rect);
      return;
    }
  }
  const engine::RectTransform* rt = image.gameObject().rectTransform();
  Rect dest = ctx.rect;
  const bool filled = image.type == engine::ImageType::Filled;
  if (sprite.image && image.preserveAspect && (image.type == engine::ImageType::Simple || filled))
    dest = preserveAspect(dest, rt ? rt->pivot() : Vector2(0.5f, 0.5f), sprite.rect.width, sprite.rect.height);
  if (filled && image.fillAmount() <= 0) return;
  std::vector<Vector2> shown;
  if (filled && image.fillAmount() < 1) shown = fillPolygon(image, dest);

  auto paint = [&](Vector2 offset, Color tint) {
    if (tint.a <= 0) return;
    const Affine m = ctx.toScreen.translated(offset.x, offset.y);
    if (!shown.empty()) ctx.painter.pushClip(m, shown);
    if (!sprite.image) {
      ctx.painter.fillRect(m, dest, tint);
    } else if (image.type == engine::ImageType::Tiled) {
      // One sprite pixel per canvas unit.
      ctx.painter.drawImageTiled(m, dest, *sprite.image, sprite.rect, {sprite.rect.width, sprite.rect.height}, tint);
    } else {
      // Sliced without borders on the sprite draws as simple.
      ctx.painter.drawImage(m, dest, *sprite.image, sprite.rect, tint);
    }
    if (!shown.empty()) ctx.painter.popClip();
  };
  for (const EffectCopy& copy : ctx.effects) paint(copy.offset, copyColor(copy, color, ctx.alpha));
  paint({0, 0}, withAlpha(color, ctx.alpha));
}

void drawRawImage(const engine::RawImage& raw, DrawContext& ctx) {
  SpriteImage picture;
  // A texture set as an object (a video frame) is drawn as it is.
  if (const auto held = raw.picture(); held || !raw.texture.empty()) {
    picture = held ? ctx.assets.texture(held) : ctx.assets.texture(raw.texture);
    if (!picture.image) {
      ctx.painter.drawPlaceholder(ctx.toScreen, ctx.rect);
      return;
    }
  }
  const Rect source = picture.image ? Rect(raw.uvRect.x * picture.rect.width, raw.uvRect.y * picture.rect.height,
                                           raw.uvRect.width * picture.rect.width, raw.uvRect.height * picture.rect.height)
                                    : Rect();
  auto paint = [&](Vector2 offset, Color tint) {
    const Affine m = ctx.toScreen.translated(offset.x, offset.y);
    if (!picture.image) ctx.painter.fillRect(m, ctx.rect, tint);
    else ctx.painter.drawImage(m, ctx.rect, *picture.image, source, tint);
  };
  for (const EffectCopy& copy : ctx.effects) paint(copy.offset, copyColor(copy, raw.color, ctx.alpha));
  paint({0, 0}, withAlpha(raw.color, ctx.alpha));
}

bool hasMeshEffect(const engine::Graphic& graphic) {
  for (const engine::BaseMeshEffect* effect : graphic.gameObject().GetComponents<engine::BaseMeshEffect>())
    if (effect->isActiveAndEnabled()) return true;
  return false;
}

void drawText(const engine::Text& text, DrawContext& ctx) {
  const std::string& shown = ctx.textOverride ? *ctx.textOverride : text.text;
  if (shown.empty() || ctx.rect.width <= 0 || ctx.rect.height <= 0) return;
  TextStyle style;
  style.font = text.font;
  style.size = static_cast<float>(text.fontSize);
  style.color = text.color;
  style.bold = text.fontStyle == engine::FontStyle::Bold || text.fontStyle == engine::FontStyle::BoldAndItalic;
  style.italic = text.fontStyle == engine::FontStyle::Italic || text.fontStyle == engine::FontStyle::BoldAndItalic;
  style.alignment = text.alignment;
  style.wrap = text.horizontalOverflow == engine::HorizontalWrapMode::Wrap;
  style.truncate = text.verticalOverflow == engine::VerticalWrapMode::Truncate;
  style.lineSpacing = text.lineSpacing;
  style.richText = text.supportRichText;
  const TextLayout& layout = ctx.assets.layout(shown, style, ctx.rect.width, ctx.rect.height);
  if (layout.noFont) {
    ctx.painter.drawPlaceholder(ctx.toScreen, ctx.rect);
    return;
  }
  // A text with a material of its own (a fading damage number) is tinted by it.
  float alpha = ctx.alpha;
  if (const engine::Material* own = engine::GraphicMaterial(text); own && own->HasProperty("_Color"))
    alpha *= own->color().a;
  for (const EffectCopy& copy : ctx.effects) {
    Color c = copy.color;
    drawTextLayout(ctx.painter, ctx.toScreen, ctx.rect, layout, &c, copy.useGraphicAlpha, alpha, copy.offset);
  }
  // A mesh effect (a gradient) recoloured the glyph quads: each glyph runs
  // from its quad's top colour to its bottom colour.
  if (hasMeshEffect(text)) {
    std::vector<GlyphShade> shades;
    std::vector<engine::UIVertex> stream;
    text.mesh().GetUIVertexStream(stream);
    for (size_t i = 0; i + 5 < stream.size(); i += 6) shades.push_back({stream[i].color, stream[i + 2].color});
    if (!shades.empty()) {
      drawTextLayoutShaded(ctx.painter, ctx.toScreen, ctx.rect, layout, shades, alpha);
      return;
    }
  }
  drawTextLayout(ctx.painter, ctx.toScreen, ctx.rect, layout, nullptr, false, alpha, {0, 0});
}

// Any other graphic draws its mesh: triangles in their vertices' colours
// (one shape per run of single-coloured triangles), with its shadow copies.
void drawMesh(const engine::Graphic& graphic, DrawContext& ctx) {
  std::vector<engine::UIVertex> stream;
  graphic.mesh().GetUIVertexStream(stream);
  if (stream.size() < 3) return;
  auto paint = [&](Vector2 offset, const Color* tint) {
    const Affine m = ctx.toScreen.translated(offset.x, offset.y);
    std::vector<Vector2> flat;
    Color flatColor;
    auto flush = [&] {
      if (!flat.empty()) ctx.painter.fillTriangles(m, flat, flatColor);
      flat.clear();
    };
    for (size_t i = 0; i + 2 < stream.size(); i += 3) {
      Color c[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = tint ? *tint : stream[i + k].color;
        if (!tint) c[k].a *= ctx.alpha;
      }
      const Vector2 p[3] = {stream[i].position.xy(), stream[i + 1].position.xy(), stream[i + 2].position.xy()};
      if (c[0] == c[1] && c[1] == c[2]) {
        if (!flat.empty() && c[0] != flatColor) flush();
        flatColor = c[0];
        flat.insert(flat.end(), std::begin(p), std::end(p));
      } else {
        flush();
        ctx.painter.fillShadedTriangle(m, p, c);
      }
    }
    flush();
  };
  for (const EffectCopy& copy : ctx.effects) {
    const Color c = copyColor(copy, graphic.color, ctx.alpha);
    if (c.a > 0) paint(copy.offset, &c);
  }
  paint({0, 0}, nullptr);
}

struct Entry {
  std::function<bool(const engine::Component&)> matches;
  Drawables::DrawFn draw;
};

std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

}  // namespace

void Drawables::addEntry(std::function<bool(const engine::Component&)> matches, DrawFn draw) {
  entries().push_back({std::move(matches), std::move(draw)});
}

const Drawables::DrawFn* Drawables::find(const engine::Component& component) {
  const auto& list = entries();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->matches(component)) return &it->draw;
  return nullptr;
}

void registerUIDrawables() {
  static std::once_flag once;
  std::call_once(once, [] {
    // First, so the graphics with drawers of their own win over it.
    Drawables::add<engine::Graphic>(drawMesh);
    // A skeleton's picture comes from its animation runtime, which is not here.
    Drawables::add<engine::SkeletonGraphic>([](const engine::SkeletonGraphic&, DrawContext&) {});
    Drawables::add<engine::Image>(drawImage);
    Drawables::add<engine::RawImage>(drawRawImage);
    Drawables::add<engine::Text>(drawText);
    registerFxDrawables();
    registerColliderDrawables();
  });
}

}  // namespace render
