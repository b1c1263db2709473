// Safe names, whole-file replacement, batched durability and full-disk detection.
#include "update/FileSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/Bytes.h"
#include "engine/Text.h"
#include "core/HostLog.h"

namespace fs = std::filesystem;

namespace update {

bool IsSafeResName(std::string_view name) {
  if (name.empty()) return true;  // names the folder itself; nothing outside it
  if (name.front() == '/') return false;
  // ".." only as a whole segment leads out; "v1..2.varn3d" is a plain name.
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return true;
}

bool CheckResName(std::string_view name, std::string_view where) {
  if (IsSafeResName(name)) return true;
  std::string shown;
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  HostLog::LogError(std::string(where) + ": refused resource name outside the data folder: \"" + shown + "\"");
  return false;
}

bool IsManifestName(std::string_view name) {
  // Most names are resources: only one ending in the manifest's own name needs the walk below.
  if (!engine::TrimEnd(name).ends_with(kManifestName)) return false;
  // As the data folder sees it: surrounding white space trimmed, "." and empty segments dropped.
  name = engine::Trim(name);
  std::string_view last;
  size_t segments = 0;
  for (size_t from = 0; from <= name.size();) {
    size_t end = name.find('/', from);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(from, end - from);
    from = end + 1;
    if (segment.empty() || segment == ".") continue;
    last = segment;
    ++segments;
  }
  return segments == 1 && last == kManifestName;
}

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

size_t RemoveStaleTempFiles(const std::string& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) return 0;
  size_t removed = 0;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (!engine::IsTempNameBeside(path.filename().native())) continue;
    // A regular file under its own name only: never a folder, and never what a link points at.
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    std::error_code removeError;
    if (fs::remove(path, removeError)) {
      ++removed;
      HostLog::Log("removed a temporary file left by an earlier run: " + path.string());
    } else if (removeError) {
      HostLog::LogWarning("cannot remove the temporary file " + path.string() + ": " + removeError.message());
    }
  }
  if (removed > 0)
    HostLog::LogWarning("removed " + std::to_string(removed) + " temporary files left by an earlier run in " + folder);
  return removed;
}

namespace {

WriteResult failure(const std::string& what, int err) {
  WriteResult r;
  r.ok = false;
  r.err = err;
  r.message = what + ": " + std::strerror(err);
  return r;
}

// A destination that a rename would not replace sensibly: devices and pipes.
bool isSpecialFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode);
}

// The folder part of a path, by hand: this runs once per downloaded file.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Files renamed into place without a sync of their own. A batch is made
// durable at once: one syncfs of each file system that holds some (it writes
// back every dirty page and commits the journal with one cache flush, where
// one fsync per file forces a flush each), then one fsync of each folder
// that gained names. Measured with bench/durability_bench on ext4: 2,020 new
// files made durable that way cost about a quarter more than not syncing at
// all, where an fsync of every file, even on eight threads, costs several times that.
class DeferredWrites {
 public:
  static DeferredWrites& instance() {
    static auto* pending = new DeferredWrites();  // never destroyed: writes may run during static destruction
    return *pending;
  }

  void add(const std::string& path, const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (std::find(folders_.rbegin(), folders_.rend(), folder) == folders_.rend()) folders_.push_back(folder);
    paths_.push_back(path);
  }

  // Takes the batch: the files and the folders that gained names since the last call.
  void take(std::vector<std::string>& paths, std::vector<std::string>& folders) {
    std::lock_guard lock(mutex_);
    paths.swap(paths_);
    folders.swap(folders_);
  }

  size_t count() {
    std::lock_guard lock(mutex_);
    return paths_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::vector<std::string> folders_;  // distinct; few per batch
};

std::atomic<uint64_t> writes{0};

// Feeds the writer in pieces; `next(chunk, fd)` points `chunk` at the next
// piece and returns its length, 0 at the end, -1 (with errno set) on a read
// failure; or writes the piece to `fd` itself, returning its length with
// `chunk` null.
template <class Source>
WriteResult writeStream(const std::string& path, Durability durability, Source&& next) {
  const uint8_t* chunk = nullptr;
  ++writes;
  if (isSpecialFile(path)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure("open " + path, errno);
    int err = 0;
    for (;;) {
      chunk = nullptr;
      ssize_t n = next(chunk, fd);
      if (n < 0) {
        err = errno;
        ::close(fd);
        return failure("read for " + path, err);
      }
      if (n == 0) break;
      if (chunk && !engine::WriteAll(fd, chunk, static_cast<size_t>(n), err)) {
        ::close(fd);
        return failure("write " + path, err);
      }
    }
    ::close(fd);
    return {};
  }

  const std::string folder = folderOf(path);
  std::string tmp;
  int fd = engine::CreateTempBeside(path, tmp);
  if (fd < 0) return failure("create " + tmp, errno);
  int err = 0;
  bool ok = true;
  std::string what;
  int64_t length = 0;
  for (;;) {
    chunk = nullptr;
    ssize_t n = next(chunk, fd);
    if (n < 0) {
      err = errno;
      ok = false;
      what = "read for " + path;
      break;
    }
    if (n == 0) break;
    if (chunk && !engine::WriteAll(fd, chunk, static_cast<size_t>(n), err)) {
      ok = false;
      what = "write " + path;
      break;
    }
    length += n;
  }
  if (ok && durability == Durability::Now && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
    what = "sync " + path;
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
    what = "close " + path;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ok = false;
    what = "rename onto " + path;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return failure(what, err);
  }
  if (durability == Durability::Now)
    syncFolder(folder);
  else
    DeferredWrites::instance().add(path, folder);
  WriteResult done;
  done.length = length;
  return done;
}

}  // namespace

WriteResult WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size, Durability durability) {
  bool given = false;
  return writeStream(path, durability, [&](const uint8_t*& chunk, int) -> ssize_t {
    if (given || size == 0) return 0;
    given = true;
    chunk = data;
    return static_cast<ssize_t>(size);
  });
}

WriteResult CopyFileAtomic(const std::string& from, const std::string& to, Durability durability) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure("open " + from, errno);
  // The kernel copies between the files without the bytes passing through
  // here; where it cannot (another file system on an old kernel, a device),
  // the rest goes through a buffer.
  bool inKernel = true;
  bool copyFailed = false;
  std::vector<uint8_t> buffer;
  WriteResult r = writeStream(to, durability, [&](const uint8_t*& chunk, int out) -> ssize_t {
    while (inKernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) {
        copyFailed = true;
        return -1;
      }
      inKernel = false;
    }
    if (buffer.empty()) buffer.resize(64 * 1024);
    chunk = buffer.data();
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  });
  ::close(in);
  if (copyFailed && !r.ok) r.message = "copy " + from + " to " + to + ": " + std::strerror(r.err);
  return r;
}

void RecordDeferredWrite(const std::string& path) {
  ++writes;
  DeferredWrites::instance().add(path, folderOf(path));
}

namespace {

// A batch this small is synced file by file: a few fdatasyncs at once cost
// less than a syncfs, which also waits for whatever other programs left dirty
// on the same file system (on a busy machine, up to a second).
constexpr size_t kSmallBatch = 64;

// 0, or the errno of the failure. A file gone since was replaced or removed:
// nothing of ours is left to make durable.
int syncFileData(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int err = ::fdatasync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// The errno per path, the files synced on a few threads at once (they share the device's cache flushes).
std::vector<int> syncEach(const std::vector<std::string>& paths) {
  std::vector<int> errors(paths.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) errors[i] = syncFileData(paths[i]);
  };
  std::vector<std::thread> threads;
  for (size_t t = 1; t < std::min<size_t>(paths.size(), 8); ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : threads) t.join();
  return errors;
}


std::vector<std::string> syncBatch(std::vector<std::string> paths, std::vector<std::string> folders) {
  if (paths.empty() && folders.empty()) return {};
  std::vector<std::string> failed;
  const bool small = paths.size() <= kSmallBatch;
  if (small) {
    const std::vector<int> errors = syncEach(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      if (errors[i] == 0) continue;
      HostLog::LogError("sync " + paths[i] + ": " + std::strerror(errors[i]));
      failed.push_back(paths[i]);
    }
  }
  // Otherwise one syncfs per file system the batch's folders are on.
  std::vector<std::pair<dev_t, int>> systems;  // device, errno of its syncfs (0: synced)
  std::vector<dev_t> folderDevice(folders.size(), 0);
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      // A folder gone since holds none of the batch's files any more.
      if (fd >= 0) ::close(fd);
      continue;
    }
    folderDevice[i] = st.st_dev;
    if (!small && std::none_of(systems.begin(), systems.end(), [&](const auto& s) { return s.first == st.st_dev; }))
      systems.emplace_back(st.st_dev, ::syncfs(fd) == 0 ? 0 : errno);
    ::close(fd);
  }
  // The renames, once per folder.
  std::vector<int> folderError(folders.size(), 0);
  bool allSynced = std::all_of(systems.begin(), systems.end(), [](const auto& s) { return s.second == 0; });
  for (size_t i = 0; i < folders.size(); ++i) {
    if (folderDevice[i] != 0 && !syncFolder(folders[i])) {
      allSynced = false;
      folderError[i] = errno;
      HostLog::LogError("sync folder " + folders[i] + ": " + std::strerror(errno));
    }
  }
  if (allSynced) return failed;
  for (auto& [device, err] : systems)
    if (err != 0) HostLog::LogError("sync of the file system holding " + std::to_string(paths.size()) + " new files: " + std::strerror(err));
  for (std::string& path : paths) {
    const std::string folder = folderOf(path);
    const auto at = std::find(folders.begin(), folders.end(), folder);
    if (at == folders.end()) continue;
    const size_t i = static_cast<size_t>(at - folders.begin());
    if (folderDevice[i] == 0) continue;  // its folder went, and the file with it
    const auto system = std::find_if(systems.begin(), systems.end(), [&](const auto& s) { return s.first == folderDevice[i]; });
    const int err = system != systems.end() && system->second != 0 ? system->second : folderError[i];
    if (err == 0 || std::find(failed.begin(), failed.end(), path) != failed.end()) continue;
    HostLog::LogError("sync " + path + ": " + std::strerror(err));
    failed.push_back(std::move(path));
  }
  return failed;
}

}  // namespace

std::vector<std::string> SyncDeferredWrites() {
  std::vector<std::string> paths, folders;
  DeferredWrites::instance().take(paths, folders);
  return syncBatch(std::move(paths), std::move(folders));
}

std::future<std::vector<std::string>> SyncDeferredWritesInBackground() {
  std::vector<std::string> paths, folders;
  DeferredWrites::instance().take(paths, folders);
  if (paths.empty() && folders.empty()) {
    std::promise<std::vector<std::string>> none;
    none.set_value({});
    return none.get_future();
  }
  auto batch = std::make_shared<std::pair<std::vector<std::string>, std::vector<std::string>>>(std::move(paths), std::move(folders));
  try {
    return std::async(std::launch::async, [batch] { return syncBatch(std::move(batch->first), std::move(batch->second)); });
  } catch (const std::system_error&) {
    // No thread to be had: synced here, as SyncDeferredWrites would.
    std::promise<std::vector<std::string>> done;
    done.set_value(syncBatch(std::move(batch->first), std::move(batch->second)));
    return done.get_future();
  }
}

uint64_t WriteCount() { return writes.load(); }

size_t DeferredWriteCount() { return DeferredWrites::instance().count(); }

bool EnsureParentFolder(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(parent, ec)) return true;
  fs::create_directories(parent, ec);
  if (ec) {
    HostLog::LogError("cannot create folder " + parent.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace update
