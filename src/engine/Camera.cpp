// Camera lookups.
#include "engine/Camera.h"

#include <algorithm>

#include "engine/World.h"

namespace engine {

Camera* Camera::main() {
  for (GameObject* g : GameObject::FindGameObjectsWithTag("MainCamera"))
    for (Camera* c : g->GetComponents<Camera>())
      if (c->isActiveAndEnabled()) return c;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Transform* root : World::instance().sceneRoots()) {
    std::vector<GameObject*> tree;
    root->gameObject().collectTree(false, tree);
    for (GameObject* g : tree)
      for (Camera* c : g->GetComponents<Camera>())
        if (c->isActiveAndEnabled()) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

}  // namespace engine
