// Reading and checking a content folder for `velmor pack`. Every problem is a
// PackError naming the file it was found in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/BundleFormat.h"

namespace tools::packing {

class PackError : public std::runtime_error {
 public:
  PackError(const std::filesystem::path& file, const std::string& message)
      : std::runtime_error(file.string() + ": " + message) {}
};

struct ContentAsset {
  std::string name;
  engine::BundleAssetType type = engine::BundleAssetType::Text;
  std::vector<uint8_t> bytes;
  std::filesystem::path source;
};

struct ContentBundle {
  std::string path;               // "ui/main": the folder under bundles/
  std::vector<ContentAsset> assets;
  std::vector<std::string> deps;  // bundle file names ("common.varn3d"), content.json order
  std::string fileName() const { return path + ".varn3d"; }
};

struct ContentFile {
  std::string name;  // relative, "/" separated
  std::vector<uint8_t> bytes;
};

struct ContentSettings {
  std::string cdnDir;
  std::optional<int32_t> abkey;
  int64_t resVer = 0;
  std::string ver;
  std::string appVersion;  // "app_version", else ver
  std::string identifier;
  int64_t versionCode = 1;
  std::optional<std::vector<std::string>> package;  // resources shipped in the package; all when absent
  std::string statusExtras;  // JSON object text: optional status payload keys given in content.json
};

struct Content {
  std::filesystem::path dir;
  ContentSettings settings;
  std::vector<ContentBundle> bundles;  // sorted by path
  bool hasLua = false;
  std::vector<ContentAsset> lua;       // "<relative path>.lua.bytes" text assets
  bool hasBasedata = false;
  std::vector<ContentFile> tables;     // basedata/*.dat, sorted
  std::vector<ContentFile> scenes;     // scene/*.scene.json, copied to the package root
  std::vector<ContentFile> gameFiles;  // game/**, packaged as StreamingAssets/game/
};

// Reads everything pack needs from `dir`. Throws PackError.
Content readContent(const std::filesystem::path& dir);

// Checks JSON text of the OBJECT form (object templates) or the scene form
// ({"objects": [OBJECT, ...]}); "" when fine, else the problem with the path
// of the object inside the file ("Load/Panel: ...").
std::string checkTemplateJson(std::string_view text);
std::string checkSceneJson(std::string_view text);

// The status payload (status.json) and the package's app.json.
std::string buildStatusJson(const ContentSettings& settings, int32_t key, const std::string& cdnDir);
std::string buildAppJson(const ContentSettings& settings);

// A resource or output name is safe: relative, "/"-separated, no "." or ".."
// segments, nothing files.txt cannot carry ("|", line breaks, controls).
bool isSafeRelativeName(std::string_view name);

}  // namespace tools::packing
