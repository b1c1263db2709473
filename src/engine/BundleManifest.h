// The bundle manifest: every bundle path of a bundle set with its direct
// dependencies. It travels as the asset "AssetBundleManifest" (type Manifest)
// of the bundle named "StreamingAssets".
//
// Payload, JSON text, format 1:
//   {"format": 1, "bundles": [{"name": "common.varn3d", "deps": []},
//                             {"name": "ui/main.varn3d", "deps": ["common.varn3d"]}]}
// Bundles are sorted by name; each bundle's deps keep their given order (the
// order its dependencies are loaded in). Every dependency is a listed bundle;
// no bundle depends on itself, directly or through others.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr char kManifestBundleName[] = "StreamingAssets";
inline constexpr char kManifestAssetName[] = "AssetBundleManifest";

class AssetBundleManifest {
 public:
  struct Bundle {
    std::string name;
    std::vector<std::string> deps;
  };

  AssetBundleManifest() = default;

  // Adds or replaces a bundle. Checked only by validate()/serialize().
  void addBundle(std::string name, std::vector<std::string> deps);

  // "" when consistent; otherwise the first problem (unknown dependency,
  // self or circular dependency, bad or duplicate name).
  std::string validate() const;

  // Canonical JSON bytes; empty and `error` when validate() fails.
  std::string serialize(std::string* error = nullptr) const;
  static std::optional<AssetBundleManifest> parse(std::span<const uint8_t> payload, std::string* error = nullptr);

  // Every bundle path, sorted.
  std::vector<std::string> GetAllAssetBundles() const;
  // Direct dependencies in their given order; empty for an unknown path.
  std::vector<std::string> GetDirectDependencies(std::string_view path) const;
  // Direct and indirect dependencies, each once, a bundle's own dependencies
  // before it (load order); the path itself is never included.
  std::vector<std::string> GetAllDependencies(std::string_view path) const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> bundles_;
};

}  // namespace engine
