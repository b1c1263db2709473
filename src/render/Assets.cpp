// Sprite, texture and font lookup for the drawers.
#include "render/Assets.h"

#include "engine/Bundle.h"
#include "engine/Texture.h"
#include "engine/UISprite.h"
#include "render/Missing.h"
#include "render/Picture.h"

namespace render {

namespace {

// Entries whose source is gone are dropped once the cache has grown this much.
constexpr size_t kSweepAt = 256;

}  // namespace

// The flag picks a single asset type for each lookup: sprite(name) asks for sprites and
// texture(name) for textures, and neither tries the other type here.
std::shared_ptr<engine::BundleAsset> Assets::findAsset(const std::string& name, bool textureOnly) {
  using engine::BundleAssetType;
  const BundleAssetType type = textureOnly ? BundleAssetType::Texture : BundleAssetType::Sprite;
  return engine::AssetBundle::FindLoaded(name, &type);
}

// The returned pointer belongs to the cache entry, so callers must not delete it or keep it beyond
// the life of the texture. Entries go by object identity: a living texture is decoded once, and
// new pixels need a new texture object to be seen. A failed decode is cached as a null image, so
// it is neither retried nor reported again while the texture lives.
const DecodedImage* Assets::decodeTexture(const std::shared_ptr<engine::Texture>& texture, const std::string& name) {
  if (!texture) return nullptr;
  auto it = decoded_.find(texture.get());
  // The key is a bare address, which a new object may reuse after the old one is freed. The
  // expired check keeps such an object from getting its predecessor's picture.
  if (it != decoded_.end() && !it->second.source.expired()) return it->second.image.get();
  std::string why = "no picture bytes";
  std::optional<Picture> picture;
  // Encoded bytes take precedence. If they fail to decode, the raw pixels are not tried.
  if (!texture->encoded.empty()) {
    picture = DecodePng(texture->encoded, &why);
  } else if (texture->width > 0 && texture->height > 0 &&
             texture->pixels.size() == size_t(texture->width) * size_t(texture->height) * 4) {
    // Raw pixels take four elements each, so a 64 by 32 texture must hold exactly 8192. With any
    // other count picture stays empty and the failure is reported below.
    picture.emplace();
    picture->width = texture->width;
    picture->height = texture->height;
    picture->rgba = texture->pixels;
  }
  Entry entry{std::weak_ptr<const void>(texture), picture ? std::make_shared<DecodedImage>(*picture) : nullptr};
  if (!entry.image) reportMissing("readable picture for", name, why + "; drawn as a placeholder");
  // Only entries whose source is gone are removed, so the cache can grow past the threshold while
  // all its sources live. Pointers to the pictures of living sources stay valid.
  if (decoded_.size() >= kSweepAt) std::erase_if(decoded_, [](const auto& kv) { return kv.second.source.expired(); });
  return (decoded_[texture.get()] = std::move(entry)).image.get();
}

const DecodedImage* Assets::decodeAsset(const std::shared_ptr<engine::BundleAsset>& asset, const std::string& name) {
  // Tested before the cache, so a destroyed asset gives no picture even if it was decoded earlier.
  if (!asset || asset->isDestroyed()) return nullptr;
  auto it = decoded_.find(asset.get());
  if (it != decoded_.end() && !it->second.source.expired()) return it->second.image.get();
  std::string why;
  auto picture = DecodePng(asset->bytes(), &why);
  Entry entry{std::weak_ptr<const void>(asset), picture ? std::make_shared<DecodedImage>(*picture) : nullptr};
  if (!entry.image) reportMissing("readable picture for", name, why + "; drawn as a placeholder");
  if (decoded_.size() >= kSweepAt) std::erase_if(decoded_, [](const auto& kv) { return kv.second.source.expired(); });
  return (decoded_[asset.get()] = std::move(entry)).image.get();
}

SpriteImage Assets::sprite(const std::string& name) {
  if (name.empty()) return {};
  // A held sprite wins over a bundle asset of the same name. If its picture cannot be decoded the
  // search ends there, without trying the bundles.
  if (auto held = engine::Sprite::FindLoaded(name)) {
    if (const DecodedImage* image = decodeTexture(held->texture, name)) {
      engine::Rect rect = held->rect;
      // An empty rect stands for the whole picture: for a 128 by 64 image it becomes {0, 0, 128,
      // 64}.
      if (rect.width <= 0 || rect.height <= 0) rect = {0, 0, float(image->width()), float(image->height())};
      return {image, rect};
    }
    return {};
  }
  if (auto asset = findAsset(name, false)) {
    if (const DecodedImage* image = decodeAsset(asset, name))
      return {image, {0, 0, float(image->width()), float(image->height())}};
    return {};
  }
  reportMissing("sprite", name, "drawn as a placeholder");
  return {};
}

SpriteImage Assets::texture(const std::shared_ptr<engine::Texture>& texture) {
  if (!texture) return {};
  if (const DecodedImage* image = decodeTexture(texture, texture->name))
    return {image, {0, 0, float(image->width()), float(image->height())}};
  return {};
}

SpriteImage Assets::texture(const std::string& name) {
  if (name.empty()) return {};
  // The reverse order of sprite(): loaded bundle textures come first, then held sprites. A held
  // sprite found here gives its whole picture, and its rect is ignored.
  if (auto asset = findAsset(name, true)) {
    if (const DecodedImage* image = decodeAsset(asset, name))
      return {image, {0, 0, float(image->width()), float(image->height())}};
    return {};
  }
  if (auto held = engine::Sprite::FindLoaded(name)) {
    if (const DecodedImage* image = decodeTexture(held->texture, name))
      return {image, {0, 0, float(image->width()), float(image->height())}};
    return {};
  }
  reportMissing("texture", name, "drawn as a placeholder");
  return {};
}

// The reference points into the cache. Adding other layouts does not move it, but a later call may
// evict the entry, so use it before asking for more layouts.
const TextLayout& Assets::layout(const std::string& text, const TextStyle& style, float width, float height) {
  const FontChoice choice = fonts_.choose(style.font, style.bold);
  std::string key;
  key.reserve(text.size() + style.font.size() + 96);
  // The zero byte marks where the text ends; without it text "ab" with font "c" and text "a" with
  // font "bc" would begin the key alike.
  key.append(text).push_back('\0');
  key.append(style.font).push_back('\0');
  // The raw bytes go into the key, so sizes and colours must match bit for bit to share a layout.
  // A style field that affects the layout has to be added to one of these two arrays, or texts
  // differing only in that field would share a result.
  const float numbers[] = {style.size, style.color.r, style.color.g, style.color.b, style.color.a, style.lineSpacing,
                           width, height};
  key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  const char flags[] = {char(style.bold), char(style.italic), char(style.alignment), char(style.wrap),
                        char(style.truncate), char(style.richText)};
  key.append(flags, sizeof flags);
  // Covers a font name that later resolves to another face: the key changes and the text is laid
  // out anew.
  const void* face = choice.primary.get();
  key.append(reinterpret_cast<const char*>(&face), sizeof face);
  if (auto it = layouts_.find(key); it != layouts_.end()) return it->second;
  constexpr size_t kMaxLayouts = 512;
  // Eviction follows creation order, since a hit does not move its key. The 513th distinct layout
  // pushes out the oldest one, even if that was used a moment ago. layouts_ and layoutOrder_ must
  // gain and lose keys together.
  if (layouts_.size() >= kMaxLayouts) {
    layouts_.erase(layoutOrder_.front());
    layoutOrder_.pop_front();
  }
  layoutOrder_.push_back(key);
  return layouts_[key] = layOutText(text, style, width, height, fonts_);
}

}  // namespace render
