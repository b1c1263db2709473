/*
 * Turns bytes into hex text, writes whole buffers to a descriptor, and names and creates the
 * temporary files that stand beside a destination. CreateTempBeside() takes its pattern from
 * TempTemplateBeside() and fills in the last six characters, and IsTempNameBeside() recognises the
 * result by the same form. The three must change together, or leftover files will no longer be
 * recognised.
 */
#include "engine/Bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <algorithm>
#include <cerrno>

namespace engine {

std::string HexLower(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

bool WriteAll(int fd, const void* data, size_t size, int& err) {
  auto* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 does not set errno, so EIO is reported instead of a stale value.
      err = n < 0 ? errno : EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string TempTemplateBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Without a slash the base is 0 and the folder part is empty. For "a/b.json" it is 2, giving
  // "a/.b.json.tmpXXXXXX". Staying in the same folder keeps the later rename within one file
  // system.
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".tmpXXXXXX";
}

bool IsTempNameBeside(std::string_view name) {
  constexpr std::string_view tag = ".tmp";
  constexpr size_t random = 6;  // what mkstemp puts in place of the X's
  // The shortest match has 12 characters: the dot, one of the name, four of the tag and six at the
  // end. This also keeps the substr() offsets below from wrapping.
  if (name.size() < 1 + 1 + tag.size() + random || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - random);
  if (name.substr(name.size() - random - tag.size(), tag.size()) != tag) return false;
  return std::all_of(tail.begin(), tail.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

int CreateTempBeside(const std::string& path, std::string& tempPath) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Names only need to differ from each other and from other processes' (the
  // O_EXCL open settles any clash): a counter mixed with the process and the clock.
  static std::atomic<uint64_t> counter{0};
  tempPath = TempTemplateBeside(path);
  const size_t at = tempPath.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(::getpid()) << 32) ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    // Each round takes one base-62 digit of x and overwrites one X in place, so the length of the
    // path never changes.
    for (size_t i = 0; i < 6; ++i, x /= 62) tempPath[at + i] = letters[x % 62];
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a name clash is worth another try. Other errors, such as a missing folder, return at
    // once with the errno of open() intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace engine
