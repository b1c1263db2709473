// AssetBundle: builds, lookups, unloading, and the per-frame completion of
// asynchronous bundle operations.
#include "engine/Bundle.h"

#include <fmt/format.h>

#include <exception>

#include "engine/Log.h"

namespace engine {

namespace {

// Operations waiting for the next PollAll. Weak: a dropped request is cancelled.
std::vector<std::weak_ptr<BundleOperation>>& pending() {
  static std::vector<std::weak_ptr<BundleOperation>> list;
  return list;
}

// Every bundle built, for GetAllLoadedAssetBundles; expired ones are dropped as it walks.
std::vector<std::weak_ptr<AssetBundle>>& built() {
  static std::vector<std::weak_ptr<AssetBundle>> list;
  return list;
}

// One-way on purpose: a Texture request takes a Sprite, but a Sprite request refuses a plain
// Texture.
bool typeAccepts(BundleAssetType requested, BundleAssetType stored) {
  return requested == stored || (requested == BundleAssetType::Texture && stored == BundleAssetType::Sprite);
}

std::string_view lastSegment(std::string_view name) {
  // A name without "/" comes back whole, and one ending in "/" gives an empty segment. The result
  // is a view into the argument, so it must not outlive that string.
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// "ui/video_asset.varn3d" -> "video_asset".
std::string_view shortBundleName(std::string_view bundle) {
  bundle = lastSegment(bundle);
  constexpr std::string_view kExtension = ".varn3d";
  // The strict ">" keeps a name that consists of the extension alone from becoming empty.
  if (bundle.size() > kExtension.size() && bundle.ends_with(kExtension)) bundle.remove_suffix(kExtension.size());
  return bundle;
}

}  // namespace

std::span<const uint8_t> BundleAsset::bytes() const {
  // The view points into the shared storage, so it stays valid only while this asset, its bundle
  // or another asset of that bundle still holds the storage.
  if (destroyed_ || !storage_) return {};
  return std::span<const uint8_t>(storage_->data() + offset_, size_);
}

std::string_view BundleAsset::text() const {
  auto b = bytes();
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

void BundleAsset::destroy() {
  // Name, type and bundle name survive; only the content goes. Views taken earlier from bytes() or
  // text() dangle once the last holder of the storage lets go.
  destroyed_ = true;
  storage_.reset();
  manifest_.reset();
  size_ = 0;
}

void BundleCreateRequest::complete() {
  // A failed build leaves bundle_ null and the reason in error_. The request still becomes done,
  // so callers must look at the bundle and not just at isDone().
  bundle_ = AssetBundle::LoadFromMemoryImmediate(std::move(bytes_), &error_);
  bytes_ = {};
  done_ = true;
}

void AssetBundleRequest::complete() {
  // The request does not keep its bundle alive. If the bundle was released or unloaded before the
  // poll, the request finishes with a null asset.
  if (auto bundle = bundle_.lock()) asset_ = bundle->LoadAsset(name_, type_);
  done_ = true;
}

std::shared_ptr<BundleCreateRequest> AssetBundle::LoadFromMemory(std::vector<uint8_t>&& bytes) {
  auto request = std::make_shared<BundleCreateRequest>();
  request->bytes_ = std::move(bytes);
  // The list holds a weak pointer, so the caller has to keep the returned request until it is
  // done.
  pending().push_back(request);
  return request;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemoryImmediate(std::vector<uint8_t>&& bytes, std::string* error) {
  std::string problem;
  try {
    // The bytes move into shared, constant storage before parsing because entries refer to them by
    // offset, and assets later share this same buffer. The caller's vector is given up even when
    // the build fails.
    auto storage = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    auto layout = parseBundleLayout(*storage, &problem);
    if (layout) {
      std::shared_ptr<AssetBundle> bundle(new AssetBundle());
      bundle->name_ = std::move(layout->name);
      bundle->entries_ = std::move(layout->entries);
      // manifests_ and loaded_ run parallel to entries_: one index addresses all three.
      bundle->manifests_.resize(bundle->entries_.size());
      bundle->loaded_.resize(bundle->entries_.size());
      for (uint32_t i = 0; i < bundle->entries_.size(); ++i) {
        const std::string& entryName = bundle->entries_[i].name;
        // One name can map to several entries, since only the pair of name and type is unique.
        // Going upward through i keeps each list in table order, which find() relies on.
        bundle->byName_[entryName].push_back(i);
        std::string_view segment = lastSegment(entryName);
        // Only names containing "/" are indexed here: "Logic/Game.lua.bytes" has 20 characters and
        // its segment 14, so it is added, while "Game.lua.bytes" would equal its own segment.
        if (segment.size() != entryName.size()) bundle->bySegment_[std::string(segment)].push_back(i);
      }
      // The loop condition stops at the first bad manifest, because `problem` is then no longer
      // empty.
      for (size_t i = 0; i < bundle->entries_.size() && problem.empty(); ++i) {
        const BundleEntry& entry = bundle->entries_[i];
        if (entry.type != BundleAssetType::Manifest) continue;
        auto manifest = AssetBundleManifest::parse(
            std::span<const uint8_t>(storage->data() + entry.offset, entry.size), &problem);
        if (manifest) {
          bundle->manifests_[i] = std::make_shared<const AssetBundleManifest>(std::move(*manifest));
        } else {
          problem = fmt::format("bundle '{}': asset '{}': {}", bundle->name_, entry.name, problem);
        }
      }
      if (problem.empty()) {
        // Storage is attached and the bundle registered only after every manifest has parsed, so
        // GetAllLoadedAssetBundles never returns a half-built one.
        bundle->storage_ = std::move(storage);
        built().push_back(bundle);
        return bundle;
      }
    }
  } catch (const std::exception& e) {
    problem = fmt::format("bundle: {}", e.what());
  }
  Log::error("AssetBundle.LoadFromMemory failed: " + problem);
  if (error) *error = std::move(problem);
  return nullptr;
}

void AssetBundle::PollAll() {
  // Operations started while completing these wait for the next poll.
  auto batch = std::move(pending());
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before operations
  // add to it again.
  pending().clear();
  for (auto& weak : batch) {
    // Locking keeps the operation alive while it completes; one whose request was dropped is
    // skipped, which is the cancellation.
    if (auto op = weak.lock()) op->complete();
  }
}

size_t AssetBundle::pendingCount() {
  size_t n = 0;
  // Dropped requests stay in the list until the next poll, so they are filtered out of the count
  // here.
  for (auto& weak : pending()) n += weak.expired() ? 0 : 1;
  return n;
}

long AssetBundle::find(std::string_view name, const BundleAssetType* type) const {
  // Exact names first, then by last path segment; within each the requested
  // type itself beats a compatible one. Index lists are in table order.
  auto pick = [&](const std::map<std::string, std::vector<uint32_t>, std::less<>>& index, std::string_view key) {
    auto it = index.find(key);
    if (it == index.end()) return -1L;
    long compatible = -1;
    for (uint32_t i : it->second) {
      const BundleEntry& entry = entries_[i];
      if (!type || entry.type == *type) return long(i);
      // The first compatible entry is only remembered, because an entry of the exact type may
      // still follow. For a Texture request with both a sprite and a texture named "icon", the
      // texture wins whichever comes first.
      if (compatible < 0 && typeAccepts(*type, entry.type)) compatible = long(i);
    }
    return compatible;
  };
  // The name index outranks type: a sprite named exactly "icon" satisfies a Texture request before
  // a real texture at "ui/icon" is considered.
  for (const auto* index : {&byName_, &bySegment_}) {
    if (long found = pick(*index, name); found >= 0) return found;
  }
  // An asset path ("Assets/Music/music_ui/click.mp3") also finds the asset
  // named after its file without the extension ("click"), as packed.
  std::string_view file = lastSegment(name);
  size_t dot = file.rfind('.');
  // Without a dot there is no extension to strip, and a leading dot would leave an empty name.
  // Only the last extension goes, and the result is matched against whole names alone.
  if (dot == std::string_view::npos || dot == 0) return -1;
  return pick(byName_, file.substr(0, dot));
}

std::shared_ptr<BundleAsset> AssetBundle::LoadAsset(std::string_view name, BundleAssetType type) {
  if (unloaded_) return nullptr;
  long index = find(name, &type);
  if (index < 0) return nullptr;
  // The cache is keyed by entry, not by requested type, so asking for a sprite as Texture or as
  // Sprite gives the same object, whose type() is Sprite.
  auto& slot = loaded_[size_t(index)];
  if (!slot) {
    const BundleEntry& entry = entries_[size_t(index)];
    slot = std::make_shared<BundleAsset>();
    slot->name_ = entry.name;
    slot->type_ = entry.type;
    slot->bundleName_ = name_;
    // Sharing the storage keeps the whole bundle's bytes in memory for as long as one of its
    // assets lives.
    slot->storage_ = storage_;
    slot->offset_ = entry.offset;
    slot->size_ = entry.size;
    slot->manifest_ = manifests_[size_t(index)];
  }
  return slot;
}

std::shared_ptr<BundleAsset> AssetBundle::LoadAsset(std::string_view name) {
  if (unloaded_) return nullptr;
  long index = find(name, nullptr);
  // Repeating the lookup with the stored name and type lands on the same entry, as that pair is
  // unique, and goes through the same cache.
  return index < 0 ? nullptr : LoadAsset(entries_[size_t(index)].name, entries_[size_t(index)].type);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, BundleAssetType type) {
  auto request = std::make_shared<AssetBundleRequest>();
  request->bundle_ = weak_from_this();
  // The name is copied because the caller's view may be gone by the time the poll runs.
  request->name_ = std::string(name);
  request->type_ = type;
  pending().push_back(request);
  return request;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    // Comparing with the last name is enough to remove duplicates: the table is sorted by name, so
    // equal names are neighbours.
    if (names.empty() || names.back() != entry.name) names.push_back(entry.name);
  }
  return names;
}

bool AssetBundle::Contains(std::string_view name) const { return !unloaded_ && find(name, nullptr) >= 0; }

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::vector<std::shared_ptr<AssetBundle>> out;
  auto& list = built();
  // One walk both prunes the list and collects the live bundles. An unloaded bundle is dropped
  // even if someone still holds it.
  std::erase_if(list, [&](const std::weak_ptr<AssetBundle>& entry) {
    auto bundle = entry.lock();
    if (!bundle || bundle->unloaded_) return true;
    out.push_back(std::move(bundle));
    return false;
  });
  return out;
}

std::shared_ptr<BundleAsset> AssetBundle::FindLoaded(const std::string& name, const BundleAssetType* type) {
  const auto bundles = GetAllLoadedAssetBundles();
  auto load = [type](AssetBundle& bundle, std::string_view asset) {
    return type ? bundle.LoadAsset(asset, *type) : bundle.LoadAsset(asset);
  };
  // The full name is tried in every bundle before any prefix is interpreted, and the oldest bundle
  // with a match wins.
  for (const auto& bundle : bundles)
    if (auto asset = load(*bundle, name)) return asset;
  // The split is at the first "/": "mainui_asset/icons/a.png" gives the bundle "mainui_asset" and
  // the asset "icons/a.png". Both halves must be non-empty.
  if (const size_t slash = name.find('/'); slash != std::string::npos && slash > 0 && slash + 1 < name.size()) {
    const std::string_view prefix(name.data(), slash);
    const std::string_view rest = std::string_view(name).substr(slash + 1);
    for (const auto& bundle : bundles)
      if (shortBundleName(bundle->name()) == prefix)
        if (auto asset = load(*bundle, rest)) return asset;
  }
  return nullptr;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects) {
    // This must run before loaded_ is cleared, since that list is the bundle's only route to its
    // assets. For the same reason, Unload(true) after Unload(false) no longer reaches assets
    // loaded earlier.
    for (auto& asset : loaded_) {
      if (asset) asset->destroy();
    }
  }
  loaded_.clear();
  manifests_.clear();
  byName_.clear();
  bySegment_.clear();
  entries_.clear();
  // This releases only the bundle's own share; surviving assets keep the buffer alive through
  // theirs.
  storage_.reset();
  unloaded_ = true;
}

}  // namespace engine
