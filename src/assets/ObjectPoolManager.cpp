// Object pools.
#include "assets/ObjectPoolManager.h"

#include <fmt/format.h>

#include "assets/AssetUtil.h"
#include "assets/ResourceManager.h"
#include "engine/Lifetime.h"
#include "core/HostLog.h"
#include "core/Ports.h"

namespace {

// The effect component belongs to the battle code, above this layer.
bool hasParticleAutoDestruction(engine::GameObject& go) { return Port<IEffectObjects>::get().HasAutoDestruction(go); }

// Parents without keeping the world position, then sets scale and position locally, so the root
// takes both from its owner.
engine::Transform* makeRoot(engine::GameObject& owner, const char* name) {
  auto* root = engine::GameObject::Create(name);
  root->transform().SetParent(&owner.transform(), false);
  root->transform().setLocalScale({1, 1, 1});
  root->transform().setLocalPosition({0, 0, 0});
  return &root->transform();
}

}  // namespace

// ---- GameObjectPool ----

namespace {
// How many takes ahead a parked copy's memory is fetched.
constexpr size_t kWarmAhead = 2;
}  // namespace

// The pool makes its own copy of the prefab and builds all later copies from that one. Initial
// copies go through AddObjectToPool, so maxSize limits them too: with initCount 5 and maxSize 3,
// five are made, three stored and two destroyed. A null prefab leaves a pool that has nothing to
// hand out.
GameObjectPool::GameObjectPool(std::string poolName, engine::GameObject* poolObjectPrefab, int initCount, int maxSize,
                               engine::Transform* pool)
    : maxSize(maxSize), poolSize(initCount), poolName(std::move(poolName)), poolRoot(pool) {
  if (!poolObjectPrefab) return;
  this->poolObjectPrefab = engine::Handle<engine::GameObject>(engine::Instantiate(*poolObjectPrefab));
  for (int i = 0; i < initCount; ++i) AddObjectToPool(NewObjectInstance());
  // The template copy is parked inactive beside the stored ones but is not in availableObjStack,
  // so it is never handed out itself.
  if (engine::GameObject* copy = this->poolObjectPrefab.get()) {
    copy->SetActive(false);
    copy->transform().SetParent(poolRoot.get(), false);
  }
}

// Null once the template copy is gone, for instance after Destroy.
engine::GameObject* GameObjectPool::NewObjectInstance() {
  engine::GameObject* templ = poolObjectPrefab.get();
  if (!templ) return nullptr;
  engine::GameObject* go = engine::Instantiate(*templ);
  AssetUtil::RefreshShader(go);
  return go;
}

// True when the copy already waits in this pool: returning it again must not
// store it twice (two takes would hand out the same copy). Only an inactive
// copy under the pool root can be stored, so only such a one is looked for.
bool GameObjectPool::parked(const engine::GameObject& po) const {
  if (po.activeSelf() || po.transform().parent() != poolRoot.get()) return false;
  for (const auto& stored : availableObjStack)
    if (stored.get() == &po) return true;
  return false;
}

void GameObjectPool::AddObjectToPool(engine::GameObject* po) {
  if (!po || parked(*po)) return;
  // A negative maxSize counts as 0; cast straight to size_t it would become a huge limit. With 0
  // every returned copy is destroyed.
  if (availableObjStack.size() < size_t(std::max(maxSize, 0))) {
    po->SetActive(false);
    availableObjStack.emplace_back(po);
    po->transform().SetParent(poolRoot.get(), false);
    // parkedLines_[i] belongs to availableObjStack[i]. The stack is public and may have been
    // changed from outside, so the lengths are matched before the new entry is added: with 4
    // copies now stored, exactly 3 entries must precede it.
    if (parkedLines_.size() + 1 != availableObjStack.size()) parkedLines_.resize(availableObjStack.size() - 1);
    po->collectWarmLines(parkedLines_.emplace_back());
  } else {
    engine::Destroy(po);
  }
}

// Pops both parallel lists together, so their indexes keep matching. The caller must make sure the
// stack is not empty.
engine::GameObject* GameObjectPool::popParked() {
  engine::GameObject* go = availableObjStack.back().get();  // null: destroyed meanwhile
  availableObjStack.pop_back();
  if (!parkedLines_.empty()) parkedLines_.pop_back();
  return go;
}

// Skips stored entries whose object was destroyed meanwhile and makes a new copy when none is
// left, so maxSize limits what is stored, not how many are out at once. Null is returned only when
// the template is gone too. For the prefetch, with 5 copies left after this take, the next one
// gets index 4 and the one after it index 3, so 5 - 2 = 3 is fetched now.
engine::GameObject* GameObjectPool::NextAvailableObject() {
  engine::GameObject* go = nullptr;
  while (!go && !availableObjStack.empty()) go = popParked();
  if (!go) go = NewObjectInstance();
  // Parked copies go cold in the cache: start fetching the one taken after
  // next while this one wakes, so its memory has a whole take to arrive.
  if (parkedLines_.size() == availableObjStack.size() && parkedLines_.size() >= kWarmAhead)
    parkedLines_[parkedLines_.size() - kWarmAhead].prefetch();
  // Last: a handler woken here may destroy this pool (see GetWithType).
  if (go) go->SetActive(true);
  return go;
}

// An object offered under the wrong pool name is only logged; it is neither stored nor destroyed
// and stays with the caller.
void GameObjectPool::ReturnObjectToPool(const std::string& pool, engine::GameObject* po) {
  if (pool == poolName) {
    AddObjectToPool(po);
  } else {
    HostLog::LogError(fmt::format("Trying to add object to incorrect pool {0} ", poolName));
  }
}

// Ends the stored copies and the template; copies handed out earlier are not tracked and live on.
// The hold on the bundle is given back last, after the objects made from it. Pools from CreatePool
// have no abName unless someone sets it, so they skip that step.
void GameObjectPool::Destroy() {
  while (!availableObjStack.empty()) engine::Destroy(popParked());
  engine::Destroy(poolObjectPrefab.get());
  poolObjectPrefab.reset();
  if (!abName.empty())
    if (auto* resources = ResourceManager::current()) resources->UnloadAssetBundle(abName, false);
}

// ---- ObjectPoolManager ----

ObjectPoolManager::ObjectPoolManager() = default;
ObjectPoolManager::~ObjectPoolManager() = default;

// Flat and typed pools share this one root.
engine::Transform* ObjectPoolManager::PoolRootObject() {
  if (!m_PoolRootObject) m_PoolRootObject = engine::Handle<engine::Transform>(makeRoot(gameObject(), "ObjectPool"));
  return m_PoolRootObject.get();
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::CreatePool(const std::string& poolName, int initSize, int maxSize,
                                                              engine::GameObject* prefab) {
  if (!prefab) {
    HostLog::LogError("CreatePool: no template for pool " + poolName);
    return nullptr;
  }
  auto pool = std::make_shared<GameObjectPool>(poolName, prefab, initSize, maxSize, PoolRootObject());
  m_ObjectPools[poolName] = pool;
  return pool;
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::GetPool(const std::string& poolName) const {
  auto it = m_ObjectPools.find(poolName);
  return it == m_ObjectPools.end() ? nullptr : it->second;
}

void ObjectPoolManager::DestroyPool(const std::string& poolName) {
  auto it = m_ObjectPools.find(poolName);
  if (it == m_ObjectPools.end()) return;
  // The local reference keeps the pool alive after its entry is erased, and anything looking the
  // name up during Destroy no longer finds it.
  auto pool = it->second;
  m_ObjectPools.erase(it);
  pool->Destroy();
}

engine::GameObject* ObjectPoolManager::Get(const std::string& poolName) {
  auto pool = GetPool(poolName);
  if (!pool) {
    HostLog::LogError("Invalid pool name specified: " + poolName);
    return nullptr;
  }
  // The local shared pointer keeps the pool alive through the take, even if a handler woken by the
  // activation removes it from the map.
  engine::GameObject* go = pool->NextAvailableObject();
  if (!go) HostLog::LogWarning("No object available in pool. Consider setting fixedSize to false.: " + poolName);
  return go;
}

// With an unknown pool the object is left as it is, whereas ReleaseWithType destroys it when only
// the named pool is missing.
void ObjectPoolManager::Release(const std::string& poolName, engine::GameObject* go) {
  auto pool = GetPool(poolName);
  if (!pool) {
    HostLog::LogWarning("No pool available with name: " + poolName);
    return;
  }
  pool->ReturnObjectToPool(poolName, go);
}

void ObjectPoolManager::CreatePoolWithType(const std::string& poolType, const std::string& poolName,
                                           const std::string& abName, int initSize, int maxSize,
                                           engine::GameObject* prefab) {
  // Creates the type's entry even if no pool follows, which matters to ReleaseWithType: it logs an
  // unknown type but destroys an object whose type is known and whose pool is not.
  auto& pools = typeObjectPools[poolType];
  // An existing pool is kept with its copies; the new sizes, prefab and bundle name are ignored.
  if (pools.count(poolName)) return;
  if (!prefab) {
    HostLog::LogError("CreatePoolWithType: no template for pool " + poolType + "/" + poolName);
    return;
  }
  auto pool = std::make_shared<GameObjectPool>(poolName, prefab, initSize, maxSize, PoolRootObject());
  // From here on, destroying the pool also gives back one hold on this bundle.
  pool->abName = abName;
  pools[poolName] = std::move(pool);
}

// The bare pointer is valid only while the map keeps the pool, so it must not be stored or used
// after code that may destroy the pool.
GameObjectPool* ObjectPoolManager::findPoolWithType(const std::string& poolType, const std::string& poolName) const {
  auto type = typeObjectPools.find(poolType);
  if (type == typeObjectPools.end()) return nullptr;
  auto it = type->second.find(poolName);
  return it == type->second.end() ? nullptr : it->second.get();
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::GetPoolWithType(const std::string& poolType,
                                                                   const std::string& poolName) const {
  auto type = typeObjectPools.find(poolType);
  if (type == typeObjectPools.end()) return nullptr;
  auto it = type->second.find(poolName);
  return it == type->second.end() ? nullptr : it->second;
}

// No shared copy of the pool per take: the activation's handlers may
// destroy the pool, but NextAvailableObject reads nothing of it afterwards.
engine::GameObject* ObjectPoolManager::GetWithType(const std::string& poolType, const std::string& poolName) {
  GameObjectPool* pool = findPoolWithType(poolType, poolName);
  return pool ? pool->NextAvailableObject() : nullptr;
}

void ObjectPoolManager::DestroyTypePool(const std::string& poolType) {
  HostLog::Log("destroy type pool:" + poolType);
  auto type = typeObjectPools.find(poolType);
  if (type == typeObjectPools.end()) return;
  // The pools leave the map before any is destroyed, so lookups made meanwhile find none. The
  // type's key stays behind with an empty map, so effects still in use are destroyed when they
  // come back through ReleaseWithType rather than reported as an unknown type.
  auto pools = std::move(type->second);
  type->second.clear();
  for (auto& [name, pool] : pools) pool->Destroy();
}

void ObjectPoolManager::ReleaseWithType(const std::string& poolType, const std::string& poolName,
                                        engine::GameObject* go) {
  // A refused object is only logged and remains where it is. The component check comes before the
  // lookup, so it applies whether or not the pool exists.
  if (!go || !hasParticleAutoDestruction(*go)) {
    HostLog::LogError("POOLNAME:" + poolName);
    return;
  }
  auto type = typeObjectPools.find(poolType);
  if (type == typeObjectPools.end()) {
    HostLog::LogError(fmt::format("pool Type not found.type={0},poolName={1}", poolType, poolName));
    return;
  }
  auto it = type->second.find(poolName);
  if (it != type->second.end()) it->second->ReturnObjectToPool(poolName, go);
  else engine::Destroy(go);
}
