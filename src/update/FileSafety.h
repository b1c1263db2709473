// File writing for the update subsystem: resource names that stay inside the
// data folder, whole-file replacement (temporary file, fsync, rename), batched
// durability for bulk downloads, and full-disk detection by error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// A manifest or archive name may only name a place under the data folder:
// not absolute, no ".." segment, no backslash, no NUL.
bool IsSafeResName(std::string_view name);
// IsSafeResName, logging the refusal with `where` (the source of the name).
bool CheckResName(std::string_view name, std::string_view where);

// The local manifest's own name in the data folder.
inline constexpr std::string_view kManifestName = "files.txt";
// Whether a resource name would land on the local manifest itself
// ("files.txt", also written " files.txt" or "./files.txt"): never a resource.
bool IsManifestName(std::string_view name);

// ENOSPC or EDQUOT.
bool IsDiskFull(int err);

// Removes, anywhere under `folder`, the regular files whose names have the
// form of the temporary files the whole-file writers fill beside their
// destinations (engine::IsTempNameBeside): what a run killed mid-write left.
// Nothing else is touched. Logs each removal; the number removed. Only while
// this process has no such write of its own under `folder` in flight.
size_t RemoveStaleTempFiles(const std::string& folder);

struct WriteResult {
  bool ok = true;
  int err = 0;          // errno of the failing call
  std::string message;  // "<what>: <strerror>"
  int64_t length = -1;  // on success: the length now under the name; -1 when written in place (a device, a pipe)
  bool diskFull() const { return !ok && IsDiskFull(err); }
};

// When the bytes of a replaced file must be on stable storage.
enum class Durability {
  Now,       // fsync of the file before the rename, fsync of its folder after
  Deferred,  // at the next SyncDeferredWrites (at the latest: before any manifest is written)
};

// Replaces `path` with `bytes`: written to a temporary file beside it, then
// renamed over it, so the name never shows a partial file. With
// Durability::Now the file is fsynced before the rename and its folder after.
// With Durability::Deferred nothing is synced here; the file is made
// durable by SyncDeferredWrites, which every manifest write calls first, so a
// manifest on disk never records a file whose bytes could still be lost.
// A device or pipe at the destination (say a link to /dev/full) cannot be
// replaced by a rename and is written in place. Never throws. The parent
// folder must exist.
WriteResult WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size,
                            Durability durability = Durability::Now);
inline WriteResult WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                                   Durability durability = Durability::Now) {
  return WriteFileAtomic(path, bytes.data(), bytes.size(), durability);
}
inline WriteResult WriteFileAtomic(const std::string& path, std::string_view text,
                                   Durability durability = Durability::Now) {
  return WriteFileAtomic(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), durability);
}

// A file put in place whole by someone else (a download saved as it arrived)
// whose bytes are not yet known to be on stable storage: it is made durable
// with the Durability::Deferred writes, before any manifest is written.
void RecordDeferredWrite(const std::string& path);

// Makes every file written with Durability::Deferred (or recorded) since the
// last call durable, at the batch's cost rather than a file's: one syncfs of
// each file system that holds some, then one fsync of each folder that
// gained a name. Returns the
// paths that could not be synced (their bytes may be lost: they must not be
// recorded); each is logged.
std::vector<std::string> SyncDeferredWrites();
// SyncDeferredWrites on a thread of its own: the batch is taken now (files
// written later wait for the next call), its sync runs meanwhile, and the
// result is SyncDeferredWrites's. For a caller with a wait ahead of it anyway
// (a hand-over of a fixed time): what depends on the files being durable
// waits for the result.
std::future<std::vector<std::string>> SyncDeferredWritesInBackground();
// Files written with Durability::Deferred since the last SyncDeferredWrites.
size_t DeferredWriteCount();

// Copies `from` over `to` the same way, streaming. A source that cannot be
// read is a failure like any other.
WriteResult CopyFileAtomic(const std::string& from, const std::string& to, Durability durability = Durability::Now);

// Files this process has replaced through WriteFileAtomic or CopyFileAtomic,
// or recorded with RecordDeferredWrite, so far; a reader holding file lengths
// it took earlier sees its own writes.
uint64_t WriteCount();

// Creates the folder that will hold `path` (and its parents); false and a log line on failure.
bool EnsureParentFolder(const std::string& path);

}  // namespace update
