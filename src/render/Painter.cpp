// The painter on cairo: every shape is drawn in the drawable's own space
// through its affine map, anti-aliased the same way on every run.
#include "render/Painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Picture.h"

namespace render {

namespace {

// Draws shapes and pictures into one 32-bit cairo surface. Each drawing call saves the context,
// sets the drawable's map, draws and restores, so nothing leaks into the next; pushClip alone
// leaves its save open until the matching popClip. Images arrive as DecodedImage, which holds
// premultiplied pixels and a cache of tinted copies, and go through paintSurface; picture() turns
// the result back to straight alpha. Calls that set a map first refuse one that cannot be
// inverted, since cairo would enter an error state and ignore all later drawing.
uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

cairo_matrix_t toCairo(const Affine& m) {
  cairo_matrix_t out;
  // cairo takes the matrix column by column: x' = xx·x + xy·y + x0. Swapping the two middle
  // arguments would turn rotations the other way.
  cairo_matrix_init(&out, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
  return out;
}

void setColor(cairo_t* cr, engine::Color c) {
  cairo_set_source_rgba(cr, std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                        std::clamp(c.a, 0.0f, 1.0f));
}

// Points are transformed by the matrix in force as they are added, so callers set the matrix
// first.
void polygonPath(cairo_t* cr, std::span<const engine::Vector2> points) {
  cairo_new_path(cr);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0) cairo_move_to(cr, points[i].x, points[i].y);
    else cairo_line_to(cr, points[i].x, points[i].y);
  }
  cairo_close_path(cr);
}

// A pattern matrix that maps `dest` (user space, y up) onto `source` (image
// pixels, y up from the bottom of a picture `imageHeight` tall).
cairo_matrix_t sourceMatrix(engine::Rect dest, engine::Rect source, int imageHeight) {
  const double sx = dest.width != 0 ? source.width / dest.width : 0;
  const double sy = dest.height != 0 ? source.height / dest.height : 0;
  // px = source.x + (ux - dest.x) sx ; py = imageHeight - (source.y + (uy - dest.y) sy)
  cairo_matrix_t m;
  // The minus on sy turns y up into rows counted down. With dest (0, 0, 100, 50), source (0, 0,
  // 32, 16) and a picture 64 tall, both scales are 0.32: user (0, 0) lands on (0, 64), the bottom
  // edge, and (100, 50) on (32, 48).
  cairo_matrix_init(&m, sx, 0, 0, -sy, source.x - dest.x * sx, imageHeight - source.y + dest.y * sy);
  return m;
}

// Paints `surface` under `m`, clipped to `dest`, with `alpha`: `map` takes
// user space to the surface's pixels, `extend` says what lies past its edges.
void paintSurface(cairo_t* cr, const Affine& m, engine::Rect dest, cairo_surface_t* surface, const cairo_matrix_t& map,
                  cairo_extend_t extend, float alpha) {
  cairo_save(cr);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr, &matrix);
  auto points = corners(dest);
  polygonPath(cr, points);
  // The paint below covers everything the clip allows, so without this the padded or repeated
  // pixels would spread over the whole target.
  cairo_clip(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_matrix(pattern, &map);
  cairo_pattern_set_extend(pattern, extend);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  // cairo ties the pattern to the user space of this moment, so the drawable's matrix must already
  // be set.
  cairo_set_source(cr, pattern);
  cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0f, 1.0f));
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace

bool Affine::invertible() const {
  const double det = xx * yy - xy * yx;
  // NaN and infinite maps fail as well as flat ones. A scale of 0.001 on both axes still passes
  // with 1e-6; zero on either axis does not.
  return std::isfinite(det) && std::fabs(det) > 1e-12;
}

// Goes round the edge, so the points form a polygon outline as they stand. Negative sizes are
// kept.
std::vector<engine::Vector2> corners(engine::Rect r) {
  return {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
}

// ---- decoded pictures ----

struct DecodedImage::Tint {
  // Red, green and blue in 8 bits each. Alpha is left out because it is applied when painting, so
  // fading a picture adds no copies.
  uint32_t key;
  cairo_surface_t* surface;
};

DecodedImage::DecodedImage(const Picture& picture) : width_(picture.width), height_(picture.height) {
  // An empty picture still gets a 1 by 1 surface, while width_ and height_ keep the real size.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width_), std::max(1, height_));
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  // Rows can be longer than width times four bytes, so each is reached through the stride.
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      const Pixel p = picture.at(x, y);
      // cairo wants colour premultiplied by alpha. Adding 127 rounds to nearest: 200 at alpha 128
      // becomes (25600 + 127) / 255 = 100.
      auto pre = [&](uint8_t v) { return static_cast<uint32_t>((v * p.a + 127) / 255); };
      // The format is defined as a whole 32-bit word with alpha on top, so this holds for either
      // byte order.
      row[x] = (uint32_t(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    }
  }
  cairo_surface_mark_dirty(surface_);
}

DecodedImage::~DecodedImage() {
  for (auto& t : tints_) cairo_surface_destroy(t.surface);
  cairo_surface_destroy(surface_);
}

// The surface returned still belongs to this image, and a later call with a new colour may free
// it; use it at once or take a cairo reference. White gives the untinted surface.
cairo_surface_t* DecodedImage::tinted(engine::Color color) const {
  const uint8_t r = channel(color.r), g = channel(color.g), b = channel(color.b);
  if (r == 255 && g == 255 && b == 255) return surface_;
  const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  for (auto& t : tints_)
    if (t.key == key) return t.surface;
  // A handful of colours per picture is the rule; past that, start over.
  constexpr size_t kMaxTints = 32;
  // The 33rd colour drops all 32 copies, not just the oldest.
  if (tints_.size() >= kMaxTints) {
    for (auto& t : tints_) cairo_surface_destroy(t.surface);
    tints_.clear();
  }
  const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(surface_);
  cairo_surface_flush(copy);
  const unsigned char* from = cairo_image_surface_get_data(surface_);
  unsigned char* to = cairo_image_surface_get_data(copy);
  const int fromStride = cairo_image_surface_get_stride(surface_), toStride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < h; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(from + static_cast<size_t>(y) * fromStride);
    auto* dst = reinterpret_cast<uint32_t*>(to + static_cast<size_t>(y) * toStride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      auto mul = [](uint32_t v, uint32_t k) { return (v * k + 127) / 255; };
      // Alpha stays and the premultiplied channels shrink, so none can exceed alpha: 100 times 128
      // gives (12800 + 127) / 255 = 50.
      dst[x] = (p & 0xFF000000u) | (mul((p >> 16) & 0xFF, r) << 16) | (mul((p >> 8) & 0xFF, g) << 8) | mul(p & 0xFF, b);
    }
  }
  cairo_surface_mark_dirty(copy);
  tints_.push_back({key, copy});
  return copy;
}

// ---- painter ----

Painter::Painter(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cr_ = cairo_create(surface_);
  // Grey coverage rather than subpixel, which would put coloured fringes on edges.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  clear(engine::Color::black());
}

Painter::~Painter() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Painter::clear(engine::Color color) {
  cairo_save(cr_);
  // Clears the whole surface even inside a pushed clip; the restore brings the clip back.
  cairo_reset_clip(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  // The caller's alpha is ignored: the background is always opaque, and the SOURCE operator
  // replaces what was there instead of blending.
  setColor(cr_, {color.r, color.g, color.b, 1});
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Painter::fillRect(const Affine& m, engine::Rect rect, engine::Color color) {
  auto points = corners(rect);
  fillPolygon(m, points, color);
}

void Painter::fillPolygon(const Affine& m, std::span<const engine::Vector2> points, engine::Color color) {
  if (points.size() < 3 || color.a <= 0 || !m.invertible()) return;
  cairo_save(cr_);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  polygonPath(cr_, points);
  setColor(cr_, color);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::fillTriangles(const Affine& m, std::span<const engine::Vector2> points, engine::Color color) {
  if (points.size() < 3 || color.a <= 0 || !m.invertible()) return;
  cairo_save(cr_);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  cairo_new_path(cr_);
  // One or two points left over are ignored: seven points give two triangles. Writing i + 2 on the
  // left avoids subtracting from an unsigned size. All triangles go into one path, so a
  // translucent colour is not laid down twice where triangles of the same winding overlap.
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    cairo_move_to(cr_, points[i].x, points[i].y);
    cairo_line_to(cr_, points[i + 1].x, points[i + 1].y);
    cairo_line_to(cr_, points[i + 2].x, points[i + 2].y);
    cairo_close_path(cr_);
  }
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  setColor(cr_, color);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::fillShadedTriangle(const Affine& m, const engine::Vector2 (&points)[3],
                                 const engine::Color (&colors)[3]) {
  // There is no early exit on alpha here, as each corner brings its own.
  if (!m.invertible()) return;
  cairo_save(cr_);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  // Only three corners are given; ending the patch closes it back to the first, which makes a
  // triangle. Corner i takes the colour of points[i], and colours must be set before the patch
  // ends.
  cairo_mesh_pattern_begin_patch(mesh);
  cairo_mesh_pattern_move_to(mesh, points[0].x, points[0].y);
  cairo_mesh_pattern_line_to(mesh, points[1].x, points[1].y);
  cairo_mesh_pattern_line_to(mesh, points[2].x, points[2].y);
  for (unsigned i = 0; i < 3; ++i) {
    const engine::Color c = colors[i];
    cairo_mesh_pattern_set_corner_color_rgba(mesh, i, std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f),
                                             std::clamp(c.b, 0.0f, 1.0f), std::clamp(c.a, 0.0f, 1.0f));
  }
  cairo_mesh_pattern_end_patch(mesh);
  cairo_set_source(cr_, mesh);
  cairo_new_path(cr_);
  cairo_move_to(cr_, points[0].x, points[0].y);
  cairo_line_to(cr_, points[1].x, points[1].y);
  cairo_line_to(cr_, points[2].x, points[2].y);
  cairo_close_path(cr_);
  cairo_fill(cr_);
  cairo_pattern_destroy(mesh);
  cairo_restore(cr_);
}

void Painter::strokePolyline(const Affine& m, std::span<const engine::Vector2> points, float width,
                             engine::Color color) {
  // Written as !(width > 0) so that NaN is refused too.
  if (points.size() < 2 || color.a <= 0 || !(width > 0) || !m.invertible()) return;
  cairo_save(cr_);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  cairo_new_path(cr_);
  cairo_move_to(cr_, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  // The width is in the drawable's units, since its matrix is still in force at the stroke: 0.5 at
  // 100 pixels per unit draws 50 pixels wide. Round caps reach half a width past each end.
  cairo_set_line_width(cr_, width);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  setColor(cr_, color);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// The tint is split: its colour picks a cached copy, its alpha is applied while painting. A
// negative dest size is allowed and mirrors the picture.
void Painter::drawImage(const Affine& m, engine::Rect dest, const DecodedImage& image, engine::Rect source,
                        engine::Color tint) {
  if (tint.a <= 0 || dest.width == 0 || dest.height == 0 || !m.invertible()) return;
  // Edges repeat their own pixels, as a clamped texture does.
  paintSurface(cr_, m, dest, image.tinted(tint), sourceMatrix(dest, source, image.height()), CAIRO_EXTEND_PAD, tint.a);
}

void Painter::drawImageTiled(const Affine& m, engine::Rect dest, const DecodedImage& image, engine::Rect source,
                             engine::Vector2 tile, engine::Color tint) {
  // Without a usable tile size or source there is nothing to repeat, so the picture is stretched
  // over dest instead.
  if (!(tile.x > 0) || !(tile.y > 0) || source.width <= 0 || source.height <= 0) {
    drawImage(m, dest, image, source, tint);
    return;
  }
  if (tint.a <= 0 || dest.width == 0 || dest.height == 0 || !m.invertible()) return;
  // The part cut out once, then repeated.
  const int w = std::max(1, static_cast<int>(std::lround(source.width)));
  const int h = std::max(1, static_cast<int>(std::lround(source.height)));
  // cairo repeats whole surfaces only, so a region of a larger picture needs a surface of its own.
  cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  {
    cairo_t* c = cairo_create(part);
    // source.y counts from the bottom, the surface from the top. In a picture 64 tall, a part 8
    // high at y 16 starts at row 64 - 16 - 8 = 40 and is shifted up by that much.
    cairo_set_source_surface(c, image.tinted(tint), -source.x, -(image.height() - source.y - source.height));
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
  }
  // The first tile sits at dest's origin and the pattern repeats from there; dest clips the last
  // ones. A width of 100 with tiles of 32 shows three whole tiles and 4 units of a fourth.
  const engine::Rect one{dest.x, dest.y, tile.x, tile.y};
  paintSurface(cr_, m, dest, part, sourceMatrix(one, {0, 0, float(w), float(h)}, h), CAIRO_EXTEND_REPEAT, tint.a);
  cairo_surface_destroy(part);
}

void Painter::drawPlaceholder(const Affine& m, engine::Rect rect) {
  if (!m.invertible() || rect.width == 0 || rect.height == 0) return;
  // Checks of about 8 screen pixels, whatever the drawable's scale.
  const engine::Vector2 o = m.apply({0, 0});
  // Screen pixels per unit, measured along x alone. At scale 2 a check is 4 units, hence 8 pixels.
  // The floor keeps the divisions by unit finite.
  const double unit = std::max(1e-3, static_cast<double>((m.apply({1, 0}) - o).magnitude()));
  const double check = 8 / unit;
  cairo_save(cr_);
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  auto points = corners(rect);
  polygonPath(cr_, points);
  // Preserve keeps the outline as the current path for the black fill that follows.
  cairo_clip_preserve(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_fill(cr_);
  cairo_set_source_rgb(cr_, 1, 0, 1);
  // The cap bounds the work for huge rects; checks past it are left black.
  const int cols = static_cast<int>(std::min(4096.0, std::ceil(std::fabs(rect.width) / check)));
  const int rows = static_cast<int>(std::min(4096.0, std::ceil(std::fabs(rect.height) / check)));
  const double x0 = std::min(rect.x, rect.x + rect.width), y0 = std::min(rect.y, rect.y + rect.height);
  // Odd rows start one check further in, which gives the chequered pattern. The checks may
  // overshoot the rect, and the clip trims them.
  for (int j = 0; j < rows; ++j)
    for (int i = (j & 1); i < cols; i += 2) cairo_rectangle(cr_, x0 + i * check, y0 + j * check, check, check);
  cairo_fill(cr_);
  // The fill used up the path, so it is built again. The clip still holds, so only the inner half
  // of the 2 pixel border shows.
  polygonPath(cr_, points);
  cairo_set_line_width(cr_, 2 / unit);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Painter::pushClip(const Affine& m, std::span<const engine::Vector2> polygon) {
  // Saved before the checks, so every push, even a degenerate one, is undone by exactly one
  // popClip. Clips intersect: a nested one can only narrow the area.
  cairo_save(cr_);
  ++clips_;
  if (polygon.size() < 3 || !m.invertible()) {
    cairo_new_path(cr_);
    // An empty clip hides everything until the pop, as a mask squashed to nothing should.
    cairo_rectangle(cr_, 0, 0, 0, 0);
    cairo_clip(cr_);
    return;
  }
  cairo_matrix_t matrix = toCairo(m);
  cairo_set_matrix(cr_, &matrix);
  polygonPath(cr_, polygon);
  // The path is already stored in device space, so resetting the matrix does not move it, and no
  // drawable's map stays behind in the open save.
  cairo_identity_matrix(cr_);
  cairo_clip(cr_);
}

void Painter::pushClip(const Affine& m, engine::Rect rect) {
  auto points = corners(rect);
  pushClip(m, points);
}

void Painter::popClip() {
  // A restore without a save would put the context in an error state, so an extra pop is ignored.
  if (clips_ == 0) return;
  --clips_;
  cairo_restore(cr_);
}

Picture Painter::picture() const {
  // Makes cairo finish pending drawing before the pixels are read directly.
  cairo_surface_flush(surface_);
  Picture out(width_, height_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      // Undoes the premultiplying, with a guard against dividing by zero alpha. 100 at alpha 128
      // gives (25500 + 64) / 128 = 199, so a translucent colour may come back slightly off; opaque
      // pixels are unchanged.
      auto straight = [a](uint32_t v) { return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
      out.set(x, y, {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), static_cast<uint8_t>(a)});
    }
  }
  return out;
}

}  // namespace render
