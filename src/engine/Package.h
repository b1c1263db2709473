// The application package as the engine sees it: a folder (desktop, iOS,
// editor) or the .apk zip (Android). Reads single entries by their path
// inside the package ("app.json", "main.scene.json", "assets/...").
#pragma once

#include <optional>
#include <string>

namespace engine {

struct PackageInfo {
  std::string version = "1.0.0";
  std::string identifier = "com.velmor.game";
  int versionCode = 1;
};

class Package {
 public:
  // The entry's bytes, or nullopt with `error` set (missing entry, unreadable
  // package, an entry name that leaves the package).
  static std::optional<std::string> readEntry(const std::string& packagePath, const std::string& entry,
                                              std::string* error = nullptr);
  // app.json: what the phone's package manager would report. nullopt with
  // `error` when it is missing or malformed.
  static std::optional<PackageInfo> readInfo(const std::string& packagePath, std::string* error = nullptr);
  static bool isZip(const std::string& packagePath);
};

}  // namespace engine
