// The host's own first scene: the launcher's scene object with the canvases,
// cameras and loading-screen nodes it expects, and "GameManager". Packed into
// every package whose content brings no first scene of its own. Built into
// the tools library from content/package/main.scene.json, so an installed
// binary carries it.
#pragma once

#include <string_view>

namespace tools {

// The entry the client loads first (`velmor run --scene` by default).
inline constexpr const char* kFirstSceneName = "main.scene.json";

// The scene file's text.
std::string_view hostFirstScene();

}  // namespace tools
