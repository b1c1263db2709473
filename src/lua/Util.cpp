// Util: logging, folders and network state.
#include "lua/Util.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "launcher/AppConst.h"

using engine::Application;
using engine::Platform;

bool Util::EnableLog = true;
bool Util::EnableLogWarning = true;
bool Util::EnableLogError = true;
// Empty means not computed yet. DataPath fills it on mobile only.
std::string Util::_dataPath = "";

// Back to the start values. With the cached folder cleared, the next DataPath call on mobile asks
// the engine again.
void Util::reset() {
  EnableLog = true;
  EnableLogWarning = true;
  EnableLogError = true;
  _dataPath = "";
  resetPlatform();
}

// ---- logging ----

namespace {

// .NET composite formatting over string arguments: {index[,alignment][:format]}.
// The format part is ignored, as strings have no format of their own.
std::optional<std::string> composite(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  const size_t n = format.size();
  // Reads decimal digits from position i and moves i past them. Fails when there is no digit or
  // the value exceeds 1000000.
  auto readInt = [&](long& value) {
    size_t start = i;
    value = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
      value = value * 10 + (format[i] - '0');
      if (value > 1000000) return false;  // .NET's limit is far lower; this only stops overflow
      ++i;
    }
    return i > start;
  };
  auto skipSpaces = [&] {
    while (i < n && format[i] == ' ') ++i;
  };
  while (i < n) {
    char c = format[i];
    // "}}" stands for one brace. A single "}" outside a placeholder makes the whole format
    // invalid.
    if (c == '}') {
      if (i + 1 < n && format[i + 1] == '}') {
        out += '}';
        i += 2;
        continue;
      }
      return std::nullopt;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    ++i;
    long index = 0;
    // With two arguments only {0} and {1} are valid; {2} fails the whole format instead of
    // printing a gap.
    if (!readInt(index) || index >= static_cast<long>(args.size())) return std::nullopt;
    skipSpaces();
    long width = 0;
    bool left = false;
    if (i < n && format[i] == ',') {
      ++i;
      skipSpaces();
      // A minus sign pads on the right: for "ab", {0,5} gives three spaces and then "ab", while
      // {0,-5} gives "ab" and then three spaces.
      if (i < n && format[i] == '-') {
        left = true;
        ++i;
      }
      if (!readInt(width)) return std::nullopt;
      skipSpaces();
    }
    if (i < n && format[i] == ':') {
      while (i < n && format[i] != '}') {
        // The format part is skipped up to the closing brace, so {0:N2} prints the argument
        // unchanged. A brace opened inside it is an error.
        if (format[i] == '{') return std::nullopt;
        ++i;
      }
    }
    if (i >= n || format[i] != '}') return std::nullopt;
    ++i;
    const std::string& value = args[static_cast<size_t>(index)];
    // The width is a minimum. A longer value gets no padding and is not cut.
    std::string pad(value.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - value.size() : 0, ' ');
    out += left ? value + pad : pad + value;
  }
  return out;
}

// An invalid format is logged as it stands, so a bad placeholder does not lose the message.
std::string formatted(std::string_view format, const std::vector<std::string>& args) {
  if (auto text = composite(format, args)) return *text;
  return std::string(format);
}

}  // namespace

void Util::Log(std::string_view obj) {
  if (!EnableLog) return;
  // Only Log puts the frame number in front, as in "120 loaded"; LogFormat writes the text alone.
  engine::Log::info(std::to_string(engine::Time::frameCount()) + " " + std::string(obj));
}

void Util::LogWarning(std::string_view obj) {
  if (EnableLogWarning) engine::Log::warning(obj);
}

void Util::LogError(std::string_view obj) {
  if (EnableLogError) engine::Log::error(obj);
}

void Util::LogFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLog) engine::Log::info(formatted(format, args));
}

void Util::LogWarningFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogWarning) engine::Log::warning(formatted(format, args));
}

void Util::LogErrorFormat(std::string_view format, const std::vector<std::string>& args) {
  if (EnableLogError) engine::Log::error(formatted(format, args));
}

// Ignores EnableLog, so the line appears even where normal logging is off.
void Util::ForceLog(std::string_view obj) { engine::Log::info("ForceLog:" + std::string(obj)); }

// Goes to the log through ForceLog: "hi" appears as "ForceLog:LogOnScreen:hi".
void Util::LogOnScreen(std::string_view text) { ForceLog("LogOnScreen:" + std::string(text)); }

void Util::ApplyStartupLogSwitches() {
  EnableLogWarning = true;
  EnableLogError = true;
  // Decides only the plain log; warnings and errors are on for every platform.
  switch (Application::platform()) {
    case Platform::Editor:
      EnableLog = true;
      break;
    case Platform::Android:
    case Platform::IOS:
      // Any value other than 1 leaves plain logging off on mobile.
      EnableLog = AppConst::GetMetaValueInt("enableLog") == 1;
      break;
    default:
      EnableLog = false;
      break;
  }
  // Same start-up step: no build keeps the development flag.
  AppConst::DebugMode = false;
}

// ---- folders and files ----

namespace {
const char* kDataFolder = "velmor";
}

// Every result ends in "/", so callers append a file name directly.
std::string Util::DataPath() {
  if (Application::isMobile()) {
    // Computed once and kept until reset(). The other branches build the path on each call.
    if (_dataPath.empty()) _dataPath = Application::persistentDataPath() + "/" + kDataFolder + "/";
    return _dataPath;
  }
  // No macOS editor on Linux, so the rule for its data folder never applies here.
  if (AppConst::socketType == ToInt(PlatformConfig::desktop_store)) return Application::streamingAssetsPath() + "/";
  // Reached only when socketType is not the desktop_store value, so that setting wins over the
  // editor folder.
  if (Application::isEditor()) return Application::dataPath() + "/StreamingAssets/";
  // Linux desktop: the XDG data folder (or --data) stands in for a fixed drive path.
  return Application::persistentDataPath() + "/" + kDataFolder + "/";
}

std::string Util::GetRelativePath() {
  if (Application::isEditor()) {
    std::string cwd = Application::currentDirectory();
    // Backslashes are not separators in a URL, so they become forward slashes.
    for (char& c : cwd)
      if (c == '\\') c = '/';
    return "file://" + cwd + "/Assets/StreamingAssets/";
  }
  // DataPath already ends in a slash, so none is added here.
  if (Application::isMobile()) return "file://" + DataPath();
  return "file://" + Application::streamingAssetsPath() + "/";
}

std::string Util::AppContentPath() {
  switch (Application::platform()) {
    case Platform::IOS: return Application::dataPath() + "/Raw/";
    // On Android the packed files sit inside the application archive; "!" separates the archive's
    // path from the path within it. This is a URL, not a path that GetFileText can open.
    case Platform::Android: return "jar:file://" + Application::dataPath() + "!/assets/";
    default: return Application::dataPath() + "/StreamingAssets/";
  }
}

// Returns "" both for an unreadable file and for an empty one; only the logged error tells them
// apart.
std::string Util::GetFileText(const std::string& path) {
  std::error_code ec;
  std::ifstream in;
  // A folder opens like a file on Linux and then reads as nothing.
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    LogError("GetFileText: cannot read " + path);
    return "";
  }
  std::ostringstream text;
  // For an empty file this sets the fail state on `text`, not on `in`, so the result is "" and no
  // error is logged.
  text << in.rdbuf();
  if (in.bad()) {
    LogError("GetFileText: read failed " + path);
    return "";
  }
  return text.str();
}

// ---- network state ----

bool Util::NetAvailable() {
  return Application::internetReachability() != engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
  return Application::internetReachability() == engine::NetworkReachability::ViaLocalAreaNetwork;
}

// Passes on the engine's enum number unchanged, so callers depend on the values of
// NetworkReachability.
int Util::GetNetwork() { return static_cast<int>(Application::internetReachability()); }
