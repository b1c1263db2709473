// ResourceManager: start-up, name resolution, the task-path loads, sprites
// for images and synchronous template lookups.
#include "assets/ResourceManager.h"

#include <fmt/format.h>

#include "assets/LoadManager.h"
#include "engine/UIComponents.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"

namespace {

// A function-local static is built on first use, so it is ready however early a manager is
// constructed. The destructor does not reset it; callers test what get() returns.
engine::Handle<ResourceManager>& currentManager() {
  static engine::Handle<ResourceManager> handle;
  return handle;
}

// Erases every occurrence, not just a suffix. An empty part would match at the same position
// forever, hence the early return. The search goes on from the cut and does not look back, so
// removing "ab" from "aabb" leaves "ab".
void removeAll(std::string& s, const std::string& part) {
  if (part.empty()) return;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at)) s.erase(at, part.size());
}

}  // namespace

// ---- AssetBundleInfo, ResGCBehaviour, the loaded table ----

const std::vector<std::string> AssetBundleInfo::ForeverAssets = {AppConst::CommonPrefabs, AppConst::SharedAssets,
                                                                 AppConst::AlertPrefabs};

AssetBundleInfo::AssetBundleInfo(std::shared_ptr<assets::ObjectBundle> bundle) : m_AssetBundle(std::move(bundle)) {
  // Tests the member because the parameter has already been moved from. The match is on the
  // bundle's full name, and a null bundle is left unpinned.
  if (m_AssetBundle)
    for (const auto& name : ForeverAssets)
      if (m_AssetBundle->name() == name) m_forever = true;
}

void ResGCBehaviour::OnDestroy() {
  // The resource manager lives on the game manager's object and dies with it.
  if (abName.empty()) return;
  if (auto* manager = ResourceManager::current()) manager->UnloadAssetBundle(abName, false);
}

// The pointer is borrowed and ends with the entry when it is erased or replaced. Code that must
// outlive such a change takes findShared instead.
AssetBundleInfo* LoadedBundleTable::find(const std::string& path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : entries_[it->second].second.get();
}

std::shared_ptr<AssetBundleInfo> LoadedBundleTable::findShared(const std::string& path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : entries_[it->second].second;
}

// Adding a known path swaps the info but keeps its place in the load order; a new path goes to the
// end.
void LoadedBundleTable::add(const std::string& path, std::shared_ptr<AssetBundleInfo> info) {
  if (auto it = index_.find(path); it != index_.end()) {
    entries_[it->second].second = std::move(info);
    return;
  }
  // The size is read before the append, so it is the new entry's position: with three entries
  // stored, the next one gets index 3.
  index_[path] = entries_.size();
  entries_.emplace_back(path, std::move(info));
}

void LoadedBundleTable::erase(const std::string& path) {
  auto it = index_.find(path);
  if (it == index_.end()) return;
  // The position is copied out because the iterator is gone once the index entry is erased, while
  // the loop below still needs it.
  const size_t at = it->second;
  entries_.erase(entries_.begin() + long(at));
  index_.erase(it);
  // Entries behind the removed one have moved down by one, so their stored positions must follow.
  // With a, b, c at 0, 1, 2, erasing a leaves b at 0 and c at 1.
  for (auto& [key, i] : index_)
    if (i > at) --i;
}

void LoadedBundleTable::clear() {
  entries_.clear();
  index_.clear();
}

// ---- the manager ----

ResourceManager::ResourceManager() {
  // The newest manager takes over the handle, so the static helpers below speak to it from now on.
  currentManager() = engine::Handle<ResourceManager>(this);
  Port<IResourceLoader>::install(this);
}

ResourceManager::~ResourceManager() { Port<IResourceLoader>::uninstall(this); }

ResourceManager* ResourceManager::current() { return currentManager().get(); }

// Without a manager only the extension is stripped, the same answer GetRealAssetPath gives before
// a manifest has been read.
std::string ResourceManager::RealAssetPath(const std::string& abName) {
  if (auto* manager = current()) return manager->GetRealAssetPath(abName);
  std::string name = abName;
  if (name.ends_with(AppConst::ExtName)) removeAll(name, AppConst::ExtName);
  return name;
}

// nullopt means that dependencies are not known yet, which differs from an empty list, a bundle
// without any.
std::optional<std::vector<std::string>> ResourceManager::Dependencies(const std::string& path) {
  if (auto* manager = current()) return manager->GetDependencies(path);
  return std::nullopt;
}

// Compares whole paths, so a short name does not match an entry stored as a path.
bool ResourceManager::IsForeverPath(const std::string& path) {
  auto* manager = current();
  if (!manager) return false;
  const auto& list = manager->forerverList;
  return std::find(list.begin(), list.end(), path) != list.end();
}

// Loads the manifest directly, rebuilds the name table from it, turns on the task path, pins the
// fixed set and then calls initOK. Later steps depend on earlier ones, so the order matters.
void ResourceManager::Initialize(const std::string& manifestName, std::function<void()> initOK) {
  m_BaseDownloadingURL = Folders::GetRelativePath();
  m_FileURL = m_BaseDownloadingURL;
  if (m_FileURL.starts_with("file://")) m_FileURL.erase(0, 7);
  // The pipeline may run again (a script asks for it after the start). The
  // manifest bundle is not listed in its own manifest, so its name is taken
  // as it is, not resolved through the names of the previous manifest; and
  // the copy loaded by the previous pass is dropped so that the file the
  // update may just have replaced is read. Until the new manifest arrives
  // the previous one keeps serving the requests that come meanwhile.
  if (auto previous = m_LoadedAssetBundles.findShared(manifestName)) DoUnLoad(previous);
  // The load finishes later, when the manager may be gone, so the callback holds a handle and does
  // nothing once it is empty.
  engine::Handle<ResourceManager> self(this);
  loadDirectPath(manifestName, {engine::kManifestAssetName}, assets::AssetType::Manifest,
                 [self, initOK = std::move(initOK)](const ObjectArray* objects) {
                   ResourceManager* manager = self.get();
                   if (!manager) return;
                   if (objects && !objects->empty()) {
                     // The cast gives null for an empty slot as well as for an asset of another
                     // type, and both then leave the manager without a manifest.
                     auto* asset = dynamic_cast<assets::ManifestAsset*>((*objects)[0]);
                     manager->m_AssetBundleManifest = asset ? asset->manifest : nullptr;
                     if (manager->m_AssetBundleManifest) {
                       manager->m_AllManifest = manager->m_AssetBundleManifest->GetAllAssetBundles();
                       // Names of bundles the new manifest no longer lists must not resolve.
                       manager->realPaths.reset();
                       manager->InitManifest();
                     }
                   }
                   // Set before pinning and before initOK, so loads started from either already go
                   // through LoadManager.
                   manager->newLoad = true;
                   manager->SetForeverAsset();
                   if (initOK) initOK();
                 },
                 nullptr);
}

// Maps the file name without extension to the full bundle path: "ui/main" plus the extension is
// found under "main". If two paths end in the same file name, the later one in the manifest wins.
// Existing keys are kept, which is why Initialize resets the table first.
void ResourceManager::InitManifest() {
  if (!realPaths) realPaths.emplace();
  HostLog::Log("manifest len:" + std::to_string(m_AllManifest.size()));
  std::string models;
  for (const auto& path : m_AllManifest) {
    std::string key = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    removeAll(key, AppConst::ExtName);
    (*realPaths)[key] = path;
    if (path.find("3dmodel") != std::string::npos) {
      if (!models.empty()) models += "\n";
      models += key + " " + path;
    }
  }
  if (!models.empty()) HostLog::Log(models);
}

// Until the name table exists, the stripped name is returned without an error. Afterwards a miss
// is logged and the extension put back. Keys hold no slash, so a full path such as "ui/main" plus
// extension misses, is logged and comes back unchanged; pass short names here.
std::string ResourceManager::GetRealAssetPath(std::string abName) const {
  if (abName.ends_with(AppConst::ExtName)) removeAll(abName, AppConst::ExtName);
  if (!realPaths) return abName;
  if (auto it = realPaths->find(abName); it != realPaths->end()) return it->second;
  HostLog::LogError("GetRealAssetPath Failed:" + abName);
  return abName + AppConst::ExtName;
}

// The name goes to the manifest as given, without resolution, so callers pass a bundle path.
std::optional<std::vector<std::string>> ResourceManager::GetDependencies(const std::string& abName) const {
  if (!m_AssetBundleManifest) return std::nullopt;
  return m_AssetBundleManifest->GetAllDependencies(abName);
}

// ---- loading ----

void ResourceManager::LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) {
  std::vector<std::string> names;
  // An empty asset name makes an empty request: the bundle is loaded, and on the task path the
  // callback gets an array of size zero.
  if (!assetName.empty()) names.push_back(assetName);
  LoadAsset(abName, names, assets::AssetType::Template, std::move(callback), nullptr);
}

void ResourceManager::LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                                 LoadCallback callback) {
  LoadAsset(abName, assetNames, assets::AssetType::Template, std::move(callback), nullptr);
}

void ResourceManager::LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                                 LuaFunc luaFunc) {
  LoadAsset(abName, assetNames, assets::AssetType::Template, nullptr, std::move(luaFunc));
}

void ResourceManager::LoadAsset(const std::string& abName, const std::vector<std::string>& assetNames,
                                assets::AssetType type, LoadCallback callback, LuaFunc luaFunc) {
  // The flag is read at each call. When Initialize runs again it is still true, so requests made
  // meanwhile keep using the task path while the manifest itself goes through loadDirectPath.
  if (newLoad) loadByTask(abName, assetNames, type, std::move(callback), std::move(luaFunc));
  else loadDirect(abName, assetNames, type, std::move(callback), std::move(luaFunc));
}

void ResourceManager::loadByTask(const std::string& abName, std::vector<std::string> names, assets::AssetType type,
                                 LoadCallback callback, LuaFunc luaFunc) {
  // Both closures below need the same two callbacks, and moving them into one would leave the
  // other empty; the shared pair serves both.
  auto shared = std::make_shared<std::pair<LoadCallback, LuaFunc>>(std::move(callback), std::move(luaFunc));
  LoadManager::CreateTask(
      abName,
      [abName, names = std::move(names), type, shared] {
        LoadUnit* unit = LoadManager::GetUnit(abName, false);
        assets::ObjectBundle* bundle = unit ? unit->GetAssetBundle() : nullptr;
        // Slots start out null and keep the request order, so a missing asset or unit leaves a
        // logged gap and the callback still runs. Of two names with the second missing, the result
        // is {asset, null}.
        ObjectArray objects(names.size(), nullptr);
        for (size_t i = 0; i < names.size(); ++i) {
          if (bundle) objects[i] = bundle->LoadAsset(names[i], type);
          if (!objects[i])
            HostLog::LogError(fmt::format("Load Asset '{0}' from AssetBundle '{1}' failed!", names[i], abName));
        }
        // The host callback runs before the script function, and both get the same array.
        if (shared->first) shared->first(&objects);
        CallAndRelease(shared->second, objects);
      },
      [shared](const std::string&) {
        // A failed task gives the host callback a null pointer rather than an empty array, so
        // callbacks must test the pointer before its size.
        if (shared->first) shared->first(nullptr);
        CallAndRelease(shared->second);
      });
}

void ResourceManager::LoadAssetAsync(const std::string& abName, const std::vector<std::string>& assetNames,
                                     assets::AssetType type, LoadCallback callback, LuaFunc luaFunc) {
  if (!newLoad) {
    loadDirect(abName, assetNames, type, std::move(callback), std::move(luaFunc));
    return;
  }
  engine::Handle<ResourceManager> self(this);
  auto shared = std::make_shared<std::pair<LoadCallback, LuaFunc>>(std::move(callback), std::move(luaFunc));
  LoadManager::CreateTask(
      abName,
      [self, abName, names = assetNames, type, shared] {
        // The assets are loaded in a routine of the manager, so the handle is checked before the
        // routine is started.
        if (auto* manager = self.get())
          manager->StartCoroutine(manager->LoadAssetsAsync(abName, names, type, shared->first, shared->second));
      },
      nullptr);
}

// Parameters are taken by value because the routine is suspended between assets and the caller's
// arguments may be gone when it resumes.
engine::Routine ResourceManager::LoadAssetsAsync(std::string abName, std::vector<std::string> names,
                                                 assets::AssetType type, LoadCallback callback, LuaFunc luaFunc) {
  LoadUnit* unit = LoadManager::GetUnit(abName, false);
  // Holding the shared_ptr keeps the bundle alive across the waits, even if its unit lets go of it
  // meanwhile.
  std::shared_ptr<assets::ObjectBundle> bundle = unit ? unit->m_AssetBundle : nullptr;
  if (!bundle) co_return;
  ObjectArray objects(names.size(), nullptr);
  for (size_t i = 0; i < names.size(); ++i) {
    auto request = bundle->LoadAssetAsync(names[i], type);
    if (request) {
      // Assets load one after another, and a slot is filled only after its own wait ends. A null
      // request skips the wait and leaves the slot null.
      co_await request;
      objects[i] = request->asset();
    }
    if (!objects[i])
      HostLog::LogError(fmt::format("Load Asset '{0}' from AssetBundle '{1}' failed!", names[i], bundle->name()));
  }
  if (callback) callback(&objects);
  CallAndRelease(luaFunc, objects);
}

// Answers at once and never starts a load, so the result is null unless the bundle is already
// there. On the direct path each call that finds the bundle also adds one reference.
engine::GameObject* ResourceManager::GetPrefab(const std::string& abName, const std::string& assetName) {
  if (newLoad) {
    LoadUnit* unit = LoadManager::GetUnit(abName, false);
    return unit ? unit->LoadGameObject(assetName) : nullptr;
  }
  const std::string path = GetRealAssetPath(abName);
  AssetBundleInfo* info = GetLoadedAssetBundle(path);
  if (!info || !info->m_AssetBundle) return nullptr;
  AddReferencedCount(path);
  return info->m_AssetBundle->LoadAsset<engine::GameObject>(assetName);
}

namespace {

void applySprite(engine::Image* image, assets::SpriteAsset* sprite, const LuaFunc& luaFunc) {
  if (!image || !sprite) return;
  if (!image->enabled()) image->setEnabled(true);
  if (sprite->sprite) image->setPicture(sprite->sprite);  // the picture gives the image its native size
  else image->sprite = sprite->name();
  // The function is used for one call only: it is released straight after, so it must not be kept
  // for a second image.
  if (luaFunc) {
    luaFunc->Call(image);
    luaFunc->Release();
  }
}

}  // namespace

void ResourceManager::SetSourceForImage(engine::Image* image, const std::string& abName, const std::string& assetName,
                                        LuaFunc luaFunc) {
  if (!image) {
    HostLog::LogError(fmt::format("Image Component is Null! abName = {0}, assetName = {1}", abName, assetName));
    return;
  }
  // A load may outlast the image. The callbacks go through this handle, and applySprite ignores a
  // null image.
  engine::Handle<engine::Image> target(image);
  if (newLoad) {
    LoadAsset(abName, {assetName}, assets::AssetType::Sprite,
              [target, luaFunc](const ObjectArray* objects) {
                if (!objects || objects->empty()) return;
                applySprite(target.get(), dynamic_cast<assets::SpriteAsset*>((*objects)[0]), luaFunc);
              },
              nullptr);
    return;
  }
  const std::string path = GetRealAssetPath(abName);
  // The bundle is already loaded, so the picture is set within this call and no callback is waited
  // for.
  if (AssetBundleInfo* info = GetLoadedAssetBundle(path); info && info->m_AssetBundle) {
    auto* sprite = info->m_AssetBundle->LoadAsset<assets::SpriteAsset>(assetName);
    if (!sprite) {
      HostLog::LogError(fmt::format("加载图片失败：abname={0},asset={1}", path, assetName));
      return;
    }
    applySprite(image, sprite, luaFunc);
    return;
  }
  engine::Handle<ResourceManager> self(this);
  // The load serves only to bring the bundle in. The template it asks for is not used; once the
  // bundle is there, the sprite of that name is taken from it.
  LoadPrefab(abName, assetName, [self, target, path, assetName, luaFunc](const ObjectArray* objects) {
    if (!objects || objects->empty() || !self) return;
    // Looked up again by the path resolved before the load, because the table has changed since
    // and the earlier lookup found no usable bundle.
    AssetBundleInfo* info = self->GetLoadedAssetBundle(path);
    if (!info || !info->m_AssetBundle) return;
    applySprite(target.get(), info->m_AssetBundle->LoadAsset<assets::SpriteAsset>(assetName), luaFunc);
  });
}

// Units exist for the task path only. While newLoad is off the result is null, and
// GetLoadedAssetBundle is the matching call.
LoadUnit* ResourceManager::GetLoadUnit(const std::string& name) {
  if (!newLoad) {
    HostLog::LogError("非newLoad,请调用GetLoadedAssetBundle接口");
    return nullptr;
  }
  return LoadManager::GetUnit(name, true);
}
