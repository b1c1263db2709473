// Client settings and the loading text tables.
#include "launcher/ClientSettings.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/StateReset.h"

using nlohmann::json;

std::string ClientSettings::BundleVersion = "BundleVersion";
std::string ClientSettings::UpdateMode = "UpdateMode";
std::string ClientSettings::ResVersion = "ResVersion";
std::string ClientSettings::LuaBundleMode = "LuaBundleMode";
std::string ClientSettings::AUTH_TOKEN = "AUTH_TOKEN";
bool ClientSettings::NeedUpdate = false;
ClientSettings::Node ClientSettings::settings;
ClientSettings::Node ClientSettings::local_settings;
ClientSettings::Node ClientSettings::langObj;
ClientSettings::Node ClientSettings::langObj2;

namespace {

// The parsed text (an empty object for empty text); null when it is not a JSON object.
ClientSettings::Node parse(const std::string& text, std::string& error) {
  if (text.empty()) return std::make_shared<const json>(json::object());
  try {
    json doc = json::parse(text);
    if (!doc.is_object()) {
      error = "not a JSON object";
      return nullptr;
    }
    return std::make_shared<const json>(std::move(doc));
  } catch (const json::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// Keeps the earlier document when the text does not parse.
void write(ClientSettings::Node& slot, const std::string& text) {
  std::string error;
  if (auto node = parse(text, error)) {
    slot = std::move(node);
    return;
  }
  engine::Log::error(text);
  engine::Log::error(error);
}

// A member's value as text: strings as they are, other values as JSON text.
std::string textOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

const json* member(const ClientSettings::Node& node, const std::string& key) {
  if (!node || !node->is_object()) return nullptr;
  auto it = node->find(key);
  return it == node->end() ? nullptr : &*it;
}

const json* member(const json& node, const std::string& key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

}  // namespace

void ClientSettings::WriteSettings(const std::string& text) {
  engine::Log::info("ReadVersionSetttings:" + text);
  write(settings, text);
}

std::string ClientSettings::GetKey(const std::string& key) {
  const json* v = member(settings, key);
  return v ? textOf(*v) : "";
}

void ClientSettings::WriteLocalSettings(const std::string& text) {
  engine::Log::info("WriteLocalSettings:" + text);
  write(local_settings, text);
}

std::string ClientSettings::GetSocketType() {
  const json* v = member(local_settings, "type");
  return v ? textOf(*v) : "1";
}

std::string ClientSettings::GetValue(const std::string& key) {
  const json* v = member(local_settings, key);
  return v ? textOf(*v) : "";
}

void ClientSettings::WriteLangSetttings(const std::string& text) {
  engine::Log::info("WriteLangSetttings:" + text);
  write(langObj, text);
}

void ClientSettings::WriteLangSetttings2(const std::string& text) { write(langObj2, text); }

std::string ClientSettings::getMessageByLang(const std::string& message, const std::string& defaultMess) {
  // The status reply's table wins outright once it exists, even without the key.
  if (langObj2) {
    const json* v = member(langObj2, message);
    if (!v || !v->is_string()) return defaultMess;
    return v->get<std::string>();
  }
  const json* entry = member(langObj, message);
  if (!entry) return defaultMess;
  const json* text = member(*entry, engine::PlayerPrefs::GetString("Language"));
  if (!text) text = member(*entry, "en");
  if (!text) return defaultMess;
  return textOf(*text);
}

void ClientSettings::reset() {
  // Scripts may rename the keys; a reset gives them their own names back.
  BundleVersion = "BundleVersion";
  UpdateMode = "UpdateMode";
  ResVersion = "ResVersion";
  LuaBundleMode = "LuaBundleMode";
  AUTH_TOKEN = "AUTH_TOKEN";
  NeedUpdate = false;
  settings.reset();
  local_settings.reset();
  langObj.reset();
  langObj2.reset();
}

const engine::StateReset settingsReset(&ClientSettings::reset);
