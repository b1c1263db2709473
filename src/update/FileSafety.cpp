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
#include <mutex>
#include <system_error>
#include <thread>

#include "lua/Util.h"

namespace fs = std::filesystem;

namespace update {

bool IsSafeResName(std::string_view name) {
  if (name.empty()) return true;  // names the folder itself; nothing outside it
  if (name.front() == '/') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return true;
}

bool CheckResName(std::string_view name, std::string_view where) {
  if (IsSafeResName(name)) return true;
  std::string shown;
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  Util::LogError(std::string(where) + ": refused resource name outside the data folder: \"" + shown + "\"");
  return false;
}

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

namespace {

WriteResult failure(const std::string& what, int err) {
  WriteResult r;
  r.ok = false;
  r.err = err;
  r.message = what + ": " + std::strerror(err);
  return r;
}

bool writeAll(int fd, const uint8_t* data, size_t size, int& err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A destination that a rename would not replace sensibly: devices and pipes.
bool isSpecialFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode);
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

// Files renamed into place without an fsync, and the folders that gained them.
struct DeferredWrites {
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<std::string> folders;  // distinct; few per batch

  static DeferredWrites& instance() {
    static auto* pending = new DeferredWrites();  // never destroyed: writes may run during static destruction
    return *pending;
  }

  void add(const std::string& path, const std::string& folder) {
    std::lock_guard lock(mutex);
    files.push_back(path);
    if (std::find(folders.rbegin(), folders.rend(), folder) == folders.rend()) folders.push_back(folder);
  }
};

// Each fsync waits for a cache flush of the device; concurrent ones share
// flushes, so a batch is synced by a few threads at once. They only open,
// fsync and close paths.
std::vector<std::pair<std::string, int>> syncAll(const std::vector<std::string>& files) {
  constexpr size_t kPerThread = 16;
  constexpr size_t kMaxThreads = 8;
  std::vector<int> errors(files.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) errors[i] = syncFile(files[i]);
  };
  const size_t helpers = std::min(kMaxThreads, files.size() / kPerThread);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: this one does the rest.
  }
  work();
  for (auto& t : threads) t.join();
  std::vector<std::pair<std::string, int>> failed;
  for (size_t i = 0; i < files.size(); ++i)
    if (errors[i] != 0) failed.emplace_back(files[i], errors[i]);
  return failed;
}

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
      if (!writeAll(fd, chunk, static_cast<size_t>(n), err)) {
        ::close(fd);
        return failure("write " + path, err);
      }
    }
    ::close(fd);
    return {};
  }

  // Folder and file name by hand: this runs once per downloaded file.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
  std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                    path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmpXXXXXX";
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
    if (!writeAll(fd, chunk, static_cast<size_t>(n), err)) {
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

WriteResult CopyFileAtomic(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure("open " + from, errno);
  std::vector<uint8_t> buffer(64 * 1024);
  WriteResult r = writeStream(to, Durability::Now, [&](const uint8_t*& chunk) -> ssize_t {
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

std::vector<std::string> SyncDeferredWrites() {
  std::vector<std::string> files, folders;
  {
    auto& d = DeferredWrites::instance();
    std::lock_guard lock(d.mutex);
    files.swap(d.files);
    folders.swap(d.folders);
  }
  std::vector<std::string> failed;
  if (files.empty()) return failed;
  for (auto& [path, err] : syncAll(files)) {
    Util::LogError("sync " + path + ": " + std::strerror(err));
    failed.push_back(std::move(path));
  }
  // The renames, once per folder.
  for (const std::string& folder : folders)
    if (!syncFolder(folder)) Util::LogError("sync folder " + folder + ": " + std::strerror(errno));
  return failed;
}

uint64_t WriteCount() { return writes.load(); }

size_t DeferredWriteCount() {
  auto& d = DeferredWrites::instance();
  std::lock_guard lock(d.mutex);
  return d.files.size();
}

bool EnsureParentFolder(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(parent, ec)) return true;
  fs::create_directories(parent, ec);
  if (ec) {
    Util::LogError("cannot create folder " + parent.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace update
