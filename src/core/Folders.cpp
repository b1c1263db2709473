// Folders: the client's data and package folders.
#include "core/Folders.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/AppConst.h"
#include "core/HostLog.h"
#include "engine/Application.h"
#include "engine/StateReset.h"

using engine::Application;
using engine::Platform;

std::string Folders::_dataPath = "";

void Folders::reset() { _dataPath = ""; }
const engine::StateReset dataPathReset(&Folders::reset);

namespace {
const char* kDataFolder = "velmor";
}

std::string Folders::DataPath() {
  if (Application::isMobile()) {
    if (_dataPath.empty()) _dataPath = Application::persistentDataPath() + "/" + kDataFolder + "/";
    return _dataPath;
  }
  // No macOS editor on Linux, so the rule for its data folder never applies here.
  if (AppConst::socketType == ToInt(PlatformConfig::desktop_store)) return Application::streamingAssetsPath() + "/";
  if (Application::isEditor()) return Application::dataPath() + "/StreamingAssets/";
  // Linux desktop: the XDG data folder (or --data) stands in for a fixed drive path.
  return Application::persistentDataPath() + "/" + kDataFolder + "/";
}

std::string Folders::GetRelativePath() {
  if (Application::isEditor()) {
    std::string cwd = Application::currentDirectory();
    for (char& c : cwd)
      if (c == '\\') c = '/';
    return "file://" + cwd + "/Assets/StreamingAssets/";
  }
  if (Application::isMobile()) return "file://" + DataPath();
  return "file://" + Application::streamingAssetsPath() + "/";
}

std::string Folders::AppContentPath() {
  switch (Application::platform()) {
    case Platform::IOS: return Application::dataPath() + "/Raw/";
    case Platform::Android: return "jar:file://" + Application::dataPath() + "!/assets/";
    default: return Application::dataPath() + "/StreamingAssets/";
  }
}

std::string Folders::GetFileText(const std::string& path) {
  std::error_code ec;
  std::ifstream in;
  // A folder opens like a file on Linux and then reads as nothing.
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    HostLog::LogError("GetFileText: cannot read " + path);
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    HostLog::LogError("GetFileText: read failed " + path);
    return "";
  }
  return text.str();
}

// ---- network state ----

bool Folders::NetAvailable() {
  return Application::internetReachability() != engine::NetworkReachability::NotReachable;
}

bool Folders::IsWifi() {
  return Application::internetReachability() == engine::NetworkReachability::ViaLocalAreaNetwork;
}

int Folders::GetNetwork() { return static_cast<int>(Application::internetReachability()); }
