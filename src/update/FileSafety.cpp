// Safe names, whole-file replacement and full-disk detection.
#include "update/FileSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Feeds the writer in pieces; `next` fills a buffer and returns its length,
// 0 at the end, -1 (with errno set) on a read failure.
template <class Source>
WriteResult writeStream(const std::string& path, Source&& next) {
  std::vector<uint8_t> buffer(64 * 1024);
  if (isSpecialFile(path)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failure("open " + path, errno);
    int err = 0;
    for (;;) {
      ssize_t n = next(buffer.data(), buffer.size());
      if (n < 0) {
        err = errno;
        ::close(fd);
        return failure("read for " + path, err);
      }
      if (n == 0) break;
      if (!writeAll(fd, buffer.data(), static_cast<size_t>(n), err)) {
        ::close(fd);
        return failure("write " + path, err);
      }
    }
    ::close(fd);
    return {};
  }

  fs::path target(path);
  std::string folder = target.parent_path().string();
  std::string tmp = (folder.empty() ? std::string() : folder + "/") + "." + target.filename().string() + ".tmpXXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failure("create " + tmp, errno);
  ::fchmod(fd, 0644);
  int err = 0;
  bool ok = true;
  std::string what;
  for (;;) {
    ssize_t n = next(buffer.data(), buffer.size());
    if (n < 0) {
      err = errno;
      ok = false;
      what = "read for " + path;
      break;
    }
    if (n == 0) break;
    if (!writeAll(fd, buffer.data(), static_cast<size_t>(n), err)) {
      ok = false;
      what = "write " + path;
      break;
    }
  }
  if (ok && ::fsync(fd) != 0) {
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
  syncFolder(folder);
  return {};
}

}  // namespace

WriteResult WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size) {
  size_t at = 0;
  return writeStream(path, [&](uint8_t* out, size_t room) -> ssize_t {
    size_t n = std::min(room, size - at);
    if (n) std::memcpy(out, data + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  });
}

WriteResult CopyFileAtomic(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failure("open " + from, errno);
  WriteResult r = writeStream(to, [&](uint8_t* out, size_t room) -> ssize_t {
    for (;;) {
      ssize_t n = ::read(in, out, room);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  });
  ::close(in);
  return r;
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
