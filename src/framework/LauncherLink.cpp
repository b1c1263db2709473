// The launcher's pieces the pipeline reaches, with their defaults.
#include "framework/LauncherLink.h"

#include "framework/ErrorLog.h"

namespace {
// Keeps one replaceable callback per launcher service in a single shared Links. Each public call
// uses its callback when one is set and a built-in default otherwise, so callers work before the
// launcher has installed anything. Setting an empty function brings that default back.
struct Links {
  std::function<std::string()> serverVersion;
  std::function<void()> begin;
  std::function<std::string(const std::string&, const std::string&)> getMessageByLang;
  std::function<void()> clearErrorLog;
};
Links& links() {
  // Built on first use, so a setter may run even during static initialisation.
  static Links l;
  return l;
}
}  // namespace

std::string LauncherLink::serverVersion() {
  return links().serverVersion ? links().serverVersion() : std::string("10000");
}

void LauncherLink::Begin() {
  if (links().begin) links().begin();
}

std::string LauncherLink::getMessageByLang(const std::string& message, const std::string& defaultMess) {
  // An installed callback receives defaultMess too and decides itself whether to use it.
  return links().getMessageByLang ? links().getMessageByLang(message, defaultMess) : defaultMess;
}

void LauncherLink::ClearErrorLog() {
  if (links().clearErrorLog) links().clearErrorLog();
  else ErrorLog::Clear();
}

void LauncherLink::setServerVersion(std::function<std::string()> fn) { links().serverVersion = std::move(fn); }
void LauncherLink::setBegin(std::function<void()> fn) { links().begin = std::move(fn); }
void LauncherLink::setGetMessageByLang(std::function<std::string(const std::string&, const std::string&)> fn) {
  links().getMessageByLang = std::move(fn);
}
void LauncherLink::setClearErrorLog(std::function<void()> fn) { links().clearErrorLog = std::move(fn); }
// Drops all four callbacks at once.
void LauncherLink::reset() { links() = Links{}; }
