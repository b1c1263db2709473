// Base-data walk and asset-library unpacking over libzip.
#include "update/ZipHelper.h"

#include <zip.h>

#include <filesystem>
#include <stdexcept>

#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/FileSafety.h"

ZipHelper::CreateTable ZipHelper::createTable;
int ZipHelper::defaultCodePage = 437;

void ZipHelper::reset() {
  createTable = nullptr;
  defaultCodePage = 437;
}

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

// Reads entry `index` into one array of its uncompressed length with one read;
// the count read (0 for an empty entry). Throws on a failing read.
// The entry's name in the archive's code page; a broken table throws.
std::string entryName(zip_t* za, zip_int64_t index) {
  const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(index), nameFlags());
  if (!raw) throw std::runtime_error(zip_strerror(za));
  return raw;
}

zip_int64_t readEntry(zip_t* za, zip_uint64_t index, std::vector<uint8_t>& bytes) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) throw std::runtime_error(zip_strerror(za));
  if (!(st.valid & ZIP_STAT_SIZE)) throw std::runtime_error("entry without a size");
  bytes.resize(static_cast<size_t>(st.size));
  zip_file_t* f = zip_fopen_index(za, index, 0);
  if (!f) throw std::runtime_error(zip_strerror(za));
  zip_int64_t n = bytes.empty() ? 0 : zip_fread(f, bytes.data(), bytes.size());
  if (n > 0) {
    // Reaching the entry's end is what makes libzip check the CRC.
    uint8_t extra;
    if (zip_fread(f, &extra, 1) < 0) n = -1;
  }
  std::string why = n < 0 ? zip_file_strerror(f) : "";
  zip_fclose(f);
  if (n < 0) throw std::runtime_error(why);
  bytes.resize(static_cast<size_t>(n));
  return n;
}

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
        if (readEntry(archive.za, static_cast<zip_uint64_t>(i), bytes) < 1) break;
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
      if (readEntry(archive.za, static_cast<zip_uint64_t>(i), bytes) >= 1) out.push_back({fullPath, std::move(bytes)});
    }
  } catch (const std::exception& e) {
    HostLog::Log(std::string("zip error:") + e.what());
  }
  return out;
}
