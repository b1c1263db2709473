// Builds zip archives for the update tests with libzip: entries in the given
// order, stored or deflated, and the odd shapes (empty names, empty entries).
#pragma once

#include <zip.h>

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

}  // namespace updatetest
