// Builds zip archives for the update tests with libzip: entries in the given
// order, stored or deflated, and the odd shapes (empty names, empty entries,
// headers that lie about an entry's length).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace updatetest {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// False when libzip refused something.
inline bool makeZip(const std::string& path, const ZipEntries& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const auto& [name, bytes] : entries) {
    void* copy = nullptr;
    if (!bytes.empty()) {
      copy = std::malloc(bytes.size());
      std::memcpy(copy, bytes.data(), bytes.size());
    }
    zip_source_t* src = zip_source_buffer(za, copy, bytes.size(), 1);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      return false;
    }
  }
  if (entries.empty()) {
    // libzip removes an archive without entries: write the bare end record instead.
    zip_discard(za);
    std::string eocd("PK\x05\x06", 4);
    eocd += std::string(18, '\0');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(eocd.data(), 1, eocd.size(), f);
    std::fclose(f);
    return true;
  }
  return zip_close(za) == 0;
}

// Rewrites the uncompressed length that the archive's headers (the entry's
// local header and its central directory record) give for `entry`, leaving
// the data alone: an archive whose header lies. False when the entry is not found.
inline bool setClaimedSize(const std::string& path, const std::string& entry, uint32_t size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string zip;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) zip.append(buffer, n);
  std::fclose(f);
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(zip[at])) | uint32_t(uint8_t(zip[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
  };
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > zip.size()) return false;
  bool found = false;
  size_t at = u32(end + 16);
  for (uint32_t i = 0, count = u16(end + 10); i < count && at + 46 <= zip.size(); ++i) {
    const size_t nameLength = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
    if (zip.compare(at + 46, nameLength, entry) == 0 && nameLength == entry.size()) {
      put32(at + 24, size);
      put32(u32(at + 42) + 22, size);
      found = true;
    }
    at += 46 + nameLength + extra + comment;
  }
  if (!found) return false;
  f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(zip.data(), 1, zip.size(), f) == zip.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace updatetest
