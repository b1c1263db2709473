// Object pools: reusable copies of object templates. A pool parks inactive
// copies under the hidden "ObjectPool" root; taking activates a stored copy
// or makes a new one (with its shaders re-bound); returning deactivates and
// stores it, or destroys it when the pool is full. Pools are found by a
// flat name or, for effects, by pool type + name; a typed pool may carry the
// bundle of its template and release it when the pool is destroyed.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "core/Manager.h"

class GameObjectPool {
 public:
  GameObjectPool(std::string poolName, engine::GameObject* poolObjectPrefab, int initCount, int maxSize,
                 engine::Transform* pool);
  GameObjectPool(const GameObjectPool&) = delete;
  GameObjectPool& operator=(const GameObjectPool&) = delete;

  int maxSize = 0;
  int poolSize = 0;
  std::string abName;
  std::string poolName;
  engine::Handle<engine::Transform> poolRoot;
  engine::Handle<engine::GameObject> poolObjectPrefab;
  std::vector<engine::Handle<engine::GameObject>> availableObjStack;  // last returned on top

  // A stored copy or a new one, active, still under the pool root.
  engine::GameObject* NextAvailableObject();
  // Stores the object when `poolName` is this pool's name; otherwise logs.
  void ReturnObjectToPool(const std::string& poolName, engine::GameObject* po);
  // Destroys the stored copies and the template copy and releases abName.
  void Destroy();

 private:
  engine::GameObject* NewObjectInstance();
  // Stores (or, when full, destroys) the copy; one already stored stays as it is.
  void AddObjectToPool(engine::GameObject* po);
  bool parked(const engine::GameObject& po) const;
  engine::GameObject* popParked();

  // Beside each stored copy, where taking it will read memory.
  std::vector<engine::WarmLines> parkedLines_;
};

class ObjectPoolManager : public Manager {
 public:
  ObjectPoolManager();
  ~ObjectPoolManager() override;
  ObjectPoolManager(const ObjectPoolManager&) = delete;

  std::map<std::string, std::map<std::string, std::shared_ptr<GameObjectPool>>> typeObjectPools;

  // "ObjectPool" under this manager's object, made on first use.
  engine::Transform* PoolRootObject();

  std::shared_ptr<GameObjectPool> CreatePool(const std::string& poolName, int initSize, int maxSize,
                                             engine::GameObject* prefab);
  std::shared_ptr<GameObjectPool> GetPool(const std::string& poolName) const;
  void DestroyPool(const std::string& poolName);
  engine::GameObject* Get(const std::string& poolName);
  void Release(const std::string& poolName, engine::GameObject* go);

  void CreatePoolWithType(const std::string& poolType, const std::string& poolName, const std::string& abName,
                          int initSize, int maxSize, engine::GameObject* prefab);
  std::shared_ptr<GameObjectPool> GetPoolWithType(const std::string& poolType, const std::string& poolName) const;
  engine::GameObject* GetWithType(const std::string& poolType, const std::string& poolName);
  void DestroyTypePool(const std::string& poolType);
  // Only objects with a particle auto-destruction component (effects) are taken back.
  void ReleaseWithType(const std::string& poolType, const std::string& poolName, engine::GameObject* go);

 private:
  GameObjectPool* findPoolWithType(const std::string& poolType, const std::string& poolName) const;
  engine::Handle<engine::Transform> m_PoolRootObject;
  std::map<std::string, std::shared_ptr<GameObjectPool>> m_ObjectPools;
};
