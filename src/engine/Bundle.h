// Asset bundles as the engine hands them out: built from bytes in memory
// (asynchronously, completing at a later AssetBundle::PollAll, which the frame
// loop calls once per frame), then asked for assets by name and type.
// Main thread only.
//
// Asset lookup: an exact name first; otherwise the asset whose name after its
// last "/" equals the name asked for (so "Game.lua.bytes" finds
// "Logic/Game.lua.bytes"; among several such assets the first in table order
// wins). A texture request also accepts a sprite (a sprite is a PNG texture).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"

namespace engine {

class AssetBundle;

// One asset taken out of a bundle. Its bytes are shared with the bundle's
// storage (no copy) and stay valid after AssetBundle::Unload(false); after
// Unload(true) the asset is destroyed: empty bytes, no manifest.
class BundleAsset {
 public:
  const std::string& name() const { return name_; }
  BundleAssetType type() const { return type_; }
  const std::string& bundleName() const { return bundleName_; }
  std::span<const uint8_t> bytes() const;
  std::string_view text() const;
  // The manifest of a Manifest asset; null for other types or once destroyed.
  std::shared_ptr<const AssetBundleManifest> manifest() const { return manifest_; }
  bool isDestroyed() const { return destroyed_; }

 private:
  friend class AssetBundle;
  void destroy();

  std::string name_;
  BundleAssetType type_ = BundleAssetType::Text;
  std::string bundleName_;
  std::shared_ptr<const std::vector<uint8_t>> storage_;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
  std::shared_ptr<const AssetBundleManifest> manifest_;
  bool destroyed_ = false;
};

// Common to the asynchronous operations completed by AssetBundle::PollAll.
class BundleOperation {
 public:
  virtual ~BundleOperation() = default;
  bool isDone() const { return done_; }
  float progress() const { return done_ ? 1.0f : 0.0f; }

 protected:
  friend class AssetBundle;
  virtual void complete() = 0;
  bool done_ = false;
};

// The build of a bundle from memory.
class BundleCreateRequest final : public BundleOperation {
 public:
  // Null until done, and null when the bytes were not a valid bundle.
  std::shared_ptr<AssetBundle> assetBundle() const { return bundle_; }
  // Why the build failed; empty on success.
  const std::string& error() const { return error_; }

 private:
  friend class AssetBundle;
  void complete() override;
  std::vector<uint8_t> bytes_;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

// An asynchronous asset load.
class AssetBundleRequest final : public BundleOperation {
 public:
  // Null until done, and null when the bundle has no such asset.
  std::shared_ptr<BundleAsset> asset() const { return asset_; }

 private:
  friend class AssetBundle;
  void complete() override;
  std::weak_ptr<AssetBundle> bundle_;
  std::string name_;
  BundleAssetType type_ = BundleAssetType::Text;
  std::shared_ptr<BundleAsset> asset_;
};

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
 public:
  // Takes the bytes (moved, never copied) and builds the bundle at the next
  // PollAll. The bytes must be plain (descrambled). A request dropped before
  // it completes is cancelled.
  static std::shared_ptr<BundleCreateRequest> LoadFromMemory(std::vector<uint8_t>&& bytes);
  // The same build, now; null (and `error`) for bytes that are not a valid bundle.
  static std::shared_ptr<AssetBundle> LoadFromMemoryImmediate(std::vector<uint8_t>&& bytes,
                                                              std::string* error = nullptr);
  // Completes the operations started before this call. Once per frame.
  static void PollAll();
  // Operations waiting for a PollAll.
  static size_t pendingCount();
  // The bundles built and not yet unloaded (nor released by every holder),
  // oldest first.
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  // An asset of the loaded bundles by its name, else written "bundle/asset"
  // with the bundle's short name ("ui/mainui_asset.varn3d" is "mainui_asset");
  // `type` null takes any type.
  static std::shared_ptr<BundleAsset> FindLoaded(const std::string& name, const BundleAssetType* type = nullptr);

  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // The bundle's own name, as written into it ("common.varn3d", "StreamingAssets").
  const std::string& name() const { return name_; }
  bool isUnloaded() const { return unloaded_; }

  // The same object for repeated loads of one asset; null when absent or unloaded.
  std::shared_ptr<BundleAsset> LoadAsset(std::string_view name, BundleAssetType type);
  // Any type.
  std::shared_ptr<BundleAsset> LoadAsset(std::string_view name);
  // Completes at the next PollAll.
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, BundleAssetType type);
  // Every asset name, once each, in table order; empty once unloaded.
  std::vector<std::string> GetAllAssetNames() const;
  bool Contains(std::string_view name) const;
  // Drops the bundle's bytes. With true, every asset already loaded from it is
  // destroyed as well; with false they stay usable.
  void Unload(bool unloadAllLoadedObjects);

 private:
  AssetBundle() = default;
  // -1 when not found.
  long find(std::string_view name, const BundleAssetType* type) const;

  std::string name_;
  std::shared_ptr<const std::vector<uint8_t>> storage_;
  std::vector<BundleEntry> entries_;
  // Entry indices by whole name and by the part after the last "/".
  std::map<std::string, std::vector<uint32_t>, std::less<>> byName_;
  std::map<std::string, std::vector<uint32_t>, std::less<>> bySegment_;
  // Parsed when the bundle is built, so a bad manifest fails the build.
  std::vector<std::shared_ptr<const AssetBundleManifest>> manifests_;
  // Loaded assets by entry index: one object per asset, destroyed by Unload(true).
  std::vector<std::shared_ptr<BundleAsset>> loaded_;
  bool unloaded_ = false;
};

}  // namespace engine
