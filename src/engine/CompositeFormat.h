// Composite formats as .NET writes them, over string arguments: "{0}",
// "{1,-8}" (padded to 8, left-aligned), "{2:N}" (the format part ignored:
// strings have none), "{{" and "}}". The log functions of the host and the
// engine's Debug.LogFormat share it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// nullopt when the format does not parse or names a missing argument.
std::optional<std::string> CompositeFormat(std::string_view format, const std::vector<std::string>& args);
// The format itself when it does not parse.
std::string CompositeFormatOrVerbatim(std::string_view format, const std::vector<std::string>& args);

}  // namespace engine
