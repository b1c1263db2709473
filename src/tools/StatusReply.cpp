// JSON to MessagePack for the status gateway, and the payload overrides.
#include "tools/StatusReply.h"

#include <fstream>
#include <msgpack.hpp>
#include <sstream>
#include <system_error>
#include <filesystem>

namespace tools {

namespace {

// Builds the body of the status reply: a JSON payload is read from disk, changed by the serve-time
// overrides, and written as MessagePack bytes. loadStatusPayload and servedPayload work on JSON
// alone; jsonToMessagePack then walks the value recursively into one buffer. It packs just the
// value it is given and adds no "d" wrapper.
void packValue(msgpack::packer<msgpack::sbuffer>& pk, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: pk.pack_nil(); break;
    case nlohmann::json::value_t::boolean: v.get<bool>() ? pk.pack_true() : pk.pack_false(); break;
    case nlohmann::json::value_t::number_integer: pk.pack(v.get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: pk.pack(v.get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: pk.pack_double(v.get<double>()); break;
    case nlohmann::json::value_t::string: pk.pack(v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::binary: {
      const auto& bin = v.get_binary();
      pk.pack_bin(static_cast<uint32_t>(bin.size()));
      pk.pack_bin_body(reinterpret_cast<const char*>(bin.data()), static_cast<uint32_t>(bin.size()));
      break;
    }
    case nlohmann::json::value_t::array:
      // The header promises a count, so exactly that many items must follow: [1, 2] writes a
      // header for two, then 1 and 2.
      pk.pack_array(static_cast<uint32_t>(v.size()));
      for (const auto& item : v) packValue(pk, item);
      break;
    case nlohmann::json::value_t::object:
      pk.pack_map(static_cast<uint32_t>(v.size()));
      for (const auto& [key, item] : v.items()) {
        pk.pack(key);
        packValue(pk, item);
      }
      break;
  }
}

}  // namespace

std::string jsonToMessagePack(const nlohmann::json& value) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> pk(buffer);
  packValue(pk, value);
  return std::string(buffer.data(), buffer.size());
}

bool loadStatusPayload(const std::string& path, nlohmann::json& payload, std::string& error) {
  std::error_code ec;
  // With `ec` given, a path that cannot be examined also reads as missing instead of throwing.
  if (!std::filesystem::exists(path, ec)) {
    payload = nlohmann::json::object();
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // Exceptions are off, so malformed text comes back as a discarded value and is reported below.
  payload = nlohmann::json::parse(ss.str(), nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) {
    error = path + " is not a JSON object";
    return false;
  }
  return true;
}

nlohmann::json servedPayload(nlohmann::json payload, const StatusOverrides& overrides,
                             const std::vector<std::string>& cdnUrls) {
  if (!overrides.payloadJson.empty()) {
    auto extra = nlohmann::json::parse(overrides.payloadJson, nullptr, false);
    // Only top-level keys are replaced; a nested object is swapped whole, not merged. Text that is
    // not a JSON object changes nothing.
    if (extra.is_object())
      for (const auto& [key, value] : extra.items()) payload[key] = value;
  }
  // Tested after the merge, so a list from the file or from payloadJson wins over the given URLs.
  // The two overrides below come last and win over both.
  if (!payload.contains("cdn_domain")) payload["cdn_domain"] = cdnUrls;
  if (overrides.error) payload["error"] = *overrides.error;
  if (overrides.cdnStatus) payload["cdn_status"] = *overrides.cdnStatus;
  return payload;
}

std::string notMessagePackBody() { return std::string("\xC1 this is not MessagePack\n"); }

}  // namespace tools
