// File writing for the update subsystem: resource names that stay inside the
// data folder, whole-file replacement (temporary file, fsync, rename) and
// full-disk detection by error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// A manifest or archive name may only name a place under the data folder:
// not absolute, no "..", no backslash, no NUL.
bool IsSafeResName(std::string_view name);
// IsSafeResName, logging the refusal with `where` (the source of the name).
bool CheckResName(std::string_view name, std::string_view where);

// ENOSPC or EDQUOT.
bool IsDiskFull(int err);

struct WriteResult {
  bool ok = true;
  int err = 0;          // errno of the failing call
  std::string message;  // "<what>: <strerror>"
  bool diskFull() const { return !ok && IsDiskFull(err); }
};

// Replaces `path` with `bytes`: written to a temporary file beside it,
// flushed and fsynced, then renamed over it. A device or pipe at the
// destination (say a link to /dev/full) cannot be replaced by a rename and is
// written in place. Never throws. The parent folder must exist.
WriteResult WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size);
inline WriteResult WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteFileAtomic(path, bytes.data(), bytes.size());
}
inline WriteResult WriteFileAtomic(const std::string& path, std::string_view text) {
  return WriteFileAtomic(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Copies `from` over `to` the same way, streaming. A source that cannot be
// read is a failure like any other.
WriteResult CopyFileAtomic(const std::string& from, const std::string& to);

// Creates the folder that will hold `path` (and its parents); false and a log line on failure.
bool EnsureParentFolder(const std::string& path);

}  // namespace update
