// Process-wide facts about the running application: the platform profile,
// its folders, the package's identity, network reachability and quitting.
// Set once by the runner (or by a test) before the first scene starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class Platform { Android, IOS, Desktop, Editor };

// "android", "ios", "desktop", "editor"; nullopt for anything else.
std::optional<Platform> platformFromName(std::string_view name);
const char* platformName(Platform platform);

// Codes match what scripts see from GetNetwork().
enum class NetworkReachability { NotReachable = 0, ViaCarrierDataNetwork = 1, ViaLocalAreaNetwork = 2 };

class Application {
 public:
  static Platform platform();
  static void setPlatform(Platform platform);
  static bool isEditor() { return platform() == Platform::Editor; }
  static bool isMobile() { return platform() == Platform::Android || platform() == Platform::IOS; }

  // The engine data path: the package (the .apk file on Android, the package folder elsewhere).
  static const std::string& dataPath();
  static void setDataPath(std::string path);
  // The writable persistent data path (--data).
  static const std::string& persistentDataPath();
  static void setPersistentDataPath(std::string path);
  // Packaged resources: "<dataPath>/StreamingAssets" on desktop and editor,
  // "jar:file://<apk>!/assets" on Android, "<dataPath>/Raw" on iOS.
  static std::string streamingAssetsPath();
  // A folder for files the application may lose: "<persistentDataPath>/cache",
  // made when first asked for.
  static std::string temporaryCachePath();
  // The process's working directory at start.
  static std::string currentDirectory();

  // What the package manager would report (app.json of the package).
  static const std::string& version();
  static void setVersion(std::string version);
  static const std::string& identifier();
  static void setIdentifier(std::string identifier);
  static int versionCode();
  static void setVersionCode(int code);

  static const std::string& operatingSystem();
  static void setOperatingSystem(std::string description);

  static NetworkReachability internetReachability();
  static void setInternetReachability(NetworkReachability reachability);

  // The frame rate the application asks for; 0 or less: the runner's own
  // (--fps). The wall clock follows it from its next frame; stepped clocks
  // keep their fixed step.
  static int targetFrameRate();
  static void setTargetFrameRate(int framesPerSecond);

  // Nothing is opened headless: the address is logged ("OpenURL: " + url)
  // and kept, in call order, for whoever drives the run.
  static void OpenURL(std::string_view url);
  static const std::vector<std::string>& openedURLs();

  // Quitting is orderly: the frame loop ends after the current frame with this code.
  static void Quit(int exitCode = 0);
  static bool isQuitting();
  static int exitCode();

  // Back to defaults; for tests that reuse a process.
  static void reset();
};

}  // namespace engine
