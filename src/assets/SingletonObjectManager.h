// Singleton objects: one named instance of a template for as long as the
// game runs. Scripts create it once, borrow it (placing it where they need
// it) and give it back, which hides it under the "SingleContainer" object
// again. This manager never destroys an instance. Main thread only.
#pragma once

#include <map>
#include <string>

#include "engine/GameObject.h"
#include "core/Manager.h"

struct SingletonObj {
  std::string name;
  bool idle = true;  // set at creation, never changed
  engine::Handle<engine::GameObject> gameobject;
};

class SingletonObjectManager : public Manager {
 public:
  SingletonObjectManager();
  ~SingletonObjectManager() override;
  SingletonObjectManager(const SingletonObjectManager&) = delete;

  std::map<std::string, SingletonObj> M_SingletonPools;

  // "SingleContainer" under this manager's object, made on first use.
  engine::Transform* RootTransform();

  void CreateSingleton(const std::string& name, engine::GameObject* prefab);
  bool HasSingleton(const std::string& name) const;
  // As it is: neither activated nor moved.
  engine::GameObject* GetSingleton(const std::string& name);
  void ReleaseSingleton(const std::string& name);
  void ReleaseSingleton(engine::GameObject* instance);

 private:
  engine::Handle<engine::Transform> M_RootTransform;
};
