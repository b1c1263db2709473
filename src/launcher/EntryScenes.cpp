// The alternative first-scene entries.
#include "launcher/EntryScenes.h"

#include <ctime>

#include "engine/Application.h"
#include "engine/SceneManager.h"
#include "core/HostLog.h"

namespace {

// Lets a small first scene hand over to another packaged scene. Start only notes what to load; the
// next Update clears the note and calls LoadPackagedScene, so each start makes one attempt even
// when loading fails. StartIOS picks its scene by comparing the clock with a fixed moment, and
// logs both times at UTC+8.
std::string utc8Text(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t + std::chrono::hours(8));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

bool LoadPackagedScene(const std::string& sceneName) {
  auto loaded = engine::SceneManager::LoadPackagedScene(engine::Application::dataPath(), sceneName);
  if (!loaded) {
    HostLog::LogError("load scene " + engine::SceneManager::SceneEntryName(sceneName) + ": " + loaded.error);
    return false;
  }
  return true;
}

void Index::Update() {
  if (!pending_) return;
  pending_ = false;
  LoadPackagedScene(kMainScene);
}

std::function<std::chrono::system_clock::time_point()> StartIOS::now = [] { return std::chrono::system_clock::now(); };

std::chrono::system_clock::time_point StartIOS::switchTime() {
  // 2021-01-06 02:00 UTC.
  return std::chrono::sys_days{std::chrono::year{2021} / 1 / 6} + std::chrono::hours(2);
}

// The exact switch moment still gives "Smart"; "mainMrxd" needs a later one.
std::string StartIOS::sceneFor(std::chrono::system_clock::time_point t) { return t > switchTime() ? "mainMrxd" : "Smart"; }

void StartIOS::Start() {
  const auto current = now();
  HostLog::Log("StartIOS now(UTC+8):" + utc8Text(current) + " switch:" + utc8Text(switchTime()));
  scene_ = sceneFor(current);
}

void StartIOS::Update() {
  if (scene_.empty()) return;
  std::string scene = std::move(scene_);
  // A moved-from string has unspecified content, so this clear is what makes the next Update
  // return early.
  scene_.clear();
  LoadPackagedScene(scene);
}
