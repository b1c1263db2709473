// The local and server manifest tables and the fetch rule.
#include "update/Md5Manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/Application.h"
#include "engine/StateReset.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileSafety.h"

std::shared_ptr<UpdateResInfo::Dict> Md5Manager::localResDict;
std::shared_ptr<UpdateResInfo::Dict> Md5Manager::serverResDict;

namespace {
std::string localPath(const std::string& data, const std::string& name) {
  return std::string(engine::Trim(data + name));
}

// Length of a regular file (a symlink followed); -1 when missing or a folder.
std::int64_t lengthOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

// The lengths on disk of every file the local table lists, taken together on
// a few threads at the first CanUpdate of a start: the pipeline asks for every
// name of the manifest in one go, and one stat after another is the whole
// cost of a warm start. Good for that one pass only: it lapses with the
// frame, with any file this process writes, and with InitLocal.
class DiskLengths {
 public:
  static constexpr size_t kMinEntries = 256;  // below this, threads cost more than they save

  void clear() {
    lengths_.clear();
    valid_ = false;
  }

  // The length of `name`'s file from the snapshot, taking one first if the
  // table is large enough; false when the snapshot does not cover it.
  bool find(const UpdateResInfo::Dict& table, const std::string& data, const std::string& name, std::int64_t& out) {
    if (!current(table, data)) {
      clear();
      if (table.size() < kMinEntries) return false;
      take(table, data);
    }
    auto it = lengths_.find(name);
    if (it == lengths_.end()) return false;
    out = it->second;
    return true;
  }

 private:
  bool current(const UpdateResInfo::Dict& table, const std::string& data) const {
    return valid_ && table_ == &table && frame_ == engine::Time::frameCount() && writes_ == update::WriteCount() &&
           data_ == data;
  }

  void take(const UpdateResInfo::Dict& table, const std::string& data) {
    const auto& entries = table.entries();
    std::vector<std::int64_t> found(entries.size(), -1);
    std::atomic<size_t> next{0};
    auto work = [&] {
      constexpr size_t kChunk = 64;
      for (size_t from = next.fetch_add(kChunk); from < entries.size(); from = next.fetch_add(kChunk)) {
        const size_t to = std::min(from + kChunk, entries.size());
        for (size_t i = from; i < to; ++i) found[i] = lengthOf(localPath(data, entries[i]->name));
      }
    };
    const size_t helpers = std::min<size_t>(7, entries.size() / 1024);
    std::vector<std::thread> threads;
    try {
      for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads: this one does the rest.
    }
    work();
    for (auto& t : threads) t.join();
    lengths_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) lengths_.emplace(entries[i]->name, found[i]);
    table_ = &table;
    frame_ = engine::Time::frameCount();
    writes_ = update::WriteCount();
    data_ = data;
    valid_ = true;
  }

  bool valid_ = false;
  const UpdateResInfo::Dict* table_ = nullptr;
  std::int64_t frame_ = -1;
  std::uint64_t writes_ = 0;
  std::string data_;
  std::unordered_map<std::string, std::int64_t> lengths_;
};

DiskLengths& diskLengths() {
  static DiskLengths lengths;
  return lengths;
}

// Temporary files of a run killed mid-write are cleared once per process, at
// the first InitLocal of a start: the extraction before it is through and no
// download has begun, so none of them is this process's own.
bool& tempFilesSwept() {
  static bool swept = false;
  return swept;
}
}  // namespace

void Md5Manager::InitLocal() {
  diskLengths().clear();
  if (!tempFilesSwept()) {
    tempFilesSwept() = true;
    update::RemoveStaleTempFiles(Folders::DataPath());
  }
  localResDict = std::make_shared<UpdateResInfo::Dict>(UpdateResInfo::GetAllResInfoDict(Folders::DataPath() + "files.txt"));
}

UpdateResInfo::Ptr Md5Manager::AddServer(const std::string& name, const std::string& md5, int size) {
  if (!serverResDict) serverResDict = std::make_shared<UpdateResInfo::Dict>();
  return serverResDict->set(name, md5, size);
}

UpdateResInfo::Ptr Md5Manager::GetLocalRes(const std::string& name) {
  return localResDict ? localResDict->find(name) : nullptr;
}

UpdateResInfo::Ptr Md5Manager::GetServerRes(const std::string& name) {
  return serverResDict ? serverResDict->find(name) : nullptr;
}

void Md5Manager::UpdateLocalRes(const std::string& name, const std::string& md5, int size) {
  if (!localResDict) localResDict = std::make_shared<UpdateResInfo::Dict>();
  localResDict->set(name, md5, size);
}

UpdateResInfo::Ptr Md5Manager::UpdateLocalResFromServer(const std::string& name) {
  auto server = GetServerRes(name);
  if (server) UpdateLocalRes(name, server->md5, server->size);
  return server;
}

namespace {
// The manifest names of the paths under the data folder.
std::vector<std::string> namesInData(const std::vector<std::string>& paths) {
  const std::string data = Folders::DataPath();
  std::vector<std::string> out;
  for (const std::string& path : paths)
    if (path.starts_with(data)) out.push_back(path.substr(data.size()));
  return out;
}
}  // namespace

void Md5Manager::SaveLocal() {
  if (!localResDict) return;
  // A file whose bytes could not be made durable is forgotten: fetched again next time.
  for (const std::string& name : namesInData(update::SyncDeferredWrites())) localResDict->erase(name);
  UpdateResInfo::SavePath(Folders::DataPath() + "files.txt", *localResDict);
}

void Md5Manager::ForgetUnsynced(const std::vector<std::string>& unsynced) {
  const std::vector<std::string> names = namesInData(unsynced);
  if (names.empty()) return;
  if (localResDict)
    for (const std::string& name : names) localResDict->erase(name);
  // The manifest on disk may list them too (the package's, copied before extraction).
  const std::string path = Folders::DataPath() + "files.txt";
  UpdateResInfo::Dict onDisk = UpdateResInfo::GetAllResInfoDict(path);
  bool listed = false;
  for (const std::string& name : names) listed = onDisk.erase(name) || listed;
  if (listed) UpdateResInfo::SavePath(path, onDisk);
}

bool Md5Manager::CanUpdate(const std::string& name) {
  if (engine::Application::isEditor()) return false;
  if (!update::CheckResName(name, "CanUpdate")) return false;
  if (update::IsManifestName(name)) {
    HostLog::LogWarning("CanUpdate: \"" + name + "\" is the manifest itself, never a resource");
    return false;
  }
  // Without a local entry the answer is yes whether or not the file exists: no need to look.
  auto local = GetLocalRes(name);
  if (!local) return true;
  const std::string data = Folders::DataPath();
  std::int64_t onDisk = -1;
  if (!diskLengths().find(*localResDict, data, name, onDisk)) onDisk = lengthOf(localPath(data, name));
  if (onDisk < 0) return true;
  auto server = GetServerRes(name);
  if (server && local->md5 == server->md5 && onDisk == server->size) return false;
  HostLog::Log("local:" + local->ToString() + "localSize = " + std::to_string(onDisk));
  HostLog::Log("remote:" + (server ? server->ToString() : std::string("null")));
  return true;
}

void Md5Manager::reset() {
  diskLengths().clear();
  tempFilesSwept() = false;
  localResDict.reset();
  serverResDict.reset();
}

const engine::StateReset tablesReset(&Md5Manager::reset);

std::string CdnLayout::ResourceRoot() { return AppConst::WebUrl + "StreamingAssets/"; }

std::string CdnLayout::ManifestUrl(const std::string& query) { return ResourceRoot() + "files.txt?v=" + query; }

std::string CdnLayout::ResourceUrl(const std::string& name, const std::string& md5) {
  return ResourceRoot() + name + "?v=" + md5;
}

std::string CdnLayout::BetaQuery(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_min, t.tm_mday, hour12, t.tm_min,
                t.tm_sec);
  return buf;
}
