// Objects made from bundle assets.
#include "assets/BundleObjects.h"

#include <fmt/format.h>

#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "engine/StateReset.h"

namespace assets {

namespace {

// Turns the raw assets of a bundle into engine objects and caches them per bundle. Direct loads
// and finished asynchronous requests both end in objectFor, which is keyed by asset and requested
// type, so repeated loads give the same object. Templates live in the world and are tracked by
// handle, while the other objects are owned by the cache. Unloading either destroys both kinds or
// leaves templates alone and moves the rest to this process-wide list, which stays filled until
// DestroyDetachedObjects runs.
std::vector<std::shared_ptr<engine::Object>>& detached() {
  // Never deleted, so the objects still listed are not destroyed during static destruction at
  // process exit.
  static auto* list = new std::vector<std::shared_ptr<engine::Object>>();
  return *list;
}

void logBadAsset(const std::string& bundle, const std::string& asset, AssetType type, const std::string& why) {
  engine::Log::error(fmt::format("bundle '{}': {} '{}' cannot be loaded: {}", bundle,
                                 engine::bundleAssetTypeName(type), asset, why));
}

}  // namespace

BundleObject::BundleObject(std::shared_ptr<engine::BundleAsset> asset, AssetType type)
    : asset_(std::move(asset)), type_(type) {}

engine::Object* ObjectRequest::asset() const {
  if (!request_->isDone()) return nullptr;
  auto bundle = bundle_.lock();
  auto found = request_->asset();
  if (!bundle || !found || bundle->isUnloaded()) return nullptr;
  // The object is made on the first read after completion, not when the load finishes; later reads
  // get the cached one.
  return bundle->objectFor(found, type_);
}

std::shared_ptr<ObjectBundle> ObjectBundle::Create(std::shared_ptr<engine::AssetBundle> bundle) {
  if (!bundle) return nullptr;
  // The constructor is private, so make_shared cannot be used. Shared ownership is required
  // because LoadAssetAsync calls weak_from_this.
  return std::shared_ptr<ObjectBundle>(new ObjectBundle(std::move(bundle)));
}

ObjectBundle::ObjectBundle(std::shared_ptr<engine::AssetBundle> bundle)
    : name_(bundle->name()), bundle_(std::move(bundle)) {}

ObjectBundle::~ObjectBundle() = default;

engine::Object* ObjectBundle::LoadAsset(std::string_view name, AssetType type) {
  if (isUnloaded()) return nullptr;
  auto asset = bundle_->LoadAsset(name, type);
  return asset ? objectFor(asset, type) : nullptr;
}

std::shared_ptr<ObjectRequest> ObjectBundle::LoadAssetAsync(std::string_view name, AssetType type) {
  if (isUnloaded()) return nullptr;
  auto request = std::make_shared<ObjectRequest>();
  request->request_ = bundle_->LoadAssetAsync(name, type);
  // Weak, so a pending request does not keep the bundle alive.
  request->bundle_ = weak_from_this();
  request->type_ = type;
  return request;
}

std::vector<std::string> ObjectBundle::GetAllAssetNames() const {
  return bundle_ ? bundle_->GetAllAssetNames() : std::vector<std::string>{};
}

engine::Object* ObjectBundle::objectFor(const std::shared_ptr<engine::BundleAsset>& asset, AssetType type) {
  // With the type in the key, one image loaded as Texture and as Sprite gives two separate
  // objects.
  auto key = std::make_pair(asset.get(), type);
  if (auto it = objects_.find(key); it != objects_.end()) {
    if (it->second.object) return it->second.object.get();
    if (auto* g = it->second.templ.get()) return g;
    // The emplace at the end does not overwrite an existing key, so the dead entry has to go
    // first.
    objects_.erase(it);  // the template was destroyed by someone: make it again
  }
  Made made;
  std::string why;
  switch (type) {
    case AssetType::Template: {
      // The template is named after bundle and asset, for example "common.varn3d/Button".
      auto result = engine::LoadTemplate(asset->text(), name_ + "/" + asset->name());
      if (!result) {
        logBadAsset(name_, asset->name(), type, result.error);
        return nullptr;
      }
      made.templ = result.root;
      break;
    }
    case AssetType::Text: made.object = std::make_shared<TextAsset>(asset, type); break;
    case AssetType::Audio:
      made.object = std::make_shared<AudioClipAsset>(asset, engine::AudioClip::FromBytes(asset->name(), asset->bytes()));
      break;
    case AssetType::Font: made.object = std::make_shared<FontAsset>(asset, type); break;
    case AssetType::Texture:
    case AssetType::Sprite: {
      auto bytes = asset->bytes();
      auto texture = engine::Texture::FromPng(bytes.data(), bytes.size(), &why);
      if (!texture) {
        logBadAsset(name_, asset->name(), type, why);
        // Failures return before anything is cached, so the next load of the asset decodes and
        // logs again.
        return nullptr;
      }
      texture->name = asset->name();
      if (type == AssetType::Texture) {
        made.object = std::make_shared<TextureAsset>(asset, std::move(texture));
      } else {
        // The sprite covers the whole texture: a 256 by 128 image gives the rect 0, 0, 256, 128.
        engine::Rect rect{0, 0, float(texture->width), float(texture->height)};
        auto sprite = engine::Sprite::Create(texture, rect, {0.5f, 0.5f}, asset->name());
        made.object = std::make_shared<SpriteAsset>(asset, std::move(sprite));
      }
      break;
    }
    case AssetType::Material: {
      auto material = engine::Material::FromJson(asset->text(), {}, &why);
      if (!material) {
        logBadAsset(name_, asset->name(), type, why);
        return nullptr;
      }
      // A name given in the JSON wins; the asset name only fills an empty one.
      if (material->name.empty()) material->name = asset->name();
      made.object = std::move(material);
      break;
    }
    case AssetType::Shader: {
      auto shader = engine::Shader::FromSource(asset->text(), &why);
      if (!shader) {
        logBadAsset(name_, asset->name(), type, why);
        return nullptr;
      }
      made.object = std::move(shader);
      break;
    }
    case AssetType::Manifest:
      if (!asset->manifest()) return nullptr;
      made.object = std::make_shared<ManifestAsset>(asset);
      break;
  }
  // Taken before `made` is moved into the cache, which would leave its pointer empty.
  engine::Object* out = made.object ? made.object.get() : static_cast<engine::Object*>(made.templ.get());
  // The cache key is the asset's address. Holding the asset stops that address from being freed
  // and reused by another one while the entry exists.
  keep_.push_back(asset);
  objects_.emplace(key, std::move(made));
  return out;
}

void ObjectBundle::Unload(bool unloadAllLoadedObjects) {
  for (auto& [key, made] : objects_) {
    if (unloadAllLoadedObjects) {
      // The cache has only a handle to a template, so clearing the map would not destroy it. Other
      // objects go when the map drops their shared pointers.
      if (auto* g = made.templ.get()) engine::DestroyImmediate(g);
    } else if (made.object) {
      detached().push_back(std::move(made.object));
    }
  }
  objects_.clear();
  keep_.clear();
  if (bundle_) bundle_->Unload(unloadAllLoadedObjects);
}

size_t ObjectBundle::DestroyDetachedObjects() {
  // Moved to a local so that the objects are destroyed on return, when the shared list is already
  // empty and the count has been taken.
  auto list = std::move(detached());
  detached().clear();
  return list.size();
}

const engine::StateReset detachedReset([] { ObjectBundle::DestroyDetachedObjects(); });

size_t ObjectBundle::detachedCount() { return detached().size(); }

}  // namespace assets
