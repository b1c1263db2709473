// The basic user-interface components: Text, Image, RawImage (Graphics) and
// Button. Sprites, textures and fonts are asset names, which whoever draws
// them resolves (src/render); an image may also hold the picture itself,
// which gives it a native size.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"

namespace engine {

class Sprite;
struct Texture;
class VertexHelper;

// Something drawn on a canvas; raycastTarget makes it catch pointer events.
class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;

  Graphic() = default;
  // A copy builds its own mesh.
  Graphic(const Graphic& other) : Component(other), color(other.color), raycastTarget(other.raycastTarget) {}
  ~Graphic() override;

  // The vertex stream (engine/UIMesh.h), rebuilt here when marked dirty or
  // when the rect or the colour changed since the last build (a cache, so
  // readers of a const graphic may ask for it).
  const VertexHelper& mesh() const;
  void SetVerticesDirty() { verticesDirty_ = true; }
  void SetAllDirty() { verticesDirty_ = true; }
  bool verticesDirty() const { return verticesDirty_; }
  // How many times the mesh was built.
  int meshRebuilds() const { return meshRebuilds_; }

 protected:
  // Fills the cleared helper: by default the rect as two triangles in the colour.
  virtual void OnPopulateMesh(VertexHelper& vh);
  // Whatever else the mesh is made from (a text's characters); a change rebuilds it.
  virtual size_t meshSignature() const { return 0; }

 private:
  mutable std::shared_ptr<VertexHelper> mesh_;
  mutable Rect builtRect_;
  mutable Color builtColor_;
  mutable size_t builtSignature_ = 0;
  mutable bool verticesDirty_ = true;
  mutable int meshRebuilds_ = 0;
};

enum class VerticalWrapMode { Truncate, Overflow };
enum class HorizontalWrapMode { Wrap, Overflow };

// Where the lines sit in the text's rectangle.
enum class TextAnchor {
  UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
  MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
  LowerLeft = 6, LowerCenter = 7, LowerRight = 8,
};

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

class Text : public Graphic {
 public:
  Text() { color = {50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}; }
  std::string text;
  std::string font;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  // <color=...>, <b>, <i> and <size=...> are markup, not characters.
  bool supportRichText = true;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;

  // The width of the text on one line per line break, at its font size,
  // rich-text tags left out: what a layout gives it when it may grow.
  float preferredWidth() const;

  // Measures a text's preferred width. Headless there are no glyphs: the
  // built-in measure advances half the font size per character and the whole
  // size per wide (East Asian) character. A renderer with fonts installs its
  // own; an empty function puts the built-in one back.
  using WidthMeasure = std::function<float(const Text&)>;
  static void setWidthMeasure(WidthMeasure measure);
  static float FixedAdvanceWidth(const Text& text);

 protected:
  // One quad per visible character, advanced as FixedAdvanceWidth measures,
  // lines from the rect's top edge down (fontSize x lineSpacing apart).
  void OnPopulateMesh(VertexHelper& vh) override;
  size_t meshSignature() const override;
};

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

class Image : public Graphic {
 public:
  std::string sprite;  // the picture's name; "" draws the rectangle in the colour alone
  ImageType type = ImageType::Simple;
  // Filled: the part shown. Origins: Horizontal 0 left, 1 right; Vertical 0
  // bottom, 1 top; Radial90 the corner 0 bottom-left .. 3 bottom-right
  // clockwise; Radial180 the edge 0 bottom, 1 left, 2 top, 3 right;
  // Radial360 the start 0 bottom, 1 right, 2 top, 3 left.
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  // Simple and Filled: the sprite keeps its aspect inside the rectangle.
  bool preserveAspect = false;

  // How much of a filled image shows, 0..1.
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float amount);

  // The picture itself, when whoever set it had one; it names the image's
  // sprite. Null when the sprite was set by name only, or renamed since.
  std::shared_ptr<Sprite> picture() const;
  void setPicture(std::shared_ptr<Sprite> picture);

  // Sizes the rect transform to the picture's pixel size (its anchors
  // collapsed onto anchorMin). Nothing happens without a picture.
  void SetNativeSize();

  // Above 0, a point catches pointers only where the sprite's pixel alpha
  // reaches it (engine/ImageHitTest.cpp); above 1 none does.
  float alphaHitTestMinimumThreshold = 0;

 private:
  float fillAmount_ = 1;
  std::shared_ptr<Sprite> picture_;
};

// A texture drawn as it is, through a window of its UV space.
class RawImage : public Graphic {
 public:
  std::string texture;  // asset name; "" draws the rectangle in the colour alone
  Rect uvRect{0, 0, 1, 1};

  // The texture itself, when whoever set it had one (a video frame); it names
  // the raw image's texture. Null when the texture was set by name only, or
  // renamed since.
  std::shared_ptr<Texture> picture() const;
  void setPicture(std::shared_ptr<Texture> picture);

 private:
  std::shared_ptr<Texture> picture_;
};

class Button : public Component {
 public:
  bool interactable = true;
};

}  // namespace engine
