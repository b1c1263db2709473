// Alternative entry components: each may be the first scene's only
// component instead of the launcher. Both load a scene of the package
// ("<name>.scene.json") in the frame after they start.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/Component.h"

// Loads the launcher's scene.
class Index : public engine::Component {
 public:
  static constexpr const char* kMainScene = "main.scene.json";

 protected:
  void Start() override { pending_ = true; }
  void Update() override;

 private:
  bool pending_ = false;
};

// Chooses the scene by the date: "Smart" until the switch time, "mainMrxd" afterwards.
class StartIOS : public engine::Component {
 public:
  // 2021-01-06 10:00 at UTC+8.
  static std::chrono::system_clock::time_point switchTime();
  // The scene for the moment `now`.
  static std::string sceneFor(std::chrono::system_clock::time_point now);
  // The device clock; replaceable for tests.
  static std::function<std::chrono::system_clock::time_point()> now;

 protected:
  void Start() override;
  void Update() override;

 private:
  std::string scene_;
};

// Loads "<sceneName>.scene.json" (or the entry as named, when it ends in ".json")
// from the package; false (logged) when it is missing or does not load.
bool LoadPackagedScene(const std::string& sceneName);
