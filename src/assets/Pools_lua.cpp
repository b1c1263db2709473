// ObjectPoolManager, GameObjectPool and SingletonObjectManager as scripts see them.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets/ObjectPoolManager.h"
#include "assets/SingletonObjectManager.h"
#include "lua/bind/Class.h"

namespace lua {

namespace {

// pool type -> pool name -> pool, as nested tables (a snapshot).
struct TypedPools {
  // Borrowed, not owned: it points into the manager's own map and must be used while that manager
  // lives. Null is allowed and gives an empty table.
  const std::map<std::string, std::map<std::string, std::shared_ptr<GameObjectPool>>>* pools = nullptr;
};

}  // namespace

template <>
struct Type<TypedPools> {
  // Returns the number of values left on the Lua stack, which is one on both exits: the outer
  // table.
  static int push(lua_State* L, const TypedPools& t) {
    lua_newtable(L);
    if (!t.pools) return 1;
    for (const auto& [type, byName] : *t.pools) {
      // From here the stack holds the outer table with the inner one on top of it. A pool stored
      // under type "a" and name "b" is read in a script as typeObjectPools.a.b.
      lua_newtable(L);
      for (const auto& [name, pool] : byName) {
        Type<std::shared_ptr<GameObjectPool>>::push(L, pool);
        // lua_setfield pops the pool just pushed, so the inner table is on top again for the next
        // name. This needs the push above to leave exactly one value.
        lua_setfield(L, -2, name.c_str());
      }
      // The inner table is now on top and the outer one at -2; storing it pops it and restores the
      // stack for the next type.
      lua_setfield(L, -2, type.c_str());
    }
    return 1;
  }
};

void RegisterPools(State& state) {
  using engine::GameObject;
  using engine::Transform;

  // The name and the two sizes have getters only, so scripts can read but not set them; abName and
  // the prefab can be changed. This class declares no component base, unlike the two managers
  // below.
  Class<GameObjectPool>(state, "GameObjectPool")
      .method("New",
              [](const std::string& poolName, GameObject* prefab, int initCount, int maxSize, Transform* root) {
                // Built as a shared_ptr, the same form in which typeObjectPools holds its pools.
                return std::make_shared<GameObjectPool>(poolName, prefab, initCount, maxSize, root);
              })
      .field("abName", &GameObjectPool::abName)
      .property("poolName", [](GameObjectPool& p) { return p.poolName; })
      .property("maxSize", [](GameObjectPool& p) { return p.maxSize; })
      .property("poolSize", [](GameObjectPool& p) { return p.poolSize; })
      .property("poolObjectPrefab", [](GameObjectPool& p) { return p.poolObjectPrefab; },
                [](GameObjectPool& p, GameObject* g) { p.poolObjectPrefab = engine::Handle<GameObject>(g); })
      .method("NextAvailableObject", &GameObjectPool::NextAvailableObject)
      .method("ReturnObjectToPool", &GameObjectPool::ReturnObjectToPool)
      .method("Destroy", &GameObjectPool::Destroy);

  // typeObjectPools passes only the map's address, and the tables are built from it on each read.
  // A script that walks the pools should read the property once and keep the result.
  Class<ObjectPoolManager>(state, "ObjectPoolManager")
      .base<engine::Component>()
      .property("PoolRootObject", &ObjectPoolManager::PoolRootObject)
      .property("typeObjectPools", [](ObjectPoolManager& m) { return TypedPools{&m.typeObjectPools}; })
      .method("CreatePool", &ObjectPoolManager::CreatePool)
      .method("GetPool", &ObjectPoolManager::GetPool)
      .method("DestroyPool", &ObjectPoolManager::DestroyPool)
      .method("Get", &ObjectPoolManager::Get)
      .method("Release", &ObjectPoolManager::Release)
      .method("CreatePoolWithType", &ObjectPoolManager::CreatePoolWithType)
      .method("GetPoolWithType", &ObjectPoolManager::GetPoolWithType)
      .method("GetWithType", &ObjectPoolManager::GetWithType)
      .method("DestroyTypePool", &ObjectPoolManager::DestroyTypePool)
      .method("ReleaseWithType", &ObjectPoolManager::ReleaseWithType);

  // ReleaseSingleton has one overload by name and one by object, so the address alone is
  // ambiguous; each cast picks one of them.
  Class<SingletonObjectManager>(state, "SingletonObjectManager")
      .base<engine::Component>()
      .property("RootTransform", &SingletonObjectManager::RootTransform)
      .method("CreateSingleton", &SingletonObjectManager::CreateSingleton)
      .method("HasSingleton", &SingletonObjectManager::HasSingleton)
      .method("GetSingleton", &SingletonObjectManager::GetSingleton)
      .method("ReleaseSingleton",
              static_cast<void (SingletonObjectManager::*)(const std::string&)>(&SingletonObjectManager::ReleaseSingleton),
              static_cast<void (SingletonObjectManager::*)(GameObject*)>(&SingletonObjectManager::ReleaseSingleton));
}

}  // namespace lua
