// Pictures and fonts by the names components carry: sprites held by the
// host (the loading screen's pictures, sprites loaded from bundles), and
// the sprites, textures and fonts of the bundles still loaded. Decoded
// pictures are kept per renderer; a name nobody can give is reported once
// (Missing.h) and drawn as a placeholder.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/RectTransform.h"
#include "render/Fonts.h"
#include "render/Painter.h"
#include "render/TextLayout.h"

namespace engine {
class BundleAsset;
struct Texture;
}  // namespace engine

namespace render {

struct SpriteImage {
  const DecodedImage* image = nullptr;  // null: not to be had
  engine::Rect rect;                    // the part of the picture, in its pixels (y up)
};

class Assets {
 public:
  // "name", "bundle/name" (the bundle's short name) or a held sprite's name.
  SpriteImage sprite(const std::string& name);
  // A texture or sprite asset's whole picture.
  SpriteImage texture(const std::string& name);
  // A texture object's whole picture (a video frame's pixels, or PNG bytes).
  SpriteImage texture(const std::shared_ptr<engine::Texture>& texture);
  Fonts& fonts() { return fonts_; }
  // Laid out once per distinct text, style, box and font, then reused.
  const TextLayout& layout(const std::string& text, const TextStyle& style, float width, float height);

 private:
  struct Entry {
    std::weak_ptr<const void> source;  // the texture or bundle asset it was decoded from
    std::shared_ptr<DecodedImage> image;
  };
  const DecodedImage* decodeTexture(const std::shared_ptr<engine::Texture>& texture, const std::string& name);
  const DecodedImage* decodeAsset(const std::shared_ptr<engine::BundleAsset>& asset, const std::string& name);
  std::shared_ptr<engine::BundleAsset> findAsset(const std::string& name, bool textureOnly);

  std::map<const void*, Entry> decoded_;
  Fonts fonts_;
  std::unordered_map<std::string, TextLayout> layouts_;
  std::deque<std::string> layoutOrder_;  // oldest first, for eviction
};

}  // namespace render
