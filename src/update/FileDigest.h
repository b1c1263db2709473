// FileDigest: MD5 digests (OpenSSL EVP) and file sizes of the resources: the manifest,
// the downloaders and the loaders compare them. Scripts see them on `Util`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FileDigest {
 public:
  // Digests render each byte as two lowercase hexadecimal digits.
  static std::string md5(std::string_view text);
  // Streamed; "" when the file cannot be opened or read.
  static std::string md5file(const std::string& path);
  static std::string md5file(const std::vector<uint8_t>& bytes);
  static std::string md5fileFromPath(const std::string& path);
  static std::string BytesToString(const std::vector<uint8_t>& bytes);
  // The default text encoding here is UTF-8, so this equals md5.
  static std::string convertToMd5(std::string_view text);
  // 0 when the file cannot be opened.
  static std::int64_t sizefile(const std::string& path);
  // (digest, length) of one opened file; ("", 0) and "> fail, error:" logged on failure.
  static std::pair<std::string, std::int64_t> md5andSize(const std::string& path);
  // A file (not a folder) exists at the path.
  static bool Exists(const std::string& path);
};
