#include "tools/Demo.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/Milestones.h"
#include "lua/bind/Bootstrap.h"
#include "tools/DevServers.h"
#include "tools/Pack.h"
#include "tools/Runner.h"

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool writeFileAtomic(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// The boot road in the order the client passes it.
const char* const kStages[] = {"status", "update-done", "lua-started", "prepare-load", "connected"};

}  // namespace

std::string defaultDemoContent() {
#ifdef VELMOR_DEMO_CONTENT
  return VELMOR_DEMO_CONTENT;
#else
  return "content/demo";
#endif
}

int runDemo(const DemoOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = options.keepDir.empty()
                            ? fs::temp_directory_path(ec) / ("velmor-demo-" + std::to_string(::getpid()))
                            : fs::absolute(options.keepDir, ec);
  const fs::path out = root / "out";
  const std::string content = options.content.empty() ? defaultDemoContent() : options.content;
  auto cleanUp = [&] {
    if (options.keepDir.empty()) fs::remove_all(root, ec);
  };

  std::printf("velmor demo: packing %s\n", content.c_str());
  auto started = Clock::now();
  PackOptions pack;
  pack.contentDir = content;
  pack.outDir = out.string();
  pack.extraLuaAssets = lua::BootstrapLuaAssets();
  auto packed = tools::pack(pack);
  if (!packed.ok) {
    std::fprintf(stderr, "velmor demo: pack failed: %s\n", packed.error.c_str());
    cleanUp();
    return 1;
  }
  const double packSeconds = secondsSince(started);

  ServeOptions serve;
  serve.content = out.string();
  serve.cdnPorts = {0, 0};
  serve.faults = options.faults;
  DevServers servers;
  std::string error;
  if (!servers.start(serve, &error)) {
    std::fprintf(stderr, "velmor demo: cannot start the servers: %s\n", error.c_str());
    cleanUp();
    return 1;
  }
  std::printf("velmor demo: serving %s\n", servers.describeJson().c_str());

  // The package meta-data of a release build pointed at our own gateway.
  nlohmann::json meta = {{"apptype", 4}, {"address", servers.statusUrl()}, {"platform", "demo"}, {"enableLog", 1}};
  const fs::path metaPath = root / "meta.json";
  if (!writeFileAtomic(metaPath, meta.dump(2))) {
    std::fprintf(stderr, "velmor demo: cannot write %s\n", metaPath.c_str());
    cleanUp();
    return 1;
  }

  RunOptions run;
  const bool android = options.platform == engine::Platform::Android;
  run.package = (android ? out / "package.apk" : out / "package").string();
  run.data = (root / "data").string();
  run.meta = metaPath.string();
  run.platform = options.platform;
  run.until = options.until;
  run.timeoutSeconds = 60;
  run.fps = options.fps;
  run.quiet = true;
  run.logFile = (root / "client.log").string();

  auto booted = Clock::now();
  const int code = runClient(run);
  const double bootSeconds = secondsSince(booted);
  servers.stop();

  std::printf("velmor demo: %s on %s, exit %d\n", code == 0 ? "done" : "stopped early",
              engine::platformName(options.platform), code);
  std::printf("  %-14s %8.3f s\n", "pack", packSeconds);
  double previous = 0;
  for (const char* stage : kStages) {
    const double at = engine::Milestones::reachedAt(stage);
    if (at < 0) {
      std::printf("  %-14s %8s\n", stage, "-");
      continue;
    }
    std::printf("  %-14s %8.3f s  (+%.3f s)\n", stage, at, at - previous);
    previous = at;
  }
  std::printf("  %-14s %8.3f s\n", "boot total", bootSeconds);
  if (!options.keepDir.empty()) std::printf("  kept in %s (client.log, out/, data/)\n", root.c_str());
  cleanUp();
  return code;
}

}  // namespace tools
