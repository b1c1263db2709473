// Base-data walk and asset-library unpacking over libzip.
#include "update/ZipHelper.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "engine/StateReset.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/FileSafety.h"

ZipHelper::CreateTable ZipHelper::createTable;
int ZipHelper::defaultCodePage = 437;

void ZipHelper::reset() {
  createTable = nullptr;
  defaultCodePage = 437;
}

const engine::StateReset zipReset(&ZipHelper::reset);

namespace {

struct Archive {
  zip_t* za = nullptr;
  ~Archive() {
    if (za) zip_discard(za);  // read-only: nothing to write back
  }
};

std::string openError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

void open(Archive& archive, const std::string& path, const std::string& password) {
  int code = 0;
  archive.za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive.za) throw std::runtime_error(openError(code));
  if (!password.empty() && zip_set_default_password(archive.za, password.c_str()) != 0)
    throw std::runtime_error(zip_strerror(archive.za));
}

zip_flags_t nameFlags() { return ZipHelper::defaultCodePage == ZipHelper::kUtf8CodePage ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_GUESS; }

// The entry's name in the archive's code page; a broken table throws.
std::string entryName(zip_t* za, zip_int64_t index) {
  const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(index), nameFlags());
  if (!raw) throw std::runtime_error(zip_strerror(za));
  return raw;
}

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
// Inflated in steps of this size, so what is held is what the entry really gave.
constexpr size_t kReadStep = 256 * 1024;
// The header's length sizes the first allocation up to this much, no more.
constexpr uint64_t kFirstAllocation = 64ull * 1024 * 1024;

struct OpenEntry {
  zip_file_t* f = nullptr;
  ~OpenEntry() {
    if (f) zip_fclose(f);
  }
};

[[noreturn]] void tooLarge(const std::string& name, uint64_t limit) {
  throw std::runtime_error("entry " + name + " is larger than " + std::to_string(limit) + " bytes");
}

// Reads entry `index` whole; the count read (0 for an empty entry). The
// length in the header is not trusted: it only refuses an entry that claims
// more than `limit` and sizes the first allocation. The bytes are counted as
// they inflate, and an entry that gives more than `limit` is refused there.
// Reading to the entry's end is what makes libzip check its CRC.
// Throws on a failing read.
zip_int64_t readEntry(zip_t* za, zip_uint64_t index, const std::string& name, std::vector<uint8_t>& bytes,
                      uint64_t limit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) throw std::runtime_error(zip_strerror(za));
  if (!(st.valid & ZIP_STAT_SIZE)) throw std::runtime_error("entry without a size");
  if (st.size > limit) tooLarge(name, limit);
  OpenEntry entry;
  entry.f = zip_fopen_index(za, index, 0);
  if (!entry.f) throw std::runtime_error(zip_strerror(za));
  bytes.clear();
  bytes.reserve(static_cast<size_t>(std::min({uint64_t(st.size), limit, kFirstAllocation})));
  for (;;) {
    const size_t at = bytes.size();
    if (at == bytes.capacity()) {
      // Full: the end, or more than the header said. A small read tells,
      // without growing the array for an entry that has ended.
      uint8_t more[16 * 1024];
      const zip_int64_t n = zip_fread(entry.f, more, sizeof more);
      if (n < 0) throw std::runtime_error(zip_file_strerror(entry.f));
      if (n == 0) break;
      if (at + uint64_t(n) > limit) tooLarge(name, limit);
      bytes.insert(bytes.end(), more, more + n);
      continue;
    }
    // One byte past the limit is enough to know that it was passed.
    const uint64_t left = limit - std::min<uint64_t>(limit, at);
    const size_t step = std::min({bytes.capacity() - at, kReadStep, left >= kReadStep ? kReadStep : size_t(left) + 1});
    bytes.resize(at + step);
    const zip_int64_t n = zip_fread(entry.f, bytes.data() + at, step);
    if (n < 0) throw std::runtime_error(zip_file_strerror(entry.f));
    bytes.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
    if (bytes.size() > limit) tooLarge(name, limit);
  }
  return static_cast<zip_int64_t>(bytes.size());
}

// The largest table the settings allow.
uint64_t tableLimit() { return static_cast<uint64_t>(std::max(0, AppConst::baseDataMaxEntrySize)); }

std::string tableName(std::string name) {
  for (size_t at; (at = name.find(".dat")) != std::string::npos;) name.erase(at, 4);
  return name;
}

}  // namespace

bool ZipHelper::UnZipBaseData(const std::string& path) { return UnZipData(path, ""); }

bool ZipHelper::UnZipData(const std::string& path, const std::string& password, const CreateTable& onTable) {
  if (!FileDigest::Exists(path)) {
    HostLog::LogError("basedata不存在，路径:" + path);
    return false;
  }
  const CreateTable& sink = onTable ? onTable : createTable;
  bool ok = true;
  int tables = 0;
  {
    Archive archive;
    try {
      open(archive, path, password);
      const zip_int64_t count = zip_get_num_entries(archive.za, 0);
      for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name = entryName(archive.za, i);
        if (name.empty()) continue;
        std::vector<uint8_t> bytes;
        if (readEntry(archive.za, static_cast<zip_uint64_t>(i), name, bytes, tableLimit()) < 1) break;
        ++tables;
        if (sink) sink(tableName(name), std::move(bytes));
      }
    } catch (const std::exception& e) {
      HostLog::Log(std::string("解压basedata.txt出错.原因:") + e.what());
      ok = false;
    }
  }
  if (tables == 0) HostLog::Log("成功解压table数量为0");
  return ok;
}

std::optional<std::vector<ZipFileInfo>> ZipHelper::UnZipResFile(const std::string& archivePath, const std::string& target,
                                                                const std::string& password) {
  if (!FileDigest::Exists(archivePath)) return std::nullopt;
  std::vector<ZipFileInfo> out;
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  Archive archive;
  try {
    open(archive, archivePath, password);
    const zip_int64_t count = zip_get_num_entries(archive.za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const std::string name = entryName(archive.za, i);
      if (name.empty()) continue;
      if (!update::CheckResName(name, "zip")) continue;
      std::string fullPath = (std::filesystem::path(target) / name).string();
      std::filesystem::create_directories(std::filesystem::path(fullPath).parent_path(), ec);
      std::vector<uint8_t> bytes;
      if (readEntry(archive.za, static_cast<zip_uint64_t>(i), name, bytes, kNoLimit) >= 1)
        out.push_back({fullPath, std::move(bytes)});
    }
  } catch (const std::exception& e) {
    HostLog::Log(std::string("zip error:") + e.what());
  }
  return out;
}
