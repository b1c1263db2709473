// Meta-data store and its JSON loader.
#include "platform/MetaData.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Log.h"

namespace {
// Keeps one process-wide table of typed key/value entries, filled from a JSON object or edited one
// key at a time. loadFile reads the whole file and hands its text to loadText, which empties the
// table before parsing, so a load replaces earlier entries instead of merging with them. After a
// load that returns false the table is empty. The table is a function-local static, built on first
// use, so code that runs during static initialisation can already reach it.
std::map<std::string, java::Value>& store() {
  static std::map<std::string, java::Value> values;
  return values;
}
}  // namespace

bool MetaData::loadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // loadText is not reached on this path, so the old entries have to be dropped here.
    clear();
    engine::Log::error("meta-data " + path + ": cannot read the file");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return loadText(text.str(), path);
}

bool MetaData::loadText(std::string_view text, const std::string& origin) {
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
  for (const auto& [key, v] : doc.items()) {
    if (v.is_string()) {
      values[key] = v.get<std::string>();
    } else if (v.is_boolean()) {
      values[key] = v.get<bool>();
    } else if (v.is_number_integer()) {
      // Java ints are 32-bit; wider integers are longs, which getInt refuses.
      bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                         : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                               v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
      // 2147483647 is stored as int32_t and 2147483648 as int64_t. 9223372036854775808 is beyond
      // int64_t too, so it is kept as a rounded float.
      if (fits) values[key] = static_cast<int32_t>(v.get<int64_t>());
      else if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        values[key] = static_cast<float>(v.get<double>());
      else values[key] = v.get<int64_t>();
    } else if (v.is_number()) {
      values[key] = static_cast<float>(v.get<double>());
    } else {
      // Null, arrays and nested objects end up here. Only the one key is skipped, and the load
      // still returns true.
      engine::Log::warning("meta-data " + origin + ": key \"" + key + "\" ignored: " + v.type_name() +
                           " is not a meta-data value");
    }
  }
  return true;
}

void MetaData::set(const std::string& key, java::Value value) { store()[key] = std::move(value); }
void MetaData::remove(const std::string& key) { store().erase(key); }
void MetaData::clear() { store().clear(); }
bool MetaData::empty() { return store().empty(); }
// Returns a copy, so changing the result leaves the table as it was.
std::map<std::string, java::Value> MetaData::values() { return store(); }
