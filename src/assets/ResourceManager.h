// ResourceManager: the manager through which host managers and scripts get
// assets out of bundles named by short name ("common", "mainui_asset").
// It maps short names to bundle paths with the bundle manifest, loads a
// bundle with all its dependencies, hands the loaded assets to a host
// callback and/or a script function (an object array in request order,
// empty slots for missing assets), counts users, releases bundles by policy
// and keeps pinned bundles loaded.
//
// Two loading paths, chosen by `newLoad`:
//   task path (true, normal after start-up): every request is a shared load
//     task of LoadManager; release parks the task until UnLoadUnUsedBundle.
//   direct path (false: start-up loads the manifest this way): the manager
//     fetches and builds bundles itself in routines, one AssetBundleInfo per
//     bundle with a reference count; released bundles wait in
//     WaitForUnLoads, with their survival time, for a bulk policy.
// Callbacks run on the main thread, normally in a later frame.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assets/BundleObjects.h"
#include "assets/LuaFunction.h"
#include "engine/BundleManifest.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "core/Manager.h"
#include "core/Ports.h"

class LoadUnit;
namespace engine {
class Image;
}

// One bundle loaded by the direct path.
class AssetBundleInfo {
 public:
  // Pinned from creation: "common.varn3d", "shared_asset.varn3d", "alert.varn3d".
  static const std::vector<std::string> ForeverAssets;

  explicit AssetBundleInfo(std::shared_ptr<assets::ObjectBundle> bundle);

  std::shared_ptr<assets::ObjectBundle> m_AssetBundle;
  int m_ReferencedCount = 0;  // may go negative (logged, not clamped)
  bool m_forever = false;
  double unLoadTime = 0;      // earliest time (Time::time) a released bundle may be unloaded
  std::string m_abName;       // bundle path
  float surivalTime = 0;      // grace after release; 0: AppConst::GC_TIME
  float useTime = 0;          // for scripts only
};

// A direct-path request waiting for its bundle.
struct LoadAssetRequest {
  assets::AssetType assetType = assets::AssetType::Template;
  std::vector<std::string> assetNames;
  LuaFunc luaFunc;
  LoadCallback sharpFunc;
};

// Releases its bundle (UnloadAssetBundle(abName, false)) when destroyed.
class ResGCBehaviour : public engine::Component {
 public:
  std::string abName;

 protected:
  void OnDestroy() override;
};

// Direct-path bundles in the order they were loaded.
class LoadedBundleTable {
 public:
  using Entry = std::pair<std::string, std::shared_ptr<AssetBundleInfo>>;
  AssetBundleInfo* find(const std::string& path) const;
  std::shared_ptr<AssetBundleInfo> findShared(const std::string& path) const;
  bool contains(const std::string& path) const { return index_.count(path) != 0; }
  void add(const std::string& path, std::shared_ptr<AssetBundleInfo> info);
  void erase(const std::string& path);
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  void clear();

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

class ResourceManager : public Manager, public IResourceLoader {
 public:
  ResourceManager();
  ~ResourceManager() override;
  ResourceManager(const ResourceManager&) = delete;

  // The live manager, or null (the newest one when tests make several).
  static ResourceManager* current();
  // Name resolution and manifest queries through the live manager; without
  // one, names pass through as before the manifest loads.
  static std::string RealAssetPath(const std::string& abName);
  static std::optional<std::vector<std::string>> Dependencies(const std::string& path);
  static bool IsForeverPath(const std::string& path);

  std::string m_BaseDownloadingURL;
  std::string m_FileURL;
  std::vector<std::string> m_AllManifest;
  int remoteCdnOpen = 0;
  int count = 0;
  bool newLoad = false;
  std::shared_ptr<const engine::AssetBundleManifest> m_AssetBundleManifest;
  std::map<std::string, std::vector<std::string>> m_Dependencies;
  LoadedBundleTable m_LoadedAssetBundles;
  std::map<std::string, std::vector<LoadAssetRequest>> m_LoadRequests;
  std::vector<std::shared_ptr<AssetBundleInfo>> WaitForUnLoads;
  std::vector<std::string> forerverList;
  std::optional<std::unordered_map<std::string, std::string>> realPaths;
  std::map<std::string, std::vector<std::string>> DependRoot;

  // Loads the manifest on the direct path, then switches to the task path,
  // pins the fixed set and calls initOK (never when the manifest bundle fails).
  void Initialize(const std::string& manifestName, std::function<void()> initOK) override;
  void InitManifest();
  std::string GetRealAssetPath(std::string abName) const;
  // Direct and indirect dependencies in load order; nullopt before the manifest.
  std::optional<std::vector<std::string>> GetDependencies(const std::string& abName) const;

  void LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) override;
  void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames, LoadCallback callback);
  void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames, LuaFunc luaFunc);
  void LoadAsset(const std::string& abName, const std::vector<std::string>& assetNames, assets::AssetType type,
                 LoadCallback callback, LuaFunc luaFunc);
  void LoadAssetAsync(const std::string& abName, const std::vector<std::string>& assetNames, assets::AssetType type,
                      LoadCallback callback, LuaFunc luaFunc);
  template <class T>
  void LoadAsset(const std::string& abName, const std::vector<std::string>& assetNames, LoadCallback callback,
                 LuaFunc luaFunc = nullptr) {
    LoadAsset(abName, assetNames, assets::AssetTypeOf<T>::value, std::move(callback), std::move(luaFunc));
  }
  template <class T>
  void LoadAssetAsync(const std::string& abName, const std::vector<std::string>& assetNames, LoadCallback callback,
                      LuaFunc luaFunc = nullptr) {
    LoadAssetAsync(abName, assetNames, assets::AssetTypeOf<T>::value, std::move(callback), std::move(luaFunc));
  }

  engine::GameObject* GetPrefab(const std::string& abName, const std::string& assetName);
  void SetSourceForImage(engine::Image* image, const std::string& abName, const std::string& assetName,
                         LuaFunc luaFunc);
  void LoadSourceForImage(engine::Image* image, const std::string& abName, const std::string& assetName,
                          LuaFunc luaFunc) {
    SetSourceForImage(image, abName, assetName, std::move(luaFunc));
  }

  void AddReferencedCount(const std::string& abName);
  LoadUnit* GetLoadUnit(const std::string& name);
  AssetBundleInfo* GetLoadedAssetBundle(const std::string& abName);
  void UnloadAssetBundle(const std::string& abName, bool isThorough);
  void SetAbSurvivalTime(const std::string& abName, float seconds);
  void SetAbForever(const std::string& abName);
  void SetForeverAsset();

  void UnLoadUnUsedBundle();
  void UnLoadUnUsedBundleCount(int n);
  void UnLoadAllModel();
  void UnLoadAllBattleEff();
  void UnLoadAllBundle();
  void UnLoadOne();
  void ShowAllBundle();
  // Reads "remoteCdnOpen" through the script function GlobalData.GetValue.
  void isRemoteCdnOpen();

  // Unloads one direct-path bundle (bundles loaded on top of it first).
  void DoUnLoad(const std::shared_ptr<AssetBundleInfo>& bundle);

 private:
  void loadByTask(const std::string& abName, std::vector<std::string> names, assets::AssetType type,
                  LoadCallback callback, LuaFunc luaFunc);
  void loadDirect(const std::string& abName, std::vector<std::string> names, assets::AssetType type,
                  LoadCallback callback, LuaFunc luaFunc);
  // The same for a bundle path that is not to be resolved again.
  void loadDirectPath(const std::string& path, std::vector<std::string> names, assets::AssetType type,
                      LoadCallback callback, LuaFunc luaFunc);
  engine::Routine OnLoadAsset(std::string path, assets::AssetType type);
  engine::Routine OnLoadAssetBundle(std::string path, assets::AssetType type);
  engine::Routine FetchBundle(std::string url, std::shared_ptr<engine::AssetBundle>& bundle, std::string& error);
  engine::Routine LoadAssetsAsync(std::string abName, std::vector<std::string> names, assets::AssetType type,
                                  LoadCallback callback, LuaFunc luaFunc);
  void unloadAssetBundleInternal(const std::string& path);
  void takeOutOfWaitList(AssetBundleInfo& info);
  void unloadWhere(const char* fragment);
  bool loadedOrPending(const std::string& path) const;
};
