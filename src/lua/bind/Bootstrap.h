// The bootstrap script: ours, run once when a state starts and before any
// game script. It defines the per-frame events (UpdateBeat, LateUpdateBeat,
// FixedUpdateBeat and the globals Update/LateUpdate/FixedUpdate the driver
// calls) and the Event class. The content tool puts it into every Lua
// bundle; a bundle without it is not a Lua bundle of ours. The value types
// are the host's own (ValueTypes.h): every state has them before this runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lua {

// The script name the reader is asked for, and its text asset in the bundle.
inline constexpr const char* kBootstrapName = "velmor_bootstrap";
inline constexpr const char* kBootstrapAsset = "velmor_bootstrap.lua.bytes";

const std::string& BootstrapScript();

// (asset name, text) pairs for the packer's extra Lua assets
// (tools::PackOptions::extraLuaAssets).
std::vector<std::pair<std::string, std::string>> BootstrapLuaAssets();

}  // namespace lua
