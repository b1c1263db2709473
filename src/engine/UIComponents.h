// The basic user-interface components: Text, Image (both Graphics) and
// Button. Sprites and fonts are asset names; an image may also hold the
// picture itself, which gives it a native size.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Sprite;

// Something drawn on a canvas; raycastTarget makes it catch pointer events.
class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;
};

enum class VerticalWrapMode { Truncate, Overflow };

// Where a text sits in its rect.
enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

class Text : public Graphic {
 public:
  Text() { color = {50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}; }
  std::string text;
  std::string font;
  int fontSize = 14;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool supportRichText = true;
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
};

enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

class Image : public Graphic {
 public:
  std::string sprite;  // the picture's name
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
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

 private:
  float fillAmount_ = 1;
  std::shared_ptr<Sprite> picture_;
};

class Button : public Component {
 public:
  bool interactable = true;
};

}  // namespace engine
