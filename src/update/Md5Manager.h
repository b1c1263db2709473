// Md5Manager: the local manifest (what the data folder holds) and the server
// manifest (what the CDN offers), and the rule that decides whether a file
// must be fetched. Also the CDN layout every downloader shares. Main thread.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "update/UpdateResInfo.h"

class Md5Manager {
 public:
  // Null until InitLocal or the first UpdateLocalRes.
  static std::shared_ptr<UpdateResInfo::Dict> localResDict;
  // Null until the first AddServer.
  static std::shared_ptr<UpdateResInfo::Dict> serverResDict;

  // Replaces the local table with data folder + "files.txt" (empty if absent).
  // The first call of a process also removes the temporary files a killed
  // run left in the data folder (update::RemoveStaleTempFiles).
  static void InitLocal();
  static UpdateResInfo::Ptr AddServer(const std::string& name, const std::string& md5, int size);
  static UpdateResInfo::Ptr GetLocalRes(const std::string& name);
  static UpdateResInfo::Ptr GetServerRes(const std::string& name);
  static void UpdateLocalRes(const std::string& name, const std::string& md5, int size);
  // Copies the server entry into the local table; the server entry, or null (nothing changes).
  static UpdateResInfo::Ptr UpdateLocalResFromServer(const std::string& name);
  // Writes the local table to data folder + "files.txt" when it exists.
  static void SaveLocal();
  // Forgets, in the local table and in data folder + "files.txt", the files
  // among `unsynced` (paths a batch sync could not make durable): they are
  // fetched again instead of being trusted with bytes that may be lost.
  static void ForgetUnsynced(const std::vector<std::string>& unsynced);
  // True when the file must be fetched: missing on disk or in the local
  // table, or its local md5 or length on disk differs from the server's.
  // Never for a name that would land outside the data folder, nor for the
  // manifest's own name. For a large
  // local table the lengths on disk are taken for every entry at once (on a
  // few threads) and reused until the frame ends, this process writes a file
  // or InitLocal runs: a start asks this for every name in one go.
  static bool CanUpdate(const std::string& name);

  static void reset();
};

// Where resources live on the CDN (AppConst::WebUrl ends with "/").
struct CdnLayout {
  // WebUrl + "StreamingAssets/"
  static std::string ResourceRoot();
  // root + "files.txt?v=" + query
  static std::string ManifestUrl(const std::string& query);
  // root + name + "?v=" + md5
  static std::string ResourceUrl(const std::string& name, const std::string& md5);
  // The beta builds' manifest query: local time as "yyyymmddhhmmss" where
  // "mm" is the minute and "hh" the 12-hour hour (year, minute, day, hour,
  // minute, second); it only has to differ between requests.
  static std::string BetaQuery(std::time_t when);
};
