// The basic user-interface components: Text, Image (both Graphics) and
// Button. Fields only for now; sprites and fonts are asset names.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

// Something drawn on a canvas; raycastTarget makes it catch pointer events.
class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;
};

enum class VerticalWrapMode { Truncate, Overflow };

class Text : public Graphic {
 public:
  Text() { color = {50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}; }
  std::string text;
  std::string font;
  int fontSize = 14;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
};

class Image : public Graphic {
 public:
  std::string sprite;
};

class Button : public Component {
 public:
  bool interactable = true;
};

}  // namespace engine
