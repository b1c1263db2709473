// The drawing surface drawables paint on: filled shapes, pictures, glyph
// runs and clips, each placed by an affine map from the drawable's own
// space (canvas units, y up) to screen pixels (y down). The backend (cairo)
// stays inside render/*.cpp; this header is what new drawable kinds use.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/RectTransform.h"

struct _cairo;
struct _cairo_surface;

namespace render {

struct Picture;

// x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  engine::Vector2 apply(engine::Vector2 p) const {
    return {static_cast<float>(xx * p.x + xy * p.y + x0), static_cast<float>(yx * p.x + yy * p.y + y0)};
  }
  // This map after moving by (dx, dy) in the source space.
  Affine translated(double dx, double dy) const { return {xx, yx, xy, yy, x0 + xx * dx + xy * dy, y0 + yx * dx + yy * dy}; }
  // False when the map squashes the plane to a line or less (nothing to see).
  bool invertible() const;
};

// A picture decoded once for drawing (premultiplied, in the backend's form).
class DecodedImage {
 public:
  explicit DecodedImage(const Picture& picture);
  ~DecodedImage();
  DecodedImage(const DecodedImage&) = delete;
  DecodedImage& operator=(const DecodedImage&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  _cairo_surface* surface() const { return surface_; }
  // The same picture multiplied by a colour (alpha ignored), made once per colour.
  _cairo_surface* tinted(engine::Color color) const;

 private:
  int width_ = 0, height_ = 0;
  _cairo_surface* surface_ = nullptr;
  struct Tint;
  mutable std::vector<Tint> tints_;
};

class Painter {
 public:
  // Paints on an ARGB surface of the given size, opaque black at first.
  Painter(int width, int height);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The whole screen in one colour (a camera's clear); alpha is ignored.
  void clear(engine::Color color);
  void fillRect(const Affine& m, engine::Rect rect, engine::Color color);
  void fillPolygon(const Affine& m, std::span<const engine::Vector2> points, engine::Color color);
  void strokePolyline(const Affine& m, std::span<const engine::Vector2> points, float width, engine::Color color);
  // Triangles (three points each) filled as one shape in one colour, so
  // shared edges leave no seams.
  void fillTriangles(const Affine& m, std::span<const engine::Vector2> points, engine::Color color);
  // One triangle, its colour blended between the colours of its corners.
  void fillShadedTriangle(const Affine& m, const engine::Vector2 (&points)[3], const engine::Color (&colors)[3]);
  // `source` is the part of the picture in its pixels (origin at the lower
  // left, y up, as sprites measure); it is stretched over `dest`, tinted by
  // the colour (alpha multiplies).
  void drawImage(const Affine& m, engine::Rect dest, const DecodedImage& image, engine::Rect source,
                 engine::Color tint);
  // The part repeated from the lower-left corner of `dest`, each copy
  // `tile` units large.
  void drawImageTiled(const Affine& m, engine::Rect dest, const DecodedImage& image, engine::Rect source,
                      engine::Vector2 tile, engine::Color tint);
  // What stands in for a picture or a font that could not be had: magenta
  // and black checks with a frame, plain to see.
  void drawPlaceholder(const Affine& m, engine::Rect rect);

  // Later drawing only inside the polygon (intersected with the clips
  // already pushed) until the matching popClip.
  void pushClip(const Affine& m, std::span<const engine::Vector2> polygon);
  void pushClip(const Affine& m, engine::Rect rect);
  void popClip();

  // The screen as it stands.
  Picture picture() const;

  // For the text and other backend-aware drawers inside render/.
  _cairo* context() const { return cr_; }

 private:
  int width_, height_;
  _cairo_surface* surface_ = nullptr;
  _cairo* cr_ = nullptr;
  int clips_ = 0;
};

// The four corners of a rect, counter-clockwise from the lower left.
std::vector<engine::Vector2> corners(engine::Rect rect);

}  // namespace render
