// ResourceManager, direct path: the load and bundle routines, reference
// counts and release into the wait list.
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Bundle.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"

// Loads asset bundles in coroutines, hands their assets to callers and keeps the counts that
// decide when a bundle may go. Requests for a path queue in m_LoadRequests; the first starts
// OnLoadAsset, which gets the bundle and its dependencies loaded, takes the queue and answers the
// requests in turn. An answered request raises the counts of the bundle and its dependencies, and
// UnloadAssetBundle lowers them. A bundle nobody counts on is not unloaded there: it goes to
// WaitForUnLoads with a deadline.
void ResourceManager::loadDirect(const std::string& abName, std::vector<std::string> names, assets::AssetType type,
                                 LoadCallback callback, LuaFunc luaFunc) {
  loadDirectPath(GetRealAssetPath(abName), std::move(names), type, std::move(callback), std::move(luaFunc));
}

void ResourceManager::loadDirectPath(const std::string& path, std::vector<std::string> names, assets::AssetType type,
                                     LoadCallback callback, LuaFunc luaFunc) {
  // Only a request that finds the queue empty starts a routine. Later ones for the same path join
  // it, even with another type, since the assets are fetched with each request's own assetType.
  auto& pending = m_LoadRequests[path];
  const bool first = pending.empty();
  pending.push_back(LoadAssetRequest{type, std::move(names), std::move(luaFunc), std::move(callback)});
  if (first) StartCoroutine(OnLoadAsset(path, type));
}

// A queue entry marks a path as pending until OnLoadAsset takes it. Dependencies loaded directly
// by OnLoadAssetBundle make no entry, so two fetches of one path can still overlap.
bool ResourceManager::loadedOrPending(const std::string& path) const {
  return m_LoadedAssetBundles.contains(path) || m_LoadRequests.count(path) != 0;
}

// A pass loads the bundle if needed, takes the whole queue and fetches the asset names one by one;
// another pass follows only when the bundle has to be loaded again. path is a copy because the
// coroutine can outlive the caller's string.
engine::Routine ResourceManager::OnLoadAsset(std::string path, assets::AssetType type) {
  for (;;) {
    if (!GetLoadedAssetBundle(path)) {
      co_await OnLoadAssetBundle(path, type);
      // OnLoadAssetBundle returns no result, so a second lookup shows whether it worked. A missing
      // recorded dependency counts as failure too.
      if (!GetLoadedAssetBundle(path)) {
        auto it = m_LoadRequests.find(path);
        std::vector<LoadAssetRequest> failed;
        if (it != m_LoadRequests.end()) {
          // The queue is emptied before any script runs: a script that asks for the same path
          // again then starts a new routine instead of growing the list being walked.
          failed = std::move(it->second);
          m_LoadRequests.erase(it);
        }
        // Scripts hear of the failure; host callbacks do not.
        for (auto& request : failed) CallAndRelease(request.luaFunc);
        if (path.find("3dmodel/") != std::string::npos) {
          // With an error_code the filesystem calls report trouble without throwing, so a failed
          // removal does not stop the routine.
          std::error_code ec;
          const std::string file = Folders::DataPath() + "/" + path;
          if (std::filesystem::exists(file, ec)) std::filesystem::remove(file, ec);
        }
        HostLog::Log("OnLoadAsset--->>>" + path);
        co_return;
      }
    }
    auto it = m_LoadRequests.find(path);
    if (it == m_LoadRequests.end()) co_return;
    std::vector<LoadAssetRequest> requests = std::move(it->second);
    m_LoadRequests.erase(it);

    bool retry = false;
    for (size_t r = 0; r < requests.size() && !retry; ++r) {
      LoadAssetRequest& request = requests[r];
      ObjectArray objects;
      for (const auto& name : request.assetNames) {
        // Looked up anew for each name, because the bundle may have been unloaded while the
        // previous asset was awaited.
        AssetBundleInfo* info = m_LoadedAssetBundles.find(path);
        std::shared_ptr<assets::ObjectBundle> bundle = info ? info->m_AssetBundle : nullptr;
        std::shared_ptr<assets::ObjectRequest> load = bundle ? bundle->LoadAssetAsync(name, request.assetType) : nullptr;
        if (!load) {
          if (!bundle || path.find("3dmodel/r") != std::string::npos) {
            retry = true;
            break;
          }
          // Any other bundle: the routine ends here without calling back.
          co_return;
        }
        co_await load;
        objects.push_back(load->asset());
      }
      if (retry) {
        // The bundle went away under the requests: unload what is left and
        // load again for the requests not yet answered.
        if (auto info = m_LoadedAssetBundles.findShared(path)) {
          WaitForUnLoads.erase(std::remove(WaitForUnLoads.begin(), WaitForUnLoads.end(), info), WaitForUnLoads.end());
          DoUnLoad(info);
        }
        // A pinned bundle stays put: loading again would find it again.
        if (m_LoadedAssetBundles.contains(path)) co_return;
        auto& again = m_LoadRequests[path];
        // Requests before r were answered and stay out. With three requests and a failure at r =
        // 1, the second and third go back to the front; the second starts over from its first
        // name.
        again.insert(again.begin(), std::make_move_iterator(requests.begin() + long(r)),
                     std::make_move_iterator(requests.end()));
        break;
      }
      // One count per request, however many names it had, and taken before the callbacks so that a
      // release made inside them finds it.
      AddReferencedCount(path);
      if (request.sharpFunc) {
        auto callback = std::move(request.sharpFunc);
        request.sharpFunc = nullptr;
        // The array is a local of this loop, so the pointer is good only during the call.
        callback(&objects);
      }
      if (request.luaFunc) {
        auto luaFunc = std::move(request.luaFunc);
        request.luaFunc = nullptr;
        CallAndRelease(luaFunc, objects);
      }
    }
    if (!retry) co_return;
  }
}

// Reports through the two references, so the caller must keep both variables alive until the
// routine ends.
engine::Routine ResourceManager::FetchBundle(std::string url, std::shared_ptr<engine::AssetBundle>& bundle,
                                             std::string& error) {
  auto www = engine::WebRequest::Get(url);
  www->SendWebRequest();
  co_await www;
  if (!www->error().empty()) {
    error = www->error();
    co_return;
  }
  std::vector<uint8_t> bytes = www->takeBody();  // descrambled in place below, not copied
  www.reset();
  // Stored bundles are scrambled; the manifest bundle is plain.
  LoadUnit::NewDoSthCrazy(bytes);
  auto build = engine::AssetBundle::LoadFromMemory(std::move(bytes));
  co_await build;
  bundle = build->assetBundle();
  // A missing bundle must leave some error text: the caller tests error alone before it uses
  // bundle.
  if (!bundle) error = build->error().empty() ? "not a bundle" : build->error();
}

engine::Routine ResourceManager::OnLoadAssetBundle(std::string path, assets::AssetType type) {
  // A file that exists locally is read from the base URL. Otherwise "ui/a" is fetched from WebUrl
  // + "StreamingAssets/ui/a".
  std::string url = FileDigest::Exists(Folders::DataPath() + path) ? m_BaseDownloadingURL + path
                                                           : AppConst::WebUrl + "StreamingAssets/" + path;
  if (type != assets::AssetType::Manifest) {
    if (auto deps = GetDependencies(path); deps && !deps->empty()) {
      // Recorded before the fetch, so GetLoadedAssetBundle can check the dependencies as soon as
      // the bundle is in the table.
      if (!m_Dependencies.count(path)) m_Dependencies[path] = *deps;
      for (const auto& dep : *deps) {
        // The reverse index, from a dependency to the bundles that need it; DoUnLoad follows it.
        auto& roots = DependRoot[dep];
        if (std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(path);
        if (!loadedOrPending(dep)) co_await OnLoadAssetBundle(dep, type);
      }
    }
    if (m_LoadedAssetBundles.contains(path)) co_await engine::NextFrame{};
  }
  ++count;
  std::shared_ptr<engine::AssetBundle> bundle;
  std::string error;
  co_await FetchBundle(url, bundle, error);
  if (!error.empty()) {
    HostLog::LogError("gamelog   加载错误 ............." + url + "_" + error);
    co_return;
  }
  // Another routine may have added the path during the fetch. The first record stays, with its
  // counts, and the new copy is dropped.
  if (m_LoadedAssetBundles.contains(path)) {
    HostLog::Log("已经加载了资源：" + path);
    bundle->Unload(true);
    co_return;
  }
  auto info = std::make_shared<AssetBundleInfo>(assets::ObjectBundle::Create(std::move(bundle)));
  info->m_abName = path;
  // Applies a pin that was set before the bundle was loaded.
  if (std::find(forerverList.begin(), forerverList.end(), path) != forerverList.end()) info->m_forever = true;
  m_LoadedAssetBundles.add(path, std::move(info));
}

// Gives null unless the bundle and its recorded dependencies are all in the table. The table owns
// the record returned.
AssetBundleInfo* ResourceManager::GetLoadedAssetBundle(const std::string& abName) {
  try {
    AssetBundleInfo* info = m_LoadedAssetBundles.find(abName);
    if (!info) return nullptr;
    if (auto deps = m_Dependencies.find(abName); deps != m_Dependencies.end())
      for (const auto& dep : deps->second)
        if (!m_LoadedAssetBundles.contains(dep)) return nullptr;
    return info;
  } catch (const std::exception& e) {
    HostLog::LogError(std::string("GetLoadedAssetBundle:") + e.what());
    return nullptr;
  }
}

void ResourceManager::takeOutOfWaitList(AssetBundleInfo& info) {
  auto it = std::find_if(WaitForUnLoads.begin(), WaitForUnLoads.end(), [&](const auto& w) { return w.get() == &info; });
  if (it == WaitForUnLoads.end()) return;
  info.unLoadTime = 0;
  WaitForUnLoads.erase(it);
}

// Uses abName as the table key without resolving it. For a bundle with two loaded, unpinned
// dependencies, three counts rise by one, and whichever of them was waiting for unload is rescued.
void ResourceManager::AddReferencedCount(const std::string& abName) {
  if (AssetBundleInfo* info = m_LoadedAssetBundles.find(abName)) {
    if (!info->m_forever) ++info->m_ReferencedCount;
    takeOutOfWaitList(*info);
  }
  auto deps = GetDependencies(abName);
  if (!deps) return;
  for (const auto& dep : *deps) {
    AssetBundleInfo* info = m_LoadedAssetBundles.find(dep);
    if (!info || info->m_forever) continue;
    ++info->m_ReferencedCount;
    takeOutOfWaitList(*info);
  }
}

void ResourceManager::UnloadAssetBundle(const std::string& abName, bool isThorough) {
  if (newLoad) {
    LoadManager::RemoveTask(abName, 10);
    return;
  }
  const std::string path = GetRealAssetPath(abName);
  unloadAssetBundleInternal(path);
  if (auto it = m_Dependencies.find(path); it != m_Dependencies.end()) {
    const auto deps = it->second;
    for (const auto& dep : deps) unloadAssetBundleInternal(dep);
  }
}

// Drops one count. Going from 2 to 1 changes nothing else; from 1 to 0 the bundle starts waiting,
// unless requests for it are still queued.
void ResourceManager::unloadAssetBundleInternal(const std::string& path) {
  auto info = m_LoadedAssetBundles.findShared(path);
  if (!info || info->m_forever) return;
  --info->m_ReferencedCount;
  if (info->m_ReferencedCount < 0)
    HostLog::Log("UnloadAssetBundleInternal.." + path + "_" + std::to_string(info->m_ReferencedCount));
  if (info->m_ReferencedCount > 0 || m_LoadRequests.count(path)) return;
  // A bundle already waiting keeps its first deadline.
  if (std::find(WaitForUnLoads.begin(), WaitForUnLoads.end(), info) != WaitForUnLoads.end()) return;
  const float grace = info->surivalTime > 0 ? info->surivalTime : AppConst::GC_TIME;
  // With time 100, a grace of 30 and a time scale of 2, the deadline is 160.
  info->unLoadTime = engine::Time::time() + double(grace) * engine::Time::timeScale();
  WaitForUnLoads.push_back(info);
}

// Affects only a bundle loaded now, and not a deadline already set. Zero or less means GC_TIME
// applies.
void ResourceManager::SetAbSurvivalTime(const std::string& abName, float seconds) {
  if (AssetBundleInfo* info = m_LoadedAssetBundles.find(GetRealAssetPath(abName))) info->surivalTime = seconds;
}
