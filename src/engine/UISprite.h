// A picture as the user interface uses it: a region of a texture with a
// pivot. Images name their picture (Image::sprite); holders that need the
// size or the bytes keep the Sprite.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/Texture.h"

namespace engine {

class Sprite {
 public:
  // Null for a missing texture. `pivot` is relative to the rect (0.5, 0.5: centre).
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot,
                                        std::string name = {});

  // The newest sprite of that name still held somewhere; null when none is.
  static std::shared_ptr<Sprite> FindLoaded(std::string_view name);

  std::string name;
  std::shared_ptr<Texture> texture;
  Rect rect;
  Vector2 pivot{0.5f, 0.5f};
};

}  // namespace engine
