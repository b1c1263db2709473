// Swapping scenes.
#include "engine/SceneManager.h"

#include "engine/Package.h"
#include "engine/SceneLoader.h"
#include "engine/StateReset.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace engine {

namespace {
// Swaps scenes by building the new one completely before touching the old, so a failed load leaves
// the current objects and scene name in place. LoadScene and LoadPackagedScene only fetch the
// text; LoadSceneFromText does the swap for both.
std::string& activeName() {
  static std::string name;
  return name;
}

std::string sceneNameOf(const std::string& path) {
  // "levels/Town.scene.json" gives "Town". The longer suffix is tried first, otherwise
  // "Town.scene" would remain; a name that is nothing but a suffix is kept.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  for (std::string_view suffix : {".scene.json", ".json"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  return name;
}
}  // namespace

SceneLoadResult SceneManager::LoadSceneFromText(std::string_view text, const std::string& sceneName) {
  SceneLoadResult out;
  BuiltObjects built = SceneLoader::build(text, sceneName, false);
  if (!built.ok) {
    out.error = built.error;
    return out;
  }
  World& world = World::instance();
  {
    World::Busy busy;
    // Collected as handles first, since destroying one root may take another with it; such a
    // handle then gives null and is skipped.
    std::vector<Handle<GameObject>> old;
    for (Transform* root : world.sceneRoots()) {
      GameObject& g = root->gameObject();
      bool isNew = false;
      // The new roots already exist in the world at this point and must not be destroyed with the
      // old ones.
      for (auto& h : built.roots) isNew = isNew || h.get() == &g;
      if (!isNew && !g.isDontDestroyOnLoad()) old.emplace_back(&g);
    }
    for (auto& h : old)
      if (GameObject* g = h.get()) world.destroyNow(*g);
    activeName() = sceneNameOf(sceneName);
    Time::markLevelLoaded();
    // Comes last, so components that wake here find the old roots destroyed and the new scene name
    // set.
    built.activate();
  }
  out.ok = true;
  out.roots = built.roots;
  return out;
}

SceneLoadResult SceneManager::LoadScene(const std::string& path) {
  SceneLoadResult out;
  std::string text;
  if (!SceneLoader::readFile(path, text, out.error)) return out;
  return LoadSceneFromText(text, path);
}

std::string SceneManager::SceneEntryName(const std::string& sceneName) {
  // "Town" becomes "Town.scene.json", while "Town.json" stays as it is.
  return sceneName.ends_with(".json") ? sceneName : sceneName + ".scene.json";
}

SceneLoadResult SceneManager::LoadPackagedScene(const std::string& packagePath, const std::string& sceneName) {
  const std::string entry = SceneEntryName(sceneName);
  SceneLoadResult out;
  auto text = Package::readEntry(packagePath, entry, &out.error);
  if (!text) return out;
  return LoadSceneFromText(*text, entry);
}

const std::string& SceneManager::activeSceneName() { return activeName(); }
void SceneManager::reset() { activeName().clear(); }
const StateReset sceneManagerReset(&SceneManager::reset);

}  // namespace engine
