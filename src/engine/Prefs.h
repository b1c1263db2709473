// The player's preferences: a typed key-value store kept in SQLite under the
// persistent data folder ("prefs.sqlite"). Opened on first use. A store that
// cannot be opened falls back to memory for the run; a corrupt one is moved
// aside and started afresh.
#pragma once

#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
 public:
  // A value keeps the type it was set with: reading it as another type gives the default.
  static std::string GetString(std::string_view key, std::string_view defaultValue = "");
  static int GetInt(std::string_view key, int defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  // Each Set is durable once it returns true; false (and an error line) when it could not be stored.
  static bool SetString(std::string_view key, std::string_view value);
  static bool SetInt(std::string_view key, int value);
  static bool SetFloat(std::string_view key, float value);
  static bool HasKey(std::string_view key);
  static bool DeleteKey(std::string_view key);
  static bool DeleteAll();
  // Every Set is already committed; Save only folds the write-ahead log into the file.
  static bool Save();

  // Opens the store at an explicit file (tests, tools). False when the in-memory
  // fallback had to be used instead.
  static bool open(const std::string& path);
  // Closes the store; the next use opens the default file again.
  static void close();
  // persistentDataPath + "/prefs.sqlite".
  static std::string defaultPath();
  // The file in use ("" before the first use), and whether the fallback is in use.
  static std::string path();
  static bool isInMemory();
  // SQLite's integrity_check of the open store: "ok" when sound.
  static std::string integrityCheck();
};

}  // namespace engine
