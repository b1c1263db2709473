// FileDigest: MD5 digests (OpenSSL EVP) and file sizes for the manifest and the loaders.
#include "update/FileDigest.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "engine/Bytes.h"
#include "core/HostLog.h"

namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Throws instead of handing back a null or unready context, so the helpers below need no check of
// their own; the public methods catch it and turn it into "".
Ctx newMd5() {
  Ctx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
  return ctx;
}

std::string finish(EVP_MD_CTX* ctx) {
  // Sized for the longest digest OpenSSL knows; for MD5 len comes back as 16, which gives 32 hex
  // digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) throw std::runtime_error("MD5 failed");
  return engine::HexLower(digest, len);
}

std::string md5Bytes(const void* data, size_t size) {
  Ctx ctx = newMd5();
  // An empty input may come with a null pointer, so the update is skipped and the result is the
  // digest of zero bytes, not "".
  if (size && EVP_DigestUpdate(ctx.get(), data, size) != 1) throw std::runtime_error("MD5 failed");
  return finish(ctx.get());
}

struct FileClose {
  // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
  void operator()(FILE* f) const { std::fclose(f); }
};

// Digest of an open stream read to its end; throws with the reason on a read error.
std::string md5Stream(FILE* f) {
  Ctx ctx = newMd5();
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) throw std::runtime_error("MD5 failed");
    // A short read means the end or an error. A file of exactly 131072 bytes takes two full reads,
    // then a third that returns 0 and ends the loop.
    if (n < buffer.size()) {
      // Without this check a file that fails halfway would yield a valid-looking digest of its
      // first part.
      if (std::ferror(f)) throw std::runtime_error(std::strerror(errno));
      break;
    }
  }
  return finish(ctx.get());
}

}  // namespace

std::string FileDigest::md5(std::string_view text) {
  try {
    return md5Bytes(text.data(), text.size());
  } catch (const std::exception& e) {
    HostLog::LogError(std::string("md5: ") + e.what());
    return "";
  }
}

std::string FileDigest::md5file(const std::string& path) {
  try {
    std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
    if (!f) return "";
    return md5Stream(f.get());
  } catch (const std::exception&) {
    // Unlike the other overloads, this one logs nothing: callers see only the "".
    return "";
  }
}

std::string FileDigest::md5file(const std::vector<uint8_t>& bytes) {
  try {
    return md5Bytes(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    HostLog::LogError(std::string("md5file: ") + e.what());
    return "";
  }
}

std::string FileDigest::md5fileFromPath(const std::string& path) { return md5file(path); }

std::string FileDigest::BytesToString(const std::vector<uint8_t>& bytes) { return engine::HexLower(bytes.data(), bytes.size()); }

std::string FileDigest::convertToMd5(std::string_view text) { return md5(text); }

std::int64_t FileDigest::sizefile(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // An empty file gives 0 as well, so 0 alone doesn't tell a missing file from an empty one.
  return ec ? 0 : static_cast<std::int64_t>(size);
}

std::pair<std::string, std::int64_t> FileDigest::md5andSize(const std::string& path) {
  try {
    std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st{};
    // Asks the open descriptor, not the path: if another file is renamed onto the path meanwhile,
    // size and digest still belong to the same file.
    if (::fstat(fileno(f.get()), &st) != 0) throw std::runtime_error(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + " is a folder");
    // Devices and pipes have no meaningful length, so they report 0 beside the digest of whatever
    // was read.
    std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    return {md5Stream(f.get()), size};
  } catch (const std::exception& e) {
    HostLog::Log(std::string("> fail, error:") + e.what());
    return {"", 0};
  }
}

bool FileDigest::Exists(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // status follows links, so a link to a folder or to nothing gives false, while a device or pipe
  // counts as a file.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
