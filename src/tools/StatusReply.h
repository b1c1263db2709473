// The status gateway's reply: the JSON payload of OUT/status.json turned into
// a MessagePack map {"d": payload}, with the serve-time overrides applied.
// Internal to src/tools (includes nlohmann/json).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/ServeOptions.h"

namespace tools {

// Packs a JSON value keeping its types: strings as str, integers as int,
// floats as float64, booleans, null as nil, arrays, objects as maps.
std::string jsonToMessagePack(const nlohmann::json& value);

// Reads OUT/status.json; a missing file gives an empty payload. False and
// `error` for a file that is not a JSON object.
bool loadStatusPayload(const std::string& path, nlohmann::json& payload, std::string& error);

// The payload as served: `payloadJson` keys merged over it, `cdn_domain`
// filled with `cdnUrls` when it has none, then `error` and `cdn_status`.
nlohmann::json servedPayload(nlohmann::json payload, const StatusOverrides& overrides,
                             const std::vector<std::string>& cdnUrls);

// A body that no MessagePack reader accepts (0xC1 is never used by the format).
std::string notMessagePackBody();

}  // namespace tools
