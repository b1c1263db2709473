// Bundle loading once the bundle manifest is known: load units (one per
// bundle file, shared and counted), load tasks (one per requested bundle:
// its dependencies' units and its own, with success and error callbacks,
// shared and counted too) and LoadManager, the static registry that drives
// them every frame, parks released tasks until UnloadUnusedTask and saves
// the local resource manifest after bundles were fetched from the CDN.
// A failed load is not kept: its callers hear of the failure, and the next
// request for the bundle loads it again.
//
// Stored bundle files (data folder and CDN) are scrambled: every byte is
// the bundle byte XOR the low 8 bits of LoadUnit::key (its own inverse).
// A unit descrambles the fetched bytes in place just before the build; the
// bytes it writes to the data folder are the bytes as fetched.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/BundleObjects.h"
#include "assets/LuaFunction.h"

namespace engine {
class WebRequest;
class BundleCreateRequest;
}  // namespace engine

// One bundle file: fetch, descramble, build, lend assets.
class LoadUnit {
 public:
  // The scrambling key from the status reply; only its low 8 bits are used.
  static int32_t key;

  // Starts loading at once (see LoadManager::CreateUnit).
  explicit LoadUnit(std::string name);
  ~LoadUnit();
  LoadUnit(const LoadUnit&) = delete;
  LoadUnit& operator=(const LoadUnit&) = delete;

  std::string unitName;   // bundle path, ending with AppConst::ExtName
  std::string localPath;  // data folder + unitName
  bool isloadFromLocal = false;
  // A fetch of a bundle the server manifest lists: the body must be this (or the load fails unsaved).
  std::string expectedMd5;
  int64_t expectedSize = -1;
  // "" when `bytes` is the body the manifest lists, else why not.
  std::string mismatchWithManifest(const std::vector<uint8_t>& bytes) const;
  std::unique_ptr<engine::WebRequest> request;
  std::shared_ptr<engine::BundleCreateRequest> abCreateRequest;
  std::shared_ptr<assets::ObjectBundle> m_AssetBundle;
  bool isDone = false;
  std::string error;
  int useCount = 0;
  bool isForever = false;
  std::string url;  // where the bytes come from

  // The poll step: finishes the fetch, starts and finishes the build.
  void Update();
  assets::ObjectBundle* GetAssetBundle() const { return m_AssetBundle.get(); }
  engine::GameObject* LoadGameObject(const std::string& name);
  template <class T>
  T* LoadAsset(const std::string& name) {
    return dynamic_cast<T*>(loadAsset(name, assets::AssetTypeOf<T>::value, "music/"));
  }
  engine::Object* LoadAssetByType(const std::string& name, assets::AssetType type);
  // Unloads the bundle with every object taken from it; forgets the unit.
  void Dispose();
  void AddRef() { ++useCount; }
  // One user fewer; at zero or below, unless pinned, Dispose.
  void Recovery();

  // XOR with the key byte when forced, or when bundles are scrambled
  // (AppConst::IsEncryptAb) outside the editor. In place.
  static void DoSthCrazy(std::span<uint8_t> bytes, bool forceDo);
  // XOR with the key byte unless the data is already plain (first byte 'U').
  static void NewDoSthCrazy(std::span<uint8_t> bytes);

 private:
  // Logs a missing asset unless the bundle name contains `quietFor`.
  engine::Object* loadAsset(const std::string& name, assets::AssetType type, const char* quietFor);
  void startFromPackage();
  // Takes a failed unit out of unitDict.
  void forgetFailed();
};

// One requested bundle and its dependencies.
class LoadTask {
 public:
  using Callback = std::function<void()>;
  using ErrorCallback = std::function<void(const std::string& error)>;

  std::vector<std::shared_ptr<LoadUnit>> units;  // dependencies in manifest order, then the bundle
  std::string taskName;                          // bundle path
  bool isDone = false;
  std::string error;  // the first unit error, in unit order
  std::vector<Callback> callbacks;
  std::vector<ErrorCallback> errorCallbacks;
  int useCount = 0;
  double DisposeTime = 0;

  void AddRef();
  // A finished task answers at once; otherwise the callbacks wait.
  void AddCallback(Callback callback, ErrorCallback errorCallback);
  // The poll step.
  void Update();
  void Complete();
  void Dispose();
};

class LoadManager {
 public:
  static std::map<std::string, std::shared_ptr<LoadTask>> loadTaskDict;
  static std::vector<std::shared_ptr<LoadTask>> loadTaskList;
  static std::vector<std::shared_ptr<LoadTask>> WaitForUnLoads;
  static double _lastResInfoTime;
  static bool appendingToLocalResInfoList;
  static std::string m_BaseDownloadingURL;
  static std::map<std::string, std::shared_ptr<LoadUnit>> unitDict;
  static bool isInited;

  // Once: tables, URL, and the frame step on the tick list.
  static void Init();
  static std::shared_ptr<LoadTask> CreateTask(const std::string& name, LoadTask::Callback callback,
                                              LoadTask::ErrorCallback errorCallback);
  // Loads one asset of `type` and calls `luaFunc` with it (nil when missing); nothing on error.
  static void LoadAssetForLua(const std::string& abName, const std::string& assetName, assets::AssetType type,
                              LuaFunc luaFunc);
  static std::shared_ptr<LoadUnit> CreateUnit(std::string name);
  static LoadUnit* GetUnit(const std::string& name, bool isAlreadyRealAssetPath);
  // One user fewer; at zero the task waits for UnloadUnusedTask
  // (DisposeTime = now + delayTime, or + 10 for -1).
  static void RemoveTask(const std::string& name, float delayTime);
  static void UnloadUnusedTask();
  static void RemoveUnit(const std::string& name);
  static void ShowAllUnit();

  static void AddWaitForUnloadTask(const std::shared_ptr<LoadTask>& task, float delayTime);
  static void DisposeTaskInternal(const std::shared_ptr<LoadTask>& task);

  // The frame step (registered on the tick list by Init).
  static void OnUpdate();

  // Disposes every task and unit and forgets the tick; for tests and shutdown.
  static void reset();
};
