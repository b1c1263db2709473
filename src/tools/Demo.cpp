// `velmor demo`: pack, serve in process, boot, summarise.
#include "tools/Demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/BundleScramble.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/SceneLoader.h"
#include "core/AppConst.h"
#include "lua/bind/Bootstrap.h"
#include "tools/CatchPlay.h"
#include "tools/DevServers.h"
#include "tools/Faults.h"
#include "tools/GameServer.h"
#include "tools/Pack.h"
#include "tools/Runner.h"
#include "update/DownLoadHelper.h"
#include "update/FileSafety.h"

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The boot road in the order the client passes it: the host's milestones,
// and the stages of the demo scripts, which the host cannot see. A script
// stage is reached when the scripts print its line.
struct ScriptStage {
  const char* name;
  const char* line;  // what the demo scripts print (Logic/MainPanel.lua, Logic/Network.lua)
};
const ScriptStage kScriptStages[] = {
    {"panel", "MainPanel: panel opened"},    {"tween", "MainPanel: tween done"},
    {"bag", "Bag: drag Gem from"},           {"drop", "Bag: Gem dropped on"},
    {"guide", "Guide: mask over"},
    {"click", "MainPanel: start clicked"},   {"sound", "MainPanel: sound playing"},
    {"login", "Network: login answered"},    {"battle", "Battle: started with"},
    {"hit", "Battle: hit "},                 {"battle-end", "Battle: ended"},
    {"translate", "Translate: chat line translated "},
    {"video", "Video: playing frame"},
    {"catch", "Catch: game started"},
};
const char* const kStages[] = {"status", "update-done", "lua-started", "prepare-load", "panel",  "tween",
                               "bag",    "drop",        "guide",
                               "click",  "sound",       "connected",   "login",        "translate", "battle",
                               "hit",    "battle-end",  "video",       "catch"};

const ScriptStage* scriptStage(const std::string& name) {
  for (const auto& stage : kScriptStages)
    if (name == stage.name) return &stage;
  return nullptr;
}

// Watches the log for the scripts' stage lines. Any thread may log, so it
// only records what it saw; the frame loop turns that into milestones.
class ScriptStageWatch final : public engine::LogSink {
 public:
  void write(engine::LogLevel, std::string_view line) override {
    for (size_t i = 0; i < std::size(kScriptStages); ++i) {
      const size_t at = line.find(kScriptStages[i].line);
      if (at == std::string_view::npos) continue;
      std::lock_guard lock(mutex_);
      if (details_[i].empty()) details_[i] = std::string(line.substr(at + std::strlen(kScriptStages[i].line)));
      seen_[i] = true;
    }
  }
  // Marks the stages seen so far as reached.
  void reachSeen() {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < std::size(kScriptStages); ++i)
      if (seen_[i] && !engine::Milestones::reached(kScriptStages[i].name))
        engine::Milestones::reach(kScriptStages[i].name);
  }
  // What followed the stage's line ("" when not seen).
  std::string detail(const char* name) const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < std::size(kScriptStages); ++i)
      if (std::strcmp(kScriptStages[i].name, name) == 0) return details_[i];
    return "";
  }

 private:
  mutable std::mutex mutex_;
  bool seen_[std::size(kScriptStages)] = {};
  std::string details_[std::size(kScriptStages)];
};

// The editor profile reads plain bundles from <cwd>/Assets/StreamingAssets
// and the scripts from <Assets>/<AppName>/Lua, as in a game project: lay
// such a project out from the packed package and the content's scripts.
bool makeEditorProject(const std::filesystem::path& out, const std::filesystem::path& content,
                       const std::filesystem::path& project, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path assets = project / "Assets";
  fs::remove_all(project, ec);
  fs::create_directories(assets, ec);
  fs::copy(out / "package", assets, fs::copy_options::recursive, ec);
  if (ec) {
    error = "cannot copy the package into " + assets.string() + ": " + ec.message();
    return false;
  }
  std::string status;
  int key = 0;
  if (std::string unreadable; engine::SceneLoader::readFile((out / "status.json").string(), status, unreadable)) {
    auto payload = nlohmann::json::parse(status, nullptr, false);
    if (payload.is_object() && payload.contains("abkey") && payload["abkey"].is_number_integer())
      key = payload["abkey"].get<int>();
  }
  for (auto it = fs::recursive_directory_iterator(assets / "StreamingAssets", ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& file = it->path();
    if (!it->is_regular_file(ec) || (file.extension() != ".varn3d" && file.filename() != "StreamingAssets")) continue;
    std::string text;
    if (!engine::SceneLoader::readFile(file.string(), text, error)) return false;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!engine::IsPlain(bytes)) engine::ScrambleInPlace(bytes, key);  // the same XOR undoes it
    if (!engine::IsPlain(bytes)) {
      error = file.string() + " is no bundle after descrambling with key " + std::to_string(key);
      return false;
    }
    if (auto written = update::WriteFileAtomic(file.string(), bytes); !written.ok) {
      error = "cannot write " + file.string() + ": " + written.message;
      return false;
    }
  }
  if (ec) {
    error = "cannot walk " + (assets / "StreamingAssets").string() + ": " + ec.message();
    return false;
  }
  const fs::path scripts = assets / AppConst::AppName / "Lua";
  fs::create_directories(scripts, ec);
  fs::copy(content / "lua", scripts, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy the scripts into " + scripts.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool knownStage(const std::string& name) {
  return std::find_if(std::begin(kStages), std::end(kStages), [&](const char* s) { return name == s; }) != std::end(kStages);
}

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
  if (!options.play.empty()) return playDemoGame(options);
  if (!knownStage(options.until)) {
    std::fprintf(stderr, "velmor demo: --until %s is no stage of the demo\n", options.until.c_str());
    return 2;
  }
  if (std::string why; !parseFaults(options.faults, &why)) {
    std::fprintf(stderr, "velmor demo: bad --faults: %s\n", why.c_str());
    return 2;
  }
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
  // The packed tree on disk before the boot: the client's sync of a large
  // batch (one syncfs) would otherwise also write back the packer's fresh
  // output, and the stage times would count it.
  if (const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  const double packSeconds = secondsSince(started);

  ServeOptions serve;
  serve.content = out.string();
  serve.cdnPorts = {0, 0};
  serve.faults = options.faults;
  serve.gamePort = 0;
  serve.wsPort = 0;
  serve.translatePort = 0;
  DevServers servers;
  std::string error;
  if (!servers.start(serve, &error)) {
    std::fprintf(stderr, "velmor demo: cannot start the servers: %s\n", error.c_str());
    cleanUp();
    return 1;
  }
  std::printf("velmor demo: serving %s\n", servers.describeJson().c_str());

  // The package meta-data of a release build pointed at our own gateway.
  nlohmann::json meta = {{"apptype", 4}, {"address", servers.statusUrl()}, {"platform", "demo"}, {"enableLog", 1},
                         {"translateUrl", servers.translateUrl()}};
  // The Java side's rewarded video loads and pays within the demo's battle.
  meta["java.adtide.loadDelay"] = 0.5;
  meta["java.adtide.rewardDelay"] = 1.0;
  meta["java.adtide.closeDelay"] = 1.2;
  const fs::path metaPath = root / "meta.json";
  if (!update::WriteFileAtomic(metaPath.string(), meta.dump(2)).ok) {
    std::fprintf(stderr, "velmor demo: cannot write %s\n", metaPath.c_str());
    cleanUp();
    return 1;
  }

  RunOptions run;
  const bool android = options.platform == engine::Platform::Android;
  run.package = (android ? out / "package.apk" : out / "package").string();
  const bool editor = options.platform == engine::Platform::Editor;
  const fs::path project = root / "editor";
  if (editor) {
    std::string why;
    if (!makeEditorProject(out, content, project, why)) {
      std::fprintf(stderr, "velmor demo: %s\n", why.c_str());
      servers.stop();
      cleanUp();
      return 1;
    }
    run.package = (project / "Assets").string();
  }
  run.data = (root / "data").string();
  run.meta = metaPath.string();
  run.platform = options.platform;
  // Script stages have no host event: the run stops once the scripts printed the stage's line.
  const ScriptStage* untilScript = scriptStage(options.until);
  run.until = untilScript ? "" : options.until;
  // Without package meta-data the launcher starts on the test channel and
  // shows the server picker: point every gateway at ours and pick the
  // release channel, as the Android meta-data does.
  if (!android) {
    run.gateway = servers.statusUrl();
    run.pick = "btn_google";
  }
  run.gameServer = options.websocket ? servers.game().wsUrl() : servers.game().tcpAddress();
  run.translateUrl = servers.translateUrl();  // the profiles without meta-data
  std::printf("velmor demo: the scripts log in to %s\n", run.gameServer.c_str());
  auto stages = std::make_shared<ScriptStageWatch>();
  engine::Log::addSink(stages);
  // The player's hands: once the scripts offer the bag and the guide, the
  // demo drags the gem to the other slot, then taps beside the guide's hole
  // (the mask catches it) and on the start button through it.
  auto fed = std::make_shared<std::pair<bool, bool>>(false, false);
  run.stopWhen = [stages, untilScript, fed] {
    if (float x1, y1, x2, y2; !fed->first && std::sscanf(stages->detail("bag").c_str(), " %f %f to %f %f", &x1, &y1, &x2, &y2) == 4) {
      fed->first = true;
      engine::Input::drag({x1, y1}, {x2, y2}, 8);
    }
    if (float x, y, bx, by; !fed->second &&
        std::sscanf(stages->detail("guide").c_str(), " %*[^,], press at %f %f, beside at %f %f", &x, &y, &bx, &by) == 4) {
      fed->second = true;
      engine::Input::tap({bx, by});
      engine::Input::tap({x, y}, 4);
    }
    stages->reachSeen();
    return untilScript && engine::Milestones::reached(untilScript->name);
  };
  if (!options.shotsDir.empty()) {
    const fs::path dir = fs::absolute(options.shotsDir, ec);
    // The stages up to --until, in boot order, with the loading screen part-way and a download's batch.
    std::vector<std::string> stages = {"status", "loading", DownLoadHelper::kStartedMilestone,
                                       DownLoadHelper::kDoneMilestone};
    for (const char* stage : kStages) {
      if (std::strcmp(stage, "status") != 0) stages.push_back(stage);
      if (options.until == stage) break;
    }
    for (const std::string& stage : stages) run.shots.push_back(stage + "=" + (dir / (stage + ".png")).string());
  }
  std::vector<std::string> shotsWritten;
  run.shotsWritten = &shotsWritten;
  run.screen = options.screen;
  run.timeoutSeconds = 60;
  run.fps = options.fps;
  run.stepped = options.stepped;
  run.strictFps = options.strictFps;
  run.maxExtraFrames = options.maxExtraFrames;
  run.quiet = true;
  run.logFile = (root / "client.log").string();

  auto booted = Clock::now();
  // The editor finds its streaming assets from the working directory.
  const fs::path workingDir = fs::current_path(ec);
  if (editor) fs::current_path(project, ec);
  int code = runClient(run);
  if (editor) fs::current_path(workingDir, ec);
  const double bootSeconds = secondsSince(booted);
  engine::Log::removeSink(stages);
  servers.stop();
  if (code == 0 && untilScript && !engine::Milestones::reached(untilScript->name)) {
    std::fprintf(stderr, "velmor demo: the scripts did not reach \"%s\" in time\n", untilScript->name);
    code = 1;
  }

  std::printf("velmor demo: %s on %s, exit %d\n", code == 0 ? "done" : "stopped early",
              engine::platformName(options.platform), code);
  std::printf("  %-14s %8.3f s\n", "pack", packSeconds);
  double previous = 0;
  auto printStage = [&](const char* stage, double at) {
    std::printf("  %-14s %8.3f s  (+%.3f s)\n", stage, at, at - previous);
    previous = at;
  };
  // Wall-clock moments of reaching each stage, from the start of the boot:
  // a frame that blocked is charged to the stage it blocked.
  auto wallAt = [&](const char* stage) -> double {
    const auto when = engine::Milestones::reachedAtWall(stage);
    return when ? std::chrono::duration<double>(*when - booted).count() : -1;
  };
  // In the order they were reached: the translation runs beside the battle,
  // so a stage may come before one listed ahead of it. A start that
  // downloads shows its batch too; stages not reached come last.
  std::vector<std::pair<const char*, double>> reached;
  std::vector<const char*> missing;
  for (const char* stage : kStages) {
    if (const double at = wallAt(stage); at >= 0) reached.emplace_back(stage, at);
    else missing.push_back(stage);
    if (std::strcmp(stage, "status") == 0)
      for (const char* batch : {DownLoadHelper::kStartedMilestone, DownLoadHelper::kDoneMilestone})
        if (const double when = wallAt(batch); when >= 0) reached.emplace_back(batch, when);
  }
  std::stable_sort(reached.begin(), reached.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [stage, at] : reached) printStage(stage, at);
  for (const char* stage : missing) std::printf("  %-14s %8s\n", stage, "-");
  std::printf("  %-14s %8.3f s\n", "boot total", bootSeconds);
  if (const std::string reply = stages->detail("login"); !reply.empty())
    std::printf("  %-14s%s\n", "login reply", reply.c_str());
  if (const std::string line = stages->detail("translate"); !line.empty())
    std::printf("  %-14s %s\n", "chat line", line.c_str());
  for (const std::string& shot : shotsWritten) std::printf("  %-14s %s\n", "picture", shot.c_str());
  if (!options.keepDir.empty()) std::printf("  kept in %s (client.log, out/, data/)\n", root.c_str());
  cleanUp();
  return code;
}

}  // namespace tools
