// Safe names, whole-file replacement, batched durability and full-disk detection.
#include "update/FileSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/Bytes.h"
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
  std::string_view tail = name;
  while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.remove_suffix(1);
  if (!tail.ends_with(kManifestName)) return false;
  // As the data folder sees it: surrounding white space trimmed, "." and empty segments dropped.
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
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

// 0, or the errno of the failure. A file gone since was replaced or removed:
// nothing of ours is left to make durable.
int syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Files renamed into place without an fsync. A few threads fsync them in the
// background once a round's worth is waiting (each fsync waits for a cache
// flush of the device; concurrent ones share flushes, one at a time each
// forces its own), so the sync before a manifest write mostly finds the work
// done. They only open, fsync and close paths.
class DeferredWrites {
 public:
  static DeferredWrites& instance() {
    static auto* pending = new DeferredWrites();  // never destroyed: writes may run during static destruction
    return *pending;
  }

  void add(const std::string& path, const std::string& folder) {
    bool round = false;
    {
      std::lock_guard lock(mutex_);
      ++count_;
      if (std::find(folders_.rbegin(), folders_.rend(), folder) == folders_.rend()) folders_.push_back(folder);
      queue_.push_back(path);
      startSyncers();
      round = queue_.size() >= kRound;
    }
    if (round) wake_.notify_all();
  }

  // Waits until every file added so far was synced; the failures and the
  // folders that gained names since the last call.
  void drain(std::vector<std::pair<std::string, int>>& failed, std::vector<std::string>& folders) {
    std::unique_lock lock(mutex_);
    if (syncers_ == 0) {  // no thread could be started: sync here
      while (!queue_.empty()) syncOne(lock);
    }
    draining_ = true;
    wake_.notify_all();
    idle_.wait(lock, [&] { return queue_.empty() && inFlight_ == 0; });
    draining_ = false;
    failed.swap(failed_);
    folders.swap(folders_);
    count_ = 0;
  }

  size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  static constexpr int kSyncers = 8;
  static constexpr size_t kRound = 256;

  void startSyncers() {
    while (syncers_ < kSyncers) {
      try {
        std::thread([this] { run(); }).detach();
      } catch (const std::system_error&) {
        return;
      }
      ++syncers_;
    }
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return queue_.size() >= kRound || (draining_ && !queue_.empty()) || (inRound_ && !queue_.empty()); });
      inRound_ = true;
      syncOne(lock);
      if (queue_.empty()) inRound_ = false;
    }
  }

  // Takes the next file, syncs it without the lock held.
  void syncOne(std::unique_lock<std::mutex>& lock) {
    std::string path = std::move(queue_.front());
    queue_.pop_front();
    ++inFlight_;
    lock.unlock();
    const int err = syncFile(path);
    lock.lock();
    --inFlight_;
    if (err != 0) failed_.emplace_back(std::move(path), err);
    if (queue_.empty() && inFlight_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::string> queue_;
  int inFlight_ = 0;
  int syncers_ = 0;
  bool draining_ = false;
  bool inRound_ = false;
  size_t count_ = 0;  // added since the last drain
  std::vector<std::pair<std::string, int>> failed_;
  std::vector<std::string> folders_;  // distinct; few per batch
};

std::atomic<uint64_t> writes{0};

// Feeds the writer in pieces; `next` points `chunk` at the next piece and
// returns its length, 0 at the end, -1 (with errno set) on a read failure.
template <class Source>
WriteResult writeStream(const std::string& path, Durability durability, Source&& next) {
  const uint8_t* chunk = nullptr;
  ++writes;
  if (isSpecialFile(path)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure("open " + path, errno);
    int err = 0;
    for (;;) {
      ssize_t n = next(chunk);
      if (n < 0) {
        err = errno;
        ::close(fd);
        return failure("read for " + path, err);
      }
      if (n == 0) break;
      if (!engine::WriteAll(fd, chunk, static_cast<size_t>(n), err)) {
        ::close(fd);
        return failure("write " + path, err);
      }
    }
    ::close(fd);
    return {};
  }

  const std::string folder = folderOf(path);
  std::string tmp = engine::TempTemplateBeside(path);
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failure("create " + tmp, errno);
  ::fchmod(fd, 0644);
  int err = 0;
  bool ok = true;
  std::string what;
  int64_t length = 0;
  for (;;) {
    ssize_t n = next(chunk);
    if (n < 0) {
      err = errno;
      ok = false;
      what = "read for " + path;
      break;
    }
    if (n == 0) break;
    if (!engine::WriteAll(fd, chunk, static_cast<size_t>(n), err)) {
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
  // Start writeback now, so the batch's fsyncs find little left to do.
  if (ok && durability == Durability::Deferred) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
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
  return writeStream(path, durability, [&](const uint8_t*& chunk) -> ssize_t {
    if (given || size == 0) return 0;
    given = true;
    chunk = data;
    return static_cast<ssize_t>(size);
  });
}

WriteResult CopyFileAtomic(const std::string& from, const std::string& to, Durability durability) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure("open " + from, errno);
  std::vector<uint8_t> buffer(64 * 1024);
  WriteResult r = writeStream(to, durability, [&](const uint8_t*& chunk) -> ssize_t {
    chunk = buffer.data();
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  });
  ::close(in);
  return r;
}

void RecordDeferredWrite(const std::string& path) {
  ++writes;
  DeferredWrites::instance().add(path, folderOf(path));
}

std::vector<std::string> SyncDeferredWrites() {
  std::vector<std::pair<std::string, int>> unsynced;
  std::vector<std::string> folders;
  DeferredWrites::instance().drain(unsynced, folders);
  std::vector<std::string> failed;
  for (auto& [path, err] : unsynced) {
    HostLog::LogError("sync " + path + ": " + std::strerror(err));
    failed.push_back(std::move(path));
  }
  // The renames, once per folder.
  for (const std::string& folder : folders)
    if (!syncFolder(folder)) HostLog::LogError("sync folder " + folder + ": " + std::strerror(errno));
  return failed;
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
