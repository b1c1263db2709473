// What the pipeline needs from the launcher besides the loading screen:
// Main.serverVersion (the resource version suffix), Main.Instance.Begin()
// (reload), ClientSettings.getMessageByLang and the error log overlay's
// Clear. The launcher installs the real ones; until then the defaults apply
// ("10000", nothing, the default text, ErrorLog::Clear).
#pragma once

#include <functional>
#include <string>

class LauncherLink {
 public:
  static std::string serverVersion();
  static void Begin();
  static std::string getMessageByLang(const std::string& message, const std::string& defaultMess);
  static void ClearErrorLog();

  static void setServerVersion(std::function<std::string()> fn);
  static void setBegin(std::function<void()> fn);
  static void setGetMessageByLang(std::function<std::string(const std::string&, const std::string&)> fn);
  static void setClearErrorLog(std::function<void()> fn);
  static void reset();
};
