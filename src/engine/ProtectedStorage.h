// Protected storage for secrets such as the authentication token: each value
// is sealed with AES-256-GCM under a per-installation random key kept in a
// file only its owner may read. Values are never written to the log; errors
// name the key only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

class ProtectedStorage {
 public:
  // Seals and stores the value, replacing the file atomically. False (and an error line) on failure.
  static bool SetString(std::string_view key, std::string_view value);
  // The value, or "" when absent, tampered with or undecryptable (the last two log an error).
  static std::string GetString(std::string_view key);
  // As GetString, with absence told apart from an empty value.
  static std::optional<std::string> TryGetString(std::string_view key);
  static bool DeleteKey(std::string_view key);

  // Uses an explicit folder (tests, tools); otherwise persistentDataPath + "/protected".
  static void open(const std::string& folder);
  static void close();
  static std::string folder();
  // The key file, and the file that holds a key's sealed value.
  static std::string keyFilePath();
  static std::string entryPath(std::string_view key);
};

}  // namespace engine
