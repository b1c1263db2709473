// Deterministic zip writing over libzip.
#include "tools/PackZip.h"

#include <zip.h>

#include <algorithm>

namespace tools::packing {

namespace {
// 1980-01-01 00:00:00, the earliest DOS time: set as DOS fields so that the
// local time zone of the machine that packs does not enter the archive.
constexpr zip_uint16_t kDosTime = 0;
// Years since 1980 sit from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4, so 0,
// 1, 1 gives 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// Octal Unix mode: a regular file with rw-r--r--. It is shifted left by 16 below because zip keeps
// the Unix mode in the upper half of the external attributes.
constexpr zip_uint32_t kFileMode = 0100644;

std::string archiveError(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }
}  // namespace

// Taking entries by value lets the sort leave the caller's order alone; the spans still point at
// the caller's bytes.
std::string writeZip(const std::string& path, std::vector<ZipEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    // With no archive handle to ask, the message has to be built from the code zip_open returned.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  for (const auto& entry : entries) {
    // The final 0 leaves ownership of the buffer with the caller. libzip doesn't read it until
    // zip_close.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (!source) {
      std::string text = archiveError(archive);
      zip_discard(archive);
      return text;
    }
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds, so it is freed by hand here.
      // A duplicate name ends up here too, since ZIP_FL_OVERWRITE isn't set.
      zip_source_free(source);
      std::string text = entry.name + ": " + archiveError(archive);
      zip_discard(archive);
      return text;
    }
    if (zip_file_set_dostime(archive, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0 ||
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, kFileMode << 16) != 0) {
      std::string text = entry.name + ": " + archiveError(archive);
      zip_discard(archive);
      return text;
    }
  }
  // Compression and writing happen here. A failed close leaves the archive open, so it is
  // discarded, after its error text has been copied out.
  if (zip_close(archive) != 0) {
    std::string text = archiveError(archive);
    zip_discard(archive);
    return text;
  }
  return "";
}

}  // namespace tools::packing
