// The local and server manifest tables and the fetch rule.
#include "update/Md5Manager.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/Application.h"
#include "launcher/AppConst.h"
#include "lua/Util.h"
#include "update/FileSafety.h"

std::shared_ptr<UpdateResInfo::Dict> Md5Manager::localResDict;
std::shared_ptr<UpdateResInfo::Dict> Md5Manager::serverResDict;

namespace {
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

void Md5Manager::InitLocal() {
  localResDict = std::make_shared<UpdateResInfo::Dict>(UpdateResInfo::GetAllResInfoDict(Util::DataPath() + "files.txt"));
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

void Md5Manager::SaveLocal() {
  if (localResDict) UpdateResInfo::SavePath(Util::DataPath() + "files.txt", *localResDict);
}

bool Md5Manager::CanUpdate(const std::string& name) {
  if (engine::Application::isEditor()) return false;
  if (!update::CheckResName(name, "CanUpdate")) return false;
  std::string path = trim(Util::DataPath() + name);
  // One stat per entry: a warm start asks this for every name of the manifest.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  auto local = GetLocalRes(name);
  if (!local) return true;
  const std::int64_t onDisk = st.st_size;
  auto server = GetServerRes(name);
  if (server && local->md5 == server->md5 && onDisk == server->size) return false;
  Util::Log("local:" + local->ToString() + "localSize = " + std::to_string(onDisk));
  Util::Log("remote:" + (server ? server->ToString() : std::string("null")));
  return true;
}

void Md5Manager::reset() {
  localResDict.reset();
  serverResDict.reset();
}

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
