#include "tools/Demo.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/Milestones.h"
#include "tools/Runner.h"

namespace tools {

namespace {

// The smallest first scene the client boots: the launch nodes with their
// cameras, tags and layers.
constexpr const char* kMinimalScene = R"({
  "tags": ["ForwardRoot", "UIRoot"],
  "layers": {"Forward": 8},
  "objects": [
    {"name": "ForwardCanvas", "layer": "Forward",
     "rect": {"anchorMin": [0,0], "anchorMax": [0,0], "pivot": [0.5,0.5], "sizeDelta": [1334,750], "anchoredPosition": [0,0,0]},
     "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}]},
    {"name": "Canvas", "layer": "UI",
     "rect": {"anchorMin": [0,0], "anchorMax": [0,0], "pivot": [0.5,0.5], "sizeDelta": [1334,750], "anchoredPosition": [0,0,0]},
     "components": [{"type": "Canvas"}, {"type": "CanvasScaler"}]},
    {"name": "ForwardCamera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
    {"name": "GameManager"}
  ]
})";

constexpr const char* kAppJson = R"({"version": "1.0.0", "identifier": "com.velmor.demo", "versionCode": 1})";

bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

int runDemo(const DemoOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = options.keepDir.empty()
                      ? fs::temp_directory_path(ec) / ("velmor-demo-" + std::to_string(::getpid()))
                      : fs::path(options.keepDir);
  fs::path package = root / "package";
  if (!writeFile(package / "app.json", kAppJson) || !writeFile(package / "main.scene.json", kMinimalScene)) {
    std::fprintf(stderr, "velmor demo: cannot write the demo package under %s\n", root.c_str());
    return 1;
  }

  RunOptions run;
  run.package = package.string();
  run.data = (root / "data").string();
  run.platform = options.platform;
  run.frames = 60;
  run.stepped = true;
  run.quiet = true;

  auto started = std::chrono::steady_clock::now();
  int code = runClient(run);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf("velmor demo: booted the first scene on %s and ran %lld frames in %.3f s (exit %d)\n",
              engine::platformName(options.platform), static_cast<long long>(run.frames), seconds, code);
  for (auto& [name, at] : engine::Milestones::all()) std::printf("  %-14s at %.3f s\n", name.c_str(), at);
  if (options.keepDir.empty()) fs::remove_all(root, ec);
  return code;
}

}  // namespace tools
