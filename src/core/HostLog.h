// HostLog: how the host's C++ code logs. Scripts see the same functions
// and switches on the global `Util`. Lines go to the engine log; the
// ordinary log carries the frame number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class HostLog {
 public:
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

  // Switches back to their initial values; for tests.
  static void reset();
};
