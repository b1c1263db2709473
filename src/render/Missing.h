// What could not be drawn as asked (a sprite nobody loaded, a font file that
// is not a font) is named once per process in the log, however many frames
// or shots meet it again.
#pragma once

#include <string>

namespace render {

enum class MissingLevel { Info, Warning };

// "render: no sprite \"ui/bar\" (drawn as a placeholder)" the first time a
// (kind, name) pair is reported; nothing after that.
void reportMissing(const std::string& kind, const std::string& name, const std::string& consequence,
                   MissingLevel level = MissingLevel::Warning);

}  // namespace render
