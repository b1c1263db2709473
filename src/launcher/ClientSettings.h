// ClientSettings: the four JSON documents the scripts and the launcher fill
// from text (general settings, local settings, the multi-language text table
// and the single-language table of the status reply), the loading texts in
// the player's language, and the names of the stored-setting keys.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

class ClientSettings {
 public:
  using Node = std::shared_ptr<const nlohmann::json>;

  // Preference key names.
  static std::string BundleVersion;
  static std::string UpdateMode;
  static std::string ResVersion;
  static std::string LuaBundleMode;
  static std::string AUTH_TOKEN;
  static bool NeedUpdate;

  static Node settings;
  static Node local_settings;
  static Node langObj;   // message key -> {language code -> text}
  static Node langObj2;  // message key -> text

  static void WriteSettings(const std::string& text);
  static std::string GetKey(const std::string& key);
  static void WriteLocalSettings(const std::string& text);
  static std::string GetSocketType();
  static std::string GetValue(const std::string& key);
  static void WriteLangSetttings(const std::string& text);
  static void WriteLangSetttings2(const std::string& text);
  // The text for `message` in the stored language, else English, else `defaultMess`.
  static std::string getMessageByLang(const std::string& message, const std::string& defaultMess);

  static void reset();
};
