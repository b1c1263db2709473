// Loading a scene: every object not kept with DontDestroyOnLoad is
// destroyed and the scene file's objects take their place. The new scene is
// built (inactive) before anything is destroyed, so a scene file that fails
// to load leaves the running scene as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"

namespace engine {

struct SceneLoadResult {
  bool ok = false;
  std::string error;
  std::vector<Handle<GameObject>> roots;
  explicit operator bool() const { return ok; }
};

class SceneManager {
 public:
  // Immediate: when it returns the new scene's components have had Awake
  // and OnEnable; they Start in the next frame. Time::timeSinceLevelLoad
  // starts over.
  static SceneLoadResult LoadScene(const std::string& path);
  // The same from text; `sceneName` names it in errors and activeSceneName().
  static SceneLoadResult LoadSceneFromText(std::string_view text, const std::string& sceneName);
  // A scene named without its extension is its ".scene.json" file ("catch"
  // for catch.scene.json); a name ending in ".json" is the file itself.
  static std::string SceneEntryName(const std::string& sceneName);
  // The scene file SceneEntryName(sceneName) read from the package at
  // `packagePath` (a folder or an archive, as Package::readEntry reads it) and
  // loaded. The error is the read's or the load's; callers say which scene.
  static SceneLoadResult LoadPackagedScene(const std::string& packagePath, const std::string& sceneName);

  // The file name of the last scene loaded, without ".scene.json" (or ".json").
  static const std::string& activeSceneName();
  static void reset();
};

}  // namespace engine
