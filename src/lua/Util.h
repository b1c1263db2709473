// Util: the script utility library (static; scripts see it as the global
// `Util`). This file holds the families every part needs from the first
// scene on: logging with its switches, the client's folders and the
// device's network state. Further families join this class as they are built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Util {
 public:
  // ---- logging ----
  // Switches of the ordinary, warning and error log functions; the launcher
  // sets them at start (ApplyStartupLogSwitches) and scripts may flip them.
  static bool EnableLog;
  static bool EnableLogWarning;
  static bool EnableLogError;

  // Frame counter + " " + obj.
  static void Log(std::string_view obj);
  static void LogWarning(std::string_view obj);
  static void LogError(std::string_view obj);
  // Composite formats: "{0}", "{1,-8}", "{{" and "}}" as in .NET. A format
  // that does not parse (or names a missing argument) is written as it is.
  static void LogFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogWarningFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogErrorFormat(std::string_view format, const std::vector<std::string>& args);
  // Always written: "ForceLog:" + obj.
  static void ForceLog(std::string_view obj);
  static void LogOnScreen(std::string_view text);

  // Warnings and errors on; ordinary log on in the editor, on Android and
  // iOS only when the meta-data integer "enableLog" is 1, off elsewhere;
  // AppConst::DebugMode ends false.
  static void ApplyStartupLogSwitches();

  // ---- folders and files ----
  // Cache of the data folder on mobile platforms.
  static std::string _dataPath;

  // The writable data folder, ending in "/".
  static std::string DataPath();
  // "file://" URL of the readable resource folder.
  static std::string GetRelativePath();
  // The packaged (read-only) resource folder.
  static std::string AppContentPath();
  // The whole file as text; "" and an error line when it cannot be read.
  static std::string GetFileText(const std::string& path);

  // ---- network state ----
  static bool NetAvailable();
  static bool IsWifi();
  // 0 not reachable, 1 carrier data network, 2 local area network.
  static int GetNetwork();

  // Switches and caches back to their initial values; for tests.
  static void reset();
};
