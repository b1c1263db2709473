// Deterministic zip archives for `velmor pack` (base data, the .apk): entries
// sorted by name, one fixed timestamp, fixed attributes, no folder entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools::packing {

struct ZipEntry {
  std::string name;
  std::span<const uint8_t> bytes;  // must stay alive until writeZip returns
};

// Writes the archive to `path`; "" on success, else the reason.
std::string writeZip(const std::string& path, std::vector<ZipEntry> entries);

}  // namespace tools::packing
