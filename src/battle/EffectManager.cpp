// The effect manager.
#include "battle/EffectManager.h"

#include <algorithm>

#include "assets/AssetUtil.h"
#include "assets/ObjectPoolManager.h"
#include "assets/ResourceManager.h"
#include "assets/SceneUtil.h"
#include "battle/BattleManager.h"
#include "battle/EffectComponents.h"
#include "battle/PrefabLoads.h"
#include "core/Facade.h"
#include "core/Ports.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/ParticleSystem.h"
#include "engine/TagsAndLayers.h"
#include "engine/UVTextureAnimator.h"
#include "lua/Util.h"

namespace {

using engine::GameObject;
using engine::ParticleSystem;

using battle::lower;
using battle::templateOf;

// May be null, so callers check it before use.
ObjectPoolManager* pools() { return AppFacade::Instance().GetManager<ObjectPoolManager>(ManagerName::ObjectPool); }

// Calls func(instances, table), or func(instances) when there is no table.
void handOver(const lua::LuaRef& func, const lua::LuaRef& table, lua::Value::Array instances) {
  if (!func) return;
  if (table) func.call({lua::Value(std::move(instances)), lua::Value(table)});
  else func.call({lua::Value(std::move(instances))});
}

// The duration must be set before Reset, which copies it into playingTime. Reset also clears the
// allStopped left by an earlier use; otherwise Update would not look for the end again.
void prepareBattleCopy(ParticleAutoDestruction& end, const std::string& poolType) {
  if (poolType == EffectManager::kBattlePool) end.duration = EffectManager::kBattleDuration;
  end.Reset();
}

}  // namespace

// The battle root is checked first because GetEffectLayer creates the layer beneath it on first
// use.
bool EffectManager::EffectLayerActive() {
  ::BattleManager* battle = ::BattleManager::Instance.get();
  if (!battle || !::BattleManager::BattleParent()) return false;
  return battle->GetEffectLayer()->gameObject().activeSelf();
}

// With abName "Fire" and an empty assetName, the asset is "Fire", the bundle "fire" and the pool
// "fire_Fire". The empty name is filled in before lower-casing so that the asset keeps its
// capitals.
void EffectManager::CreateEffectWithType(const std::string& poolType, std::string abName, std::string assetName,
                                         lua::LuaRef func, lua::LuaRef table, int count) {
  if (assetName.empty()) assetName = abName;
  abName = lower(abName);
  const std::string poolName = abName + "_" + assetName;
  // When the pool exists, func is called before this method returns; otherwise it waits for the
  // load. Callers must cope with both.
  if (CreateEffectWithTypeFromPool(poolType, poolName, assetName, func, table, count)) return;

  Port<IResourceLoader>::get().LoadPrefab(abName, assetName, [=](const ObjectArray* objects) {
    GameObject* prefab = templateOf(objects);
    if (!prefab || !func) return;
    // The battle may have closed during the load. The bundle is then given back and func is not
    // called.
    if (!EffectLayerActive()) {
      if (!abName.empty())
        if (ResourceManager* resources = ResourceManager::current()) resources->UnloadAssetBundle(abName, false);
      return;
    }
    Util::SetChildLayer(prefab, "Battle");
    // The pool names are written to the template before the pool and the copies are made, so
    // instances inherit them through the component's copy constructor and can find their way back
    // to the pool.
    auto* end = Util::FindComponent<ParticleAutoDestruction>(prefab, true);
    end->poolType = poolType;
    end->poolName = poolName;
    if (ObjectPoolManager* manager = pools())
      manager->CreatePoolWithType(poolType, poolName, abName, kPoolInitSize, kPoolMaxSize, prefab);
    lua::Value::Array instances;
    // A negative count is clamped, since casting it to size_t would ask for an enormous reserve.
    instances.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      // This first batch is instantiated directly rather than taken from the new pool; the copies
      // join the pool when they finish.
      GameObject* go = engine::Instantiate(*prefab);
      go->setName(assetName);
      AssetUtil::RefreshShader(go);
      if (auto* copy = go->GetComponent<ParticleAutoDestruction>()) prepareBattleCopy(*copy, poolType);
      instances.emplace_back(static_cast<const engine::Object*>(go));
    }
    handOver(func, table, std::move(instances));
  });
}

// Returns false only when there is no pool manager or no such pool, which sends the caller on to
// load. Once a pool is found the answer is true even if it yields nothing, so func is not called a
// second time by a load.
bool EffectManager::CreateEffectWithTypeFromPool(const std::string& poolType, const std::string& poolName,
                                                 const std::string& assetName, const lua::LuaRef& func,
                                                 const lua::LuaRef& table, int count) {
  ObjectPoolManager* manager = pools();
  if (!manager || !manager->GetPoolWithType(poolType, poolName)) return false;
  const std::string pooledName = assetName + "-pool";
  lua::Value::Array instances;
  instances.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    GameObject* go = manager->GetWithType(poolType, poolName);
    // A pool that hands out nothing is skipped, so the array can be shorter than count.
    if (!go) continue;
    if (go->name() != pooledName) go->setName(pooledName);
    prepareBattleCopy(*Util::FindComponent<ParticleAutoDestruction>(go, true), poolType);
    instances.emplace_back(static_cast<const engine::Object*>(go));
  }
  handOver(func, table, std::move(instances));
  return true;
}

// The unpooled variant: layer and end component are set on each copy, leaving the loaded template
// unchanged.
void EffectManager::CreateEffect(std::string abName, std::string assetName, lua::LuaRef func, lua::LuaRef table,
                                 int count) {
  if (assetName.empty()) assetName = abName;
  abName = lower(abName);
  Port<IResourceLoader>::get().LoadPrefab(abName, assetName, [=](const ObjectArray* objects) {
    GameObject* prefab = templateOf(objects);
    if (!prefab || !func || !EffectLayerActive()) return;
    lua::Value::Array instances;
    for (int i = 0; i < count; ++i) {
      GameObject* go = engine::Instantiate(*prefab);
      go->setName(assetName);
      Util::FindComponent<ParticleAutoDestruction>(go, true);  // an empty pool type: destroyed when done
      // Ties the bundle's name to the copy, which also tells DisposeEffect not to release that
      // bundle itself.
      go->AddComponent<ResGCBehaviour>()->abName = abName;
      Util::SetChildLayer(go, "Battle");
      AssetUtil::RefreshShader(go);
      instances.emplace_back(static_cast<const engine::Object*>(go));
    }
    handOver(func, table, std::move(instances));
  });
}

// Parent and manager are held through handles because either may be destroyed before the load
// answers. Without a resource manager the call ends here and func is not called.
void EffectManager::CreateUIEffect(const std::string& name, GameObject* parent, lua::LuaRef func, lua::LuaRef table,
                                   int count) {
  const std::string abName = lower(name);
  ResourceManager* resources = ResourceManager::current();
  if (!resources) return;
  engine::Handle<GameObject> parentHandle(parent);
  // A null handle alone cannot tell "no parent was asked for" from "the parent was destroyed";
  // this flag keeps the two apart.
  const bool hasParent = parent != nullptr;
  engine::Handle<EffectManager> self(this);
  resources->LoadAssetAsync<GameObject>(abName, {name}, [=](const ObjectArray* objects) {
    GameObject* prefab = templateOf(objects);
    EffectManager* manager = self.get();
    if (!prefab || !manager) return;
    GameObject* to = parentHandle.get();
    if (hasParent && !to) return;  // the panel went while the effect loaded
    lua::Value::Array instances;
    for (int i = 0; i < count; ++i) {
      GameObject* go = engine::Instantiate(*prefab);
      go->setName(name);
      // An effect with a UVTextureAnimator gets no end component here: with no particle systems to
      // watch, CheckPlayEnd would report the end at once and the effect would be destroyed.
      if (!go->GetComponentInChildren<engine::UVTextureAnimator>(true)) go->AddComponent<ParticleAutoDestruction>();
      go->AddComponent<ResGCBehaviour>()->abName = abName;
      if (to) {
        Util::SetChildLayer(go, to->layer());
        go->transform().SetParent(&to->transform(), false);
        // Sorting follows the parent's layer: 4 under "Forward", 2 under "UI"; on other layers the
        // prefab's own order stays.
        const std::string layer = engine::LayerMask::LayerToName(to->layer());
        if (layer == "Forward") manager->SetParticleSystemSortLayer(go, 4);
        else if (layer == "UI") manager->SetParticleSystemSortLayer(go, 2);
      }
      go->transform().setLocalScale({1, 1, 1});
      AssetUtil::RefreshShader(go);
      // Scales the particles against the canvas height: at a height of 1500 the factor is 0.5, so
      // start sizes of 2 to 4 become 1 to 2.
      manager->ResetSize(go, 750.0f / SceneUtil::CanvasHeight);
      instances.emplace_back(static_cast<const engine::Object*>(go));
    }
    // Unlike handOver, this passes the table argument even when it is nil.
    if (func) func.call({lua::Value(std::move(instances)), lua::Value(table)});
  });
}

// Inactive children are included. A renderer below several nested systems is visited more than
// once, each time with the same order.
void EffectManager::SetParticleSystemSortLayer(GameObject* object, int order) {
  if (!object) return;
  for (ParticleSystem* system : object->GetComponentsInChildren<ParticleSystem>(true))
    for (auto* renderer : system->gameObject().GetComponentsInChildren<engine::ParticleSystemRenderer>(true))
      renderer->sortingOrder = order;
}

// Despite the name, the playback speed is not changed: each system is restarted, advanced by t
// seconds and then played on from there.
void EffectManager::ResetSpeed(GameObject* object, float t) {
  if (!object) return;
  for (ParticleSystem* system : object->GetComponentsInChildren<ParticleSystem>(true)) {
    system->Simulate(t, true, true, true);
    system->Play();
  }
}

// Multiplies the current sizes, so calls add up: two calls with 0.5 leave a quarter. Inactive
// objects are skipped, and only the constant bounds of the curve are changed.
void EffectManager::ResetSize(GameObject* object, float t) {
  if (!object) return;
  for (ParticleSystem* system : object->GetComponentsInChildren<ParticleSystem>(false)) {
    engine::MinMaxCurve size = system->main.startSize;
    size.constantMin *= t;
    size.constantMax *= t;
    system->main.startSize = size;
  }
}

// The name is lower-cased to match the form in which the bundle names were stored on the copies
// and passed to the pools.
void EffectManager::DisposeEffect(const std::string& name, GameObject* object) {
  const std::string abName = lower(name);
  // One release of the bundle per disposed effect: a copy that carries its
  // own release of that bundle (CreateEffect, CreateUIEffect) gives it back
  // when it is destroyed, and a pooled copy's reference is its pool's, given
  // back when the pool goes; neither is released here a second time.
  bool releasedElsewhere = false;
  if (object) {
    for (ResGCBehaviour* own : object->GetComponents<ResGCBehaviour>()) releasedElsewhere |= own->abName == abName;
    if (auto* pooled = object->GetComponent<ParticleAutoDestruction>(); pooled && !pooled->poolType.empty())
      if (ObjectPoolManager* manager = pools())
        if (auto pool = manager->GetPoolWithType(pooled->poolType, pooled->poolName))
          releasedElsewhere |= pool->abName == abName;
  }
  // Destroyed only after the checks above, which read its components. A pooled copy is destroyed
  // too, not returned to its pool.
  if (object) engine::Destroy(object);
  if (releasedElsewhere) return;
  // Also reached with a null object, in which case just the bundle is released.
  if (ResourceManager* resources = ResourceManager::current()) resources->UnloadAssetBundle(abName, false);
}
