// Singleton objects.
#include "assets/SingletonObjectManager.h"

#include "engine/Lifetime.h"
#include "core/HostLog.h"

namespace {
// Keeps one hidden clone per name in a map and lends it to callers. CreateSingleton clones a
// template, parks it inactive under a container object and records a handle to it; GetSingleton
// hands that handle's object out unchanged, so the borrower activates and places it.
// ReleaseSingleton hides it and moves it back under the container. Map entries are not removed
// here, so a name stays taken once created.
const char kNotCreated[] = "No Single object has Create or it was be Distroy. Please Create First.: ";
}

SingletonObjectManager::SingletonObjectManager() = default;
SingletonObjectManager::~SingletonObjectManager() = default;

engine::Transform* SingletonObjectManager::RootTransform() {
  if (!M_RootTransform) {
    auto* root = engine::GameObject::Create("SingleContainer");
    root->transform().SetParent(&gameObject().transform(), false);
    root->transform().setLocalScale({1, 1, 1});
    root->transform().setLocalPosition({0, 0, 0});
    // Held as a handle, so a destroyed container reads as null and the next call builds a new one.
    M_RootTransform = engine::Handle<engine::Transform>(&root->transform());
  }
  return M_RootTransform.get();
}

void SingletonObjectManager::CreateSingleton(const std::string& name, engine::GameObject* prefab) {
  // Checked before the template, so a repeated name leaves the first instance in place and only
  // logs a warning.
  if (HasSingleton(name)) {
    HostLog::LogWarning("Single object available has be Create already:" + name);
    return;
  }
  if (!prefab) {
    HostLog::LogError("CreateSingleton: no template for " + name);
    return;
  }
  engine::GameObject* go = engine::Instantiate(*prefab);
  if (!go) return;
  go->setName(name);
  go->transform().SetParent(RootTransform(), false);
  go->SetActive(false);
  M_SingletonPools[name] = SingletonObj{name, true, engine::Handle<engine::GameObject>(go)};
}

bool SingletonObjectManager::HasSingleton(const std::string& name) const { return M_SingletonPools.count(name) != 0; }

engine::GameObject* SingletonObjectManager::GetSingleton(const std::string& name) {
  auto it = M_SingletonPools.find(name);
  if (it == M_SingletonPools.end()) {
    HostLog::LogWarning(kNotCreated + name);
    return nullptr;
  }
  // Null when the entry exists but its object is gone; unlike an unknown name, this logs nothing.
  return it->second.gameobject.get();
}

void SingletonObjectManager::ReleaseSingleton(const std::string& name) {
  auto it = M_SingletonPools.find(name);
  if (it == M_SingletonPools.end()) {
    HostLog::LogWarning(kNotCreated + name);
    return;
  }
  if (engine::GameObject* go = it->second.gameobject.get()) {
    go->SetActive(false);
    go->transform().SetParent(RootTransform(), false);
  }
}

// Linear search by identity; an object that is not in the map is ignored without a log line.
void SingletonObjectManager::ReleaseSingleton(engine::GameObject* instance) {
  if (!instance) return;
  for (auto& [name, entry] : M_SingletonPools) {
    if (entry.gameobject.get() == instance) {
      const std::string found = name;
      ReleaseSingleton(found);
      return;
    }
  }
}
