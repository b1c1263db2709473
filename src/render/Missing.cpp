// Once-only log lines for what the renderer could not find.
#include "render/Missing.h"

#include <set>
#include <utility>

#include "engine/Log.h"

namespace render {

void reportMissing(const std::string& kind, const std::string& name, const std::string& consequence,
                   MissingLevel level) {
  static std::set<std::pair<std::string, std::string>> reported;
  if (!reported.emplace(kind, name).second) return;
  const std::string line = "render: no " + kind + " \"" + name + "\" (" + consequence + ")";
  if (level == MissingLevel::Info) engine::Log::info(line);
  else engine::Log::warning(line);
}

}  // namespace render
