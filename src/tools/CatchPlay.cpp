// The catch bot: packs the demo, runs its catch scene on the stepped clock
// and steers the catcher with the arrow keys.
#include "tools/CatchPlay.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "lua/bind/Bootstrap.h"
#include "minigame/SmallGame.h"
#include "tools/Pack.h"
#include "tools/Runner.h"

namespace tools {

// Plays the catch game without a person: it packs the content, runs the client for a fixed number
// of frames and reports the score. The client calls back into a hook while it runs, and there the
// bot seeds the game once, notes the score and picks a key from the catcher's and the items'
// positions. The working folder is temporary and removed at the end unless the options name one to
// keep.
const char* const kPlayableGames[1] = {"catch"};

namespace {

using engine::Input;
using engine::KeyCode;

// Holds at most one arrow key, changing only on a change of mind.
class ArrowKeys {
 public:
  void hold(std::optional<KeyCode> key) {
    // Repeating the same choice sends no event. On a change the old key goes up before the new one
    // goes down, so left and right are never held together.
    if (key == held_) return;
    if (held_) Input::keyUp(*held_);
    if (key) Input::keyDown(*key);
    held_ = key;
  }

 private:
  std::optional<KeyCode> held_;
};

// The key that brings the catcher under the lowest item still above it, or
// none when it is under it already (within one frame's move) or nothing falls.
std::optional<KeyCode> steer(const SmallGame& game, float frameSeconds) {
  const engine::Transform* player = game._player.get();
  if (!player) return std::nullopt;
  const engine::Vector3 at = player->position();
  const engine::Transform* target = nullptr;
  for (const auto& item : game.fus) {
    const engine::Transform* t = item.get();
    // An item level with the catcher still counts; one below it is lost and ignored.
    if (!t || t->position().y < at.y) continue;
    if (!target || t->position().y < target->position().y) target = t;
  }
  if (!target) return std::nullopt;
  const float dx = target->position().x - at.x;
  // Half of one frame's move, so that the catcher does not swing around its target: with a move of
  // 0.1 an offset of 0.08 overshoots by 0.02, which is within the reach of 0.05.
  const float reach = SmallGame::kPlayerSpeed * frameSeconds / 2;
  if (dx > reach) return KeyCode::RightArrow;
  if (dx < -reach) return KeyCode::LeftArrow;
  return std::nullopt;
}

}  // namespace

int playDemoGame(const DemoOptions& options) {
  namespace fs = std::filesystem;
  if (options.play != kPlayableGames[0]) {
    std::fprintf(stderr, "velmor demo: --play %s is no game of the demo (catch)\n", options.play.c_str());
    return 2;
  }
  // Written as a negated test so that NaN, which fails every comparison, is refused too.
  if (!(options.seconds > 0) || options.seconds > 24 * 3600) {
    std::fprintf(stderr, "velmor demo: --seconds must be above 0 and at most a day\n");
    return 2;
  }
  std::error_code ec;
  const fs::path root = options.keepDir.empty()
                            ? fs::temp_directory_path(ec) / ("velmor-play-" + std::to_string(::getpid()))
                            : fs::absolute(options.keepDir, ec);
  auto cleanUp = [&] {
    if (options.keepDir.empty()) fs::remove_all(root, ec);
  };
  const fs::path out = root / "out";

  PackOptions pack;
  pack.contentDir = options.content.empty() ? defaultDemoContent() : options.content;
  pack.outDir = out.string();
  pack.extraLuaAssets = lua::BootstrapLuaAssets();
  if (auto packed = tools::pack(pack); !packed.ok) {
    std::fprintf(stderr, "velmor demo: pack failed: %s\n", packed.error.c_str());
    cleanUp();
    return 1;
  }

  RunOptions run;
  const bool android = options.platform == engine::Platform::Android;
  run.package = (android ? out / "package.apk" : out / "package").string();
  run.data = (root / "data").string();
  run.platform = options.platform;
  run.scene = "catch.scene.json";
  run.stepped = true;
  run.fps = options.fps;
  // 60 s at 60 fps are 3600 frames; 0.001 s would round to 0, so at least one frame runs.
  run.frames = std::max<int64_t>(1, std::llround(options.seconds * options.fps));
  run.screen = options.screen;
  run.quiet = true;
  run.logFile = (root / "client.log").string();
  if (!options.shotsDir.empty()) run.shots.push_back("end=" + (fs::absolute(options.shotsDir, ec) / "catch.png").string());
  std::vector<std::string> shotsWritten;
  run.shotsWritten = &shotsWritten;

  bool seeded = false;
  int32_t score = 0, missed = 0;
  ArrowKeys keys;
  const float frameSeconds = static_cast<float>(1.0 / options.fps);
  // Returning false each time leaves the length of the run to run.frames.
  run.stopWhen = [&] {
    SmallGame* game = SmallGame::Instace();
    if (!game) return false;
    // Seeds once, at the first call that finds a game, and before the first steering.
    if (!seeded) {
      game->Seed(options.seed);
      seeded = true;
    }
    score = game->scroe;
    missed = game->missed;
    keys.hold(steer(*game, frameSeconds));
    return false;
  };

  const int code = runClient(run);
  // Reads the final values if the game still exists; otherwise those from the last hook call
  // stand.
  if (SmallGame* game = SmallGame::Instace()) {
    score = game->scroe;
    missed = game->missed;
  }
  // Only a successful run is judged here, so a failed one keeps its own exit code.
  if (code == 0 && !seeded) {
    std::fprintf(stderr, "velmor demo: the catch scene has no SmallGame\n");
    cleanUp();
    return 1;
  }
  std::printf("velmor demo: catch, %.3f s in %lld frames at %g fps, seed %u\n", options.seconds,
              static_cast<long long>(run.frames), options.fps, options.seed);
  std::printf("  %-14s %d\n", "score", score);
  std::printf("  %-14s %d\n", "missed", missed);
  for (const std::string& shot : shotsWritten) std::printf("  %-14s %s\n", "picture", shot.c_str());
  if (!options.keepDir.empty()) std::printf("  kept in %s (client.log, out/, data/)\n", root.c_str());
  cleanUp();
  return code;
}

}  // namespace tools
