// Meta-data store and its JSON loader.
#include "engine/MetaData.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "engine/Log.h"
#include "engine/JavaConfig.h"
#include "engine/StateReset.h"

namespace {
// A function-local static is built on first use, so static initialisers elsewhere can reach the
// map whatever order they run in.
std::map<std::string, java::Value>& store() {
  static std::map<std::string, java::Value> values;
  return values;
}

// A scalar as the Java value a bundle would hold; nullopt for null, arrays and objects.
std::optional<java::Value> metaValue(const nlohmann::json& v) {
  if (v.is_string()) return java::Value(v.get<std::string>());
  if (v.is_boolean()) return java::Value(v.get<bool>());
  // Integers must be tested before is_number(), which is true for them as well and would turn them
  // all into floats. 2147483647 becomes an int, 2147483648 a long.
  if (v.is_number_integer()) {
    // Java ints are 32-bit; wider integers are longs, which getInt refuses.
    bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                       : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                             v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (fits) return java::Value(static_cast<int32_t>(v.get<int64_t>()));
    // An unsigned value above the int64 maximum does not fit a long either, so it falls back to a
    // float and loses precision.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return java::Value(static_cast<float>(v.get<double>()));
    return java::Value(v.get<int64_t>());
  }
  if (v.is_number()) return java::Value(static_cast<float>(v.get<double>()));
  return std::nullopt;
}
}  // namespace

bool MetaData::loadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // loadText does the clearing on the other paths, but this exit never gets there.
    clear();
    engine::Log::error("meta-data " + path + ": cannot read the file");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return loadText(text.str(), path);
}

bool MetaData::loadText(std::string_view text, const std::string& origin) {
  // Clearing comes before parsing, so a failed load leaves nothing of the previous data behind.
  clear();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    engine::Log::error("meta-data " + origin + ": not valid JSON (" + e.what() + ")");
    return false;
  }
  if (!doc.is_object()) {
    engine::Log::error("meta-data " + origin + ": expected one JSON object, found " + doc.type_name());
    return false;
  }
  auto& values = store();
  const std::string javaPrefix = java::JavaConfig::kPrefix;
  for (const auto& [key, v] : doc.items()) {
    // "java.*" keys configure the Java side: they are not package meta-data, and may be null.
    const bool javaKey = key.starts_with(javaPrefix);
    // metaValue refuses null, so a null under a Java key is caught first and stored as a default
    // java::Value. Arrays and objects are refused for both kinds of key.
    std::optional<java::Value> value = javaKey && v.is_null() ? java::Value{} : metaValue(v);
    if (!value) {
      engine::Log::warning("meta-data " + origin + ": key \"" + key + "\" ignored: " + v.type_name() +
                           " is not a meta-data value");
    } else if (javaKey) {
      java::JavaConfig::set(key.substr(javaPrefix.size()), std::move(*value));
    } else {
      values[key] = std::move(*value);
    }
  }
  return true;
}

void MetaData::set(const std::string& key, java::Value value) { store()[key] = std::move(value); }
void MetaData::remove(const std::string& key) { store().erase(key); }
void MetaData::clear() {
  store().clear();
  // One load can fill both stores, so both are emptied together; otherwise "java." settings from
  // an earlier load would outlive it.
  java::JavaConfig::clear();
}
const engine::StateReset metaDataReset(&MetaData::clear);
bool MetaData::empty() { return store().empty(); }
// Returns a copy: later calls to set or remove do not show in it.
std::map<std::string, java::Value> MetaData::values() { return store(); }
