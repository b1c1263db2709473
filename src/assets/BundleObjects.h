// The engine objects made from bundle assets, and ObjectBundle: an engine
// bundle together with the objects taken from it.
//
// An asset becomes one object per bundle and requested type, made on first
// load and handed out again for every later load: an object template (a
// template GameObject), a text asset, a sprite, a texture, an audio clip, a
// font, a material, a shader or the bundle manifest. Objects are owned by
// their bundle. Unload(true) destroys them (their handles go null);
// Unload(false) leaves them usable: templates stay in the world, the other
// objects move to a process-wide keeper until DestroyDetachedObjects.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Audio.h"
#include "engine/Bundle.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Shader.h"
#include "engine/Texture.h"
#include "engine/UISprite.h"

namespace assets {

using AssetType = engine::BundleAssetType;

// An asset kept as its bytes (shared with the bundle's storage, no copy).
class BundleObject : public engine::Object {
 public:
  BundleObject(std::shared_ptr<engine::BundleAsset> asset, AssetType type);
  const std::string& name() const { return asset_->name(); }
  AssetType type() const { return type_; }
  std::span<const uint8_t> bytes() const { return asset_->bytes(); }
  std::string_view text() const { return asset_->text(); }

 private:
  std::shared_ptr<engine::BundleAsset> asset_;
  AssetType type_;
};

class TextAsset final : public BundleObject {
 public:
  using BundleObject::BundleObject;
};
// An audio asset with the engine clip made from it (name and length from the
// file's headers); sources play `clip`.
class AudioClipAsset final : public BundleObject {
 public:
  AudioClipAsset(std::shared_ptr<engine::BundleAsset> asset, std::shared_ptr<engine::AudioClip> clip)
      : BundleObject(std::move(asset), AssetType::Audio), clip(std::move(clip)) {}
  std::shared_ptr<engine::AudioClip> clip;
};
class FontAsset final : public BundleObject {
 public:
  using BundleObject::BundleObject;
};

class TextureAsset final : public BundleObject {
 public:
  TextureAsset(std::shared_ptr<engine::BundleAsset> asset, std::shared_ptr<engine::Texture> texture)
      : BundleObject(std::move(asset), AssetType::Texture), texture(std::move(texture)) {}
  std::shared_ptr<engine::Texture> texture;
};

class SpriteAsset final : public BundleObject {
 public:
  SpriteAsset(std::shared_ptr<engine::BundleAsset> asset, std::shared_ptr<engine::Sprite> sprite)
      : BundleObject(std::move(asset), AssetType::Sprite), sprite(std::move(sprite)) {}
  std::shared_ptr<engine::Sprite> sprite;
};

class ManifestAsset final : public BundleObject {
 public:
  ManifestAsset(std::shared_ptr<engine::BundleAsset> asset)
      : BundleObject(asset, AssetType::Manifest), manifest(asset->manifest()) {}
  std::shared_ptr<const engine::AssetBundleManifest> manifest;
};

// The asset type that loads as the object type T.
template <class T> struct AssetTypeOf;
template <> struct AssetTypeOf<engine::GameObject> { static constexpr AssetType value = AssetType::Template; };
template <> struct AssetTypeOf<TextAsset> { static constexpr AssetType value = AssetType::Text; };
template <> struct AssetTypeOf<SpriteAsset> { static constexpr AssetType value = AssetType::Sprite; };
template <> struct AssetTypeOf<TextureAsset> { static constexpr AssetType value = AssetType::Texture; };
template <> struct AssetTypeOf<AudioClipAsset> { static constexpr AssetType value = AssetType::Audio; };
template <> struct AssetTypeOf<FontAsset> { static constexpr AssetType value = AssetType::Font; };
template <> struct AssetTypeOf<engine::Material> { static constexpr AssetType value = AssetType::Material; };
template <> struct AssetTypeOf<engine::Shader> { static constexpr AssetType value = AssetType::Shader; };
template <> struct AssetTypeOf<ManifestAsset> { static constexpr AssetType value = AssetType::Manifest; };

class ObjectBundle;

// An asynchronous asset load; done at a later frame (AssetBundle::PollAll).
// A routine waits for it with co_await.
class ObjectRequest {
 public:
  bool isDone() const { return request_->isDone(); }
  // Null until done, and null when the asset is missing or the bundle was unloaded.
  engine::Object* asset() const;

 private:
  friend class ObjectBundle;
  std::shared_ptr<engine::AssetBundleRequest> request_;
  std::weak_ptr<ObjectBundle> bundle_;
  AssetType type_ = AssetType::Text;
};

// Found by argument lookup for the requests of this namespace too.
using engine::operator co_await;

class ObjectBundle : public std::enable_shared_from_this<ObjectBundle> {
 public:
  static std::shared_ptr<ObjectBundle> Create(std::shared_ptr<engine::AssetBundle> bundle);
  ~ObjectBundle();
  ObjectBundle(const ObjectBundle&) = delete;
  ObjectBundle& operator=(const ObjectBundle&) = delete;

  // The bundle's own name ("common.varn3d").
  const std::string& name() const { return name_; }
  bool isUnloaded() const { return !bundle_ || bundle_->isUnloaded(); }
  const std::shared_ptr<engine::AssetBundle>& engineBundle() const { return bundle_; }

  // The object for the asset; null when the bundle has none of that name and
  // type, when it is unloaded, or when the asset's data is bad (logged).
  engine::Object* LoadAsset(std::string_view name, AssetType type);
  template <class T>
  T* LoadAsset(std::string_view name) {
    return dynamic_cast<T*>(LoadAsset(name, AssetTypeOf<T>::value));
  }
  // Null once the bundle is unloaded.
  std::shared_ptr<ObjectRequest> LoadAssetAsync(std::string_view name, AssetType type);
  std::vector<std::string> GetAllAssetNames() const;

  // Drops the bundle's data; with true, every object taken from it is destroyed too.
  void Unload(bool unloadAllLoadedObjects);

  // Objects made so far (for tests and diagnostics).
  size_t objectCount() const { return objects_.size(); }
  // Destroys the objects left behind by Unload(false); how many there were.
  static size_t DestroyDetachedObjects();
  static size_t detachedCount();

 private:
  friend class ObjectRequest;
  explicit ObjectBundle(std::shared_ptr<engine::AssetBundle> bundle);
  engine::Object* objectFor(const std::shared_ptr<engine::BundleAsset>& asset, AssetType type);

  struct Made {
    std::shared_ptr<engine::Object> object;       // everything but templates
    engine::Handle<engine::GameObject> templ;     // templates live in the world
  };
  std::string name_;
  std::shared_ptr<engine::AssetBundle> bundle_;
  std::map<std::pair<const engine::BundleAsset*, AssetType>, Made> objects_;
  std::vector<std::shared_ptr<engine::BundleAsset>> keep_;  // keys stay valid while cached
};

}  // namespace assets
