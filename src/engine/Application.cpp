/*
 * Keeps the application's facts in one process-wide record that the static accessors read and
 * write. Setters normalise folder paths, and the packaged and cache folders are derived from them
 * on each call, so a changed platform or path shows at once. Quitting and opening an address only
 * record the request for whoever drives the process. Resetting puts the whole record back to its
 * defaults.
 */
#include "engine/Application.h"

#include <atomic>
#include <filesystem>

#include "engine/Log.h"
#include "engine/StateReset.h"

namespace engine {

namespace {
// The initialisers here are the defaults that reset() writes again by hand, so a new or changed
// field needs the same edit there.
struct AppState {
  Platform platform = Platform::Desktop;
  std::string dataPath = ".";
  std::string persistentDataPath;
  std::string version = "1.0.0";
  std::string identifier = "com.velmor.game";
  int versionCode = 1;
  std::string operatingSystem = "Linux";
  // Atomic, so it can be stored on one thread while another reads it. The other fields have no
  // such protection.
  std::atomic<int> reachability{static_cast<int>(NetworkReachability::ViaLocalAreaNetwork)};
  int targetFrameRate = -1;
  std::vector<std::string> openedURLs;
  bool quitting = false;
  int exitCode = 0;
};

// Built on first use, so accessors also work while other files' statics are being initialised.
AppState& state() {
  static AppState s;
  return s;
}
}  // namespace

// Matching is exact and case-sensitive: "Android" gives nullopt.
std::optional<Platform> platformFromName(std::string_view name) {
  if (name == "android") return Platform::Android;
  if (name == "ios") return Platform::IOS;
  if (name == "desktop") return Platform::Desktop;
  if (name == "editor") return Platform::Editor;
  return std::nullopt;
}

// Gives the names platformFromName accepts, so the two must change together. The return after the
// switch covers a value outside the enumeration.
const char* platformName(Platform platform) {
  switch (platform) {
    case Platform::Android: return "android";
    case Platform::IOS: return "ios";
    case Platform::Desktop: return "desktop";
    case Platform::Editor: return "editor";
  }
  return "desktop";
}

Platform Application::platform() { return state().platform; }
void Application::setPlatform(Platform platform) { state().platform = platform; }

const std::string& Application::dataPath() { return state().dataPath; }
// Trailing slashes go because the derived paths add their own: "game//" is kept as "game". A lone
// "/" stays, since stripping it would leave an empty path.
void Application::setDataPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  state().dataPath = std::move(path);
}

// The default is worked out on the first call and then kept, so later changes to the environment
// have no effect until the path is cleared. With HOME as "/home/u" and no XDG_DATA_HOME, it is
// "/home/u/.local/share".
const std::string& Application::persistentDataPath() {
  auto& s = state();
  if (s.persistentDataPath.empty()) {
    // Linux desktop default: the XDG data folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
      s.persistentDataPath = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      s.persistentDataPath = std::string(home) + "/.local/share";
    } else {
      s.persistentDataPath = "/tmp";
    }
  }
  return s.persistentDataPath;
}
// An empty path brings back the environment default at the next read.
void Application::setPersistentDataPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  state().persistentDataPath = std::move(path);
}

std::string Application::streamingAssetsPath() {
  switch (platform()) {
    case Platform::Android: return "jar:file://" + dataPath() + "!/assets";
    case Platform::IOS: return dataPath() + "/Raw";
    default: return dataPath() + "/StreamingAssets";
  }
}

// A failure to make the folder is only logged and the path is returned all the same, so callers
// must still handle failing writes.
std::string Application::temporaryCachePath() {
  std::string path = persistentDataPath() + "/cache";
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) Log::warning("cannot make the cache folder " + path + ": " + ec.message());
  return path;
}

// Asks the system at each call; "." stands in when the folder cannot be determined, for example
// after it was deleted.
std::string Application::currentDirectory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

const std::string& Application::version() { return state().version; }
void Application::setVersion(std::string version) { state().version = std::move(version); }
const std::string& Application::identifier() { return state().identifier; }
void Application::setIdentifier(std::string identifier) { state().identifier = std::move(identifier); }
int Application::versionCode() { return state().versionCode; }
void Application::setVersionCode(int code) { state().versionCode = code; }

const std::string& Application::operatingSystem() { return state().operatingSystem; }
void Application::setOperatingSystem(std::string description) { state().operatingSystem = std::move(description); }

NetworkReachability Application::internetReachability() {
  return static_cast<NetworkReachability>(state().reachability.load());
}
void Application::setInternetReachability(NetworkReachability reachability) {
  state().reachability.store(static_cast<int>(reachability));
}

int Application::targetFrameRate() { return state().targetFrameRate; }
void Application::setTargetFrameRate(int framesPerSecond) { state().targetFrameRate = framesPerSecond; }

void Application::OpenURL(std::string_view url) {
  Log::info("OpenURL: " + std::string(url));
  state().openedURLs.emplace_back(url);
}
const std::vector<std::string>& Application::openedURLs() { return state().openedURLs; }

// Only sets the flag and returns, so the caller's code runs on. After Quit(3), a later Quit(0)
// leaves the code at 3.
void Application::Quit(int exitCode) {
  auto& s = state();
  if (s.quitting) return;  // the first quit decides the exit code
  s.quitting = true;
  s.exitCode = exitCode;
}
bool Application::isQuitting() { return state().quitting; }
int Application::exitCode() { return state().exitCode; }

// Clearing the persistent path, rather than storing a default, makes the next read consult the
// environment again.
void Application::reset() {
  auto& s = state();
  s.platform = Platform::Desktop;
  s.dataPath = ".";
  s.persistentDataPath.clear();
  s.version = "1.0.0";
  s.identifier = "com.velmor.game";
  s.versionCode = 1;
  s.operatingSystem = "Linux";
  s.reachability = static_cast<int>(NetworkReachability::ViaLocalAreaNetwork);
  s.targetFrameRate = -1;
  s.openedURLs.clear();
  s.quitting = false;
  s.exitCode = 0;
}

const StateReset applicationReset(&Application::reset);

}  // namespace engine
