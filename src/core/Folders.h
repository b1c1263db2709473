// Folders: where the client's resources live (the writable data folder and
// the read-only package folder), and whether the network is reachable.
// Scripts see these on the global `Util`.
#pragma once

#include <string>

class Folders {
 public:
  // Cache of the data folder on mobile platforms.
  static std::string _dataPath;

  // The writable data folder, ending in "/".
  static std::string DataPath();
  // "file://" URL of the readable resource folder.
  static std::string GetRelativePath();
  // The packaged (read-only) resource folder.
  static std::string AppContentPath();
  // The whole file as text; "" and an error line when it cannot be read.
  static std::string GetFileText(const std::string& path);

  // ---- network state ----
  static bool NetAvailable();
  static bool IsWifi();
  // 0 not reachable, 1 carrier data network, 2 local area network.
  static int GetNetwork();

  // The data folder cache back to its initial value; for tests.
  static void reset();
};
