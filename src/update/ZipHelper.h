// ZipHelper: the zip archives of the update subsystem (libzip). The base
// data "basedata.txt" is a zip of ".dat" tables handed one by one to the
// scripts' CreateTable; the asset library is a zip of the whole resource set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ZipFileInfo {
  std::string fileName;       // full target path
  std::vector<uint8_t> data;  // the entry's bytes
};

class ZipHelper {
 public:
  // Receives one table: its name (the entry name less ".dat") and its bytes
  // (moved in). Throwing (a script error in CreateTable) ends the walk.
  using CreateTable = std::function<void(const std::string& tableName, std::vector<uint8_t> bytes)>;
  // The scripts' "Game.CreateTable", installed by the Lua host.
  static CreateTable createTable;

  // Entry names are read as UTF-8 when set to 65001; otherwise libzip
  // guesses (UTF-8 when flagged or valid, else CP437).
  static int defaultCodePage;
  static constexpr int kUtf8CodePage = 65001;

  // UnZipData(path, "").
  static bool UnZipBaseData(const std::string& path);
  // Walks the archive handing every table to `onTable` (createTable when empty);
  // true when it was read to its end without a failure. A table that inflates
  // past AppConst::baseDataMaxEntrySize, or claims to, is such a failure.
  static bool UnZipData(const std::string& path, const std::string& password, const CreateTable& onTable = {});

  // Every named entry with at least one byte, as (target + name, bytes); null
  // when the archive is missing. Names that would land outside the target are
  // refused. A broken archive yields what was read before ("zip error:").
  static std::optional<std::vector<ZipFileInfo>> UnZipResFile(const std::string& archive, const std::string& target,
                                                              const std::string& password);

  static void reset();
};
