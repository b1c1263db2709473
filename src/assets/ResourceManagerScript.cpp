// ResourceManager: what it asks of the scripts.
#include <charconv>

#include "assets/ResourceManager.h"
#include "core/ScriptCall.h"
#include "core/HostLog.h"

// Asks the scripts for the remoteCdnOpen value and stores it as an integer, accepting a string, an
// integer or a double, which is cut to its whole part: 1.9 gives 1.
void ResourceManager::isRemoteCdnOpen() {
  HostLog::Log("isRemoteCdnOpen");
  auto result = ScriptCall::CallMethod("GlobalData", "GetValue", {std::string("remoteCdnOpen")});
  std::string text;
  if (result && !result->empty()) {
    const ScriptValue& v = result->front();
    if (auto* s = std::get_if<std::string>(&v)) text = *s;
    else if (auto* i = std::get_if<int64_t>(&v)) text = std::to_string(*i);
    else if (auto* d = std::get_if<double>(&v)) text = std::to_string(static_cast<int64_t>(*d));
  }
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end check is what rejects
  // "1x"; empty text fails through ec.
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    // Not a number: the flag keeps its value.
    HostLog::LogError("isRemoteCdnOpen: not an integer: " + text);
  } else {
    remoteCdnOpen = value;
  }
  HostLog::Log("isRemoteCdnOpen:" + std::to_string(remoteCdnOpen));
}
