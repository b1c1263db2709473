#include "engine/Bytes.h"

#include <unistd.h>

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
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".tmpXXXXXX";
}

bool IsTempNameBeside(std::string_view name) {
  constexpr std::string_view tag = ".tmp";
  constexpr size_t random = 6;  // what mkstemp puts in place of the X's
  if (name.size() < 1 + 1 + tag.size() + random || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - random);
  if (name.substr(name.size() - random - tag.size(), tag.size()) != tag) return false;
  return std::all_of(tail.begin(), tail.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace engine
