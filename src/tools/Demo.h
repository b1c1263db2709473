// `velmor demo`: packs the demo content, serves it (status gateway, CDN
// hosts, game server) on loopback ports chosen by the kernel, boots the
// client through the whole road up to the scripts' game-server login and
// prints how long each stage took.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Application.h"
#include "engine/Clock.h"

namespace tools {

struct DemoOptions {
  engine::Platform platform = engine::Platform::Android;
  std::string content;   // content folder; the demo content by default
  std::string faults;    // fault rules for the servers
  std::string keepDir;   // keep the packed content, data and log here
  // A host event (Runner.h kUntilEvents), or a stage of the demo scripts:
  // "panel", "tween", "click", "sound", "login" (the login request answered),
  // "translate" (a chat line translated by the translation service, asked
  // for once the login is answered),
  // "battle" (both characters in), "hit" (the projectile struck), "battle-end"
  // (the battle roots cleared), "video" (the video panel's clip playing after
  // it), "catch" (the catch mini-game opened after the clip).
  std::string until = "catch";
  bool websocket = false;  // log in over WebSocket instead of TCP
  double fps = 60;
  bool stepped = false;  // fixed frame steps that wait only for the network
  bool strictFps = false;  // as RunOptions
  int maxExtraFrames = engine::WallClock::kDefaultMaxExtraFrames;
  std::string screen;    // "WxH"; the engine's default size when empty
  // One picture per stage reached, DIR/<stage>.png, and DIR/loading.png of
  // the loading screen part-way through the start-up's progress.
  std::string shotsDir;
  // A mini-game played by a bot instead of the boot road ("catch"; see
  // CatchPlay.h), for `seconds` of game time with the spawn seed `seed`.
  std::string play;
  double seconds = 60;
  uint32_t seed = 1;
};

// The demo content of the source tree this binary was built from.
std::string defaultDemoContent();

// Exit codes as runClient's; 2 also for an unknown --until stage or
// malformed fault rules.
int runDemo(const DemoOptions& options);

}  // namespace tools
