// `velmor run`: boots the client headless from its package against the
// servers named in its meta-data, and runs frames until an event, a frame
// count, a timeout or the application quits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Clock.h"

namespace tools {

struct RunOptions {
  std::string package;   // folder, or the .apk on Android
  std::string data;      // persistent data path
  std::string meta;      // Android package meta-data (flat JSON object)
  engine::Platform platform = engine::Platform::Android;
  std::string scene = "main.scene.json";  // first scene, inside the package ("NAME" means NAME.scene.json)
  std::string until;     // milestone to stop at (status, update-done, ...)
  double timeoutSeconds = 0;  // 0: none
  int64_t frames = -1;        // negative: no limit
  double fps = 30;
  bool stepped = false;  // fixed steps without sleeping (fast, deterministic)
  // Every frame paced at `fps` even while work waits (a phone's pacing);
  // otherwise a frame with work waiting runs at once, up to maxExtraFrames
  // early frames within one paced frame.
  bool strictFps = false;
  int maxExtraFrames = engine::WallClock::kDefaultMaxExtraFrames;
  std::string screen;    // "WxH"
  std::string pick;      // server-picker button to press headless (HttpView::kButtonNames)
  std::string logFile;
  std::string analyticsLog;  // the analytics, attribution and crash-report calls (JSON lines)
  bool quiet = false;    // no engine log on stderr
  // Status gateway ("http://HOST:PORT" or HOST:PORT) for profiles without
  // package meta-data: the launcher's first address and every gateway of
  // the deployment (the server picker's buttons among them).
  std::string gateway;
  // Game server the scripts connect to: HOST:PORT (TCP) or a ws:// URL;
  // it becomes AppConst.SocketAddress / SocketPort before the boot.
  std::string gameServer;
  // The machine-translation service (http:// or https:// URL) and the PEM
  // file of the authorities its certificate is checked against, for packages
  // whose meta-data names none ("translateUrl", "translateCaFile" win).
  std::string translateUrl;
  std::string translateCaFile;
  // Scheduled input (engine/InputScript.h): key presses, taps and drags at
  // given frames or times; "" for none.
  std::string input;
  // Checked before every frame like `until`; true ends the run with 0.
  std::function<bool()> stopWhen;
  // Pictures of the screen, "STAGE=FILE.png" each (Shots.h).
  std::vector<std::string> shots;
  // Filled with the pictures written, in the order taken.
  std::vector<std::string>* shotsWritten = nullptr;
};

// The format of --input files, as `velmor run --help` shows it.
extern const char* const kInputFormatHelp;

// The events `until` knows (the host's milestones).
extern const char* const kUntilEvents[5];

// The loading screen is drawn on stdout (LoadingView). A popup whose buttons
// only quit (no network, client disabled, maintenance) ends the run with its
// text on stderr and exit code 3; nobody headless could answer it.
//
// Exit codes: 0 done (the event was reached, or frames/timeout ran out
// without an event asked for, or the scripts quit with 0); 1 failure (the
// event was not reached in time, a boot error, a shot that could not be
// written); 2 an unknown --pick button, a malformed --gateway, --game-server,
// --translate-url or --shot, an --input file that cannot be read or does not parse; 3 a
// launch-blocking popup;
// otherwise the code the application quit with.
int runClient(const RunOptions& options);

}  // namespace tools
