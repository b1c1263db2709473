// LangManager: loading and reading the language table.
#include "ui/LangManager.h"

#include "core/HostLog.h"
#include "engine/StateReset.h"

// Holds one process-wide text table and the code that fills and reads it. Both Init overloads add
// to what is already stored, so switching language without reset() keeps old keys that the new
// lines lack.
std::map<std::string, std::string> LangManager::langDict;

namespace {

// False when the line has no "|" (nothing to store).
bool storeLine(const std::string& line) {
  // "12|Hello|x" has bar 2 and end 8, so the key is "12" and the text is the 5 characters "Hello".
  const size_t bar = line.find('|');
  if (bar == std::string::npos) return false;
  const size_t end = line.find('|', bar + 1);
  LangManager::langDict[line.substr(0, bar)] = line.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  return true;
}

void warnSkipped(size_t skipped) {
  if (skipped) HostLog::LogWarning("LangManager.Init: " + std::to_string(skipped) + " line(s) without \"|\" skipped");
}

}  // namespace

void LangManager::Init(const std::vector<std::optional<std::string>>& contents) {
  size_t skipped = 0;
  for (const auto& line : contents)
    if (line && !line->empty() && !storeLine(*line)) ++skipped;
  warnSkipped(skipped);
}

void LangManager::Init(const std::vector<std::string>& contents) {
  size_t skipped = 0;
  for (const auto& line : contents)
    if (!line.empty() && !storeLine(line)) ++skipped;
  warnSkipped(skipped);
}

std::string LangManager::getLang(const std::string& key) {
  // find() rather than [], which would insert an empty entry for each unknown key.
  auto it = langDict.find(key);
  return it == langDict.end() ? std::string() : it->second;
}

void LangManager::reset() { langDict.clear(); }
const engine::StateReset dictReset(&LangManager::reset);
