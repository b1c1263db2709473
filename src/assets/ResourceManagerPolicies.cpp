// ResourceManager: pinning, unloading one bundle, the bulk unload policies
// and the listing of what is loaded.
#include <algorithm>
#include <exception>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "core/HostLog.h"

namespace {
// Decides which bundles stay and which go. Pins are kept both in forerverList, for bundles loaded
// later, and on the loaded records. The bulk policies choose records by deadline, path fragment or
// table order and pass them to DoUnLoad, which first unloads the bundles that depend on the one
// given. As that can remove further records, the loops work on copies and check that a record is
// still there before using it.
const char* boolText(bool v) { return v ? "True" : "False"; }
}  // namespace

// The list remembers the pin even when the bundle is not loaded, and holds each path once.
void ResourceManager::SetAbForever(const std::string& abName) {
  const std::string path = GetRealAssetPath(abName);
  if (std::find(forerverList.begin(), forerverList.end(), path) == forerverList.end()) forerverList.push_back(path);
  if (newLoad) {
    if (LoadUnit* unit = LoadManager::GetUnit(path, true)) unit->isForever = true;
  } else if (AssetBundleInfo* info = m_LoadedAssetBundles.find(path)) {
    info->m_forever = true;
  }
}

void ResourceManager::SetForeverAsset() {
  for (const char* name :
       {"shader", "common", "chat_asset", "friend_asset", "icon_skill", "mainui_asset", "shared_asset"})
    SetAbForever(name);
}

void ResourceManager::DoUnLoad(const std::shared_ptr<AssetBundleInfo>& bundle) {
  if (!bundle) return;
  // An own copy keeps the record alive, and the comparison valid, even if the caller's pointer
  // sits in a list edited here.
  auto keep = bundle;
  WaitForUnLoads.erase(std::remove(WaitForUnLoads.begin(), WaitForUnLoads.end(), keep), WaitForUnLoads.end());
  // A pinned record has left the wait list by now but stays loaded.
  if (keep->m_forever) return;
  const std::string path = keep->m_abName;
  try {
    if (auto roots = DependRoot.find(path); roots != DependRoot.end()) {
      const auto above = roots->second;  // DoUnLoad below may touch the map
      for (const auto& name : above) {
        // The routines record paths here; resolving a path again would log a false failure.
        const std::string abovePath = m_LoadedAssetBundles.contains(name) ? name : GetRealAssetPath(name);
        // Dependents go first, so they are not left using a bundle that is gone; a pinned
        // dependent stays.
        if (auto info = m_LoadedAssetBundles.findShared(abovePath); info && info != keep) DoUnLoad(info);
      }
    }
    if (keep->m_AssetBundle) {
      keep->m_AssetBundle->Unload(AppConst::gc_type);
      keep->m_AssetBundle.reset();
    }
    // Erases only this very record, not a newer one stored under the same path.
    if (m_LoadedAssetBundles.find(path) == keep.get()) m_LoadedAssetBundles.erase(path);
  } catch (const std::exception& e) {
    HostLog::LogError(e.what());
  }
  HostLog::Log(path + " has been unloaded successfully " + boolText(AppConst::gc_type));
}

void ResourceManager::UnLoadUnUsedBundleCount(int n) {
  if (newLoad) {
    LoadManager::UnloadUnusedTask();
    return;
  }
  HostLog::LogWarning("UnLoadUnUsedBundle:" + std::to_string(n));
  const double now = engine::Time::time();
  const auto waiting = WaitForUnLoads;  // DoUnLoad edits the list
  int done = 0;
  for (const auto& info : waiting) {
    if (done >= n) break;
    // An earlier DoUnLoad may have taken this one along as a dependent.
    if (std::find(WaitForUnLoads.begin(), WaitForUnLoads.end(), info) == WaitForUnLoads.end()) continue;
    if (info->unLoadTime > now) continue;
    DoUnLoad(info);
    // Only real attempts count towards n. With n = 1 and a first entry not yet due, the second can
    // still go.
    ++done;
  }
}

void ResourceManager::UnLoadUnUsedBundle() {
  if (newLoad) {
    LoadManager::UnloadUnusedTask();
    return;
  }
  // The limit is the whole list, so only the deadlines hold entries back.
  UnLoadUnUsedBundleCount(int(WaitForUnLoads.size()));
}

void ResourceManager::unloadWhere(const char* fragment) {
  // Collected first, because DoUnLoad erases from the table being searched.
  std::vector<std::shared_ptr<AssetBundleInfo>> matches;
  for (const auto& [path, info] : m_LoadedAssetBundles.entries())
    if (path.find(fragment) != std::string::npos) matches.push_back(info);
  for (const auto& info : matches)
    if (m_LoadedAssetBundles.find(info->m_abName) == info.get()) DoUnLoad(info);
}

void ResourceManager::UnLoadAllModel() { unloadWhere("3dmodel/r"); }

void ResourceManager::UnLoadAllBattleEff() { unloadWhere("effect/eff"); }

void ResourceManager::UnLoadAllBundle() {
  std::vector<std::shared_ptr<AssetBundleInfo>> all;
  for (const auto& [path, info] : m_LoadedAssetBundles.entries()) all.push_back(info);
  for (const auto& info : all) {
    // Clears the pin on the record only; forerverList keeps the path, so the bundle is pinned
    // again when next loaded.
    info->m_forever = false;
    HostLog::Log("UnLoadAllBundle:" + info->m_abName + "_" + boolText(info->m_forever));
    if (m_LoadedAssetBundles.find(info->m_abName) == info.get()) DoUnLoad(info);
  }
  WaitForUnLoads.clear();
}

void ResourceManager::UnLoadOne() {
  for (const auto& [path, info] : m_LoadedAssetBundles.entries()) {
    if (path.find("shared_asset") != std::string::npos || path.find("chat") != std::string::npos) continue;
    // Record and name are copied because DoUnLoad may erase the entry they refer to. The loop must
    // then end, as its iterator may no longer be valid.
    auto victim = info;
    const std::string name = path;
    victim->m_forever = false;
    DoUnLoad(victim);
    HostLog::Log("UnLoadOne:" + name);
    return;
  }
}

void ResourceManager::ShowAllBundle() {
  if (newLoad) {
    for (const auto& [name, unit] : LoadManager::unitDict) HostLog::Log(name + " " + std::to_string(unit->useCount));
    return;
  }
  for (const auto& [path, info] : m_LoadedAssetBundles.entries())
    HostLog::Log(path + "_" + std::to_string(info->m_ReferencedCount));
}
