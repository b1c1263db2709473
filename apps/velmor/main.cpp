// The velmor command: pack content, serve it, run the client, or the demo.
// Exit codes: 0 success, 1 failure, 2 bad usage.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "tools/Demo.h"
#include "tools/Pack.h"
#include "tools/Runner.h"
#include "tools/Serve.h"

namespace {

// Declares four subcommands whose options CLI11 writes straight into per-command option structs
// while it parses, and then hands the struct of the chosen one to its function in tools. Values
// that need work after parsing (the pack key, the CDN port list, the platform names) go into
// locals of main first and are converted just before the call. Parsing and running have separate
// try blocks, so that a bad command line and a failed run end with different exit codes. A return
// value from the tools function becomes the process exit code unchanged.
constexpr const char* kVersion = "velmor 0.1.0";

// Dereferences the lookup result without a test, so the name must already have passed the IsMember
// check on its option.
engine::Platform parsePlatform(const std::string& name) {
  return *engine::platformFromName(name);  // validated by CLI::IsMember
}

// Splits the text at commas and keeps the order given: "8080,0" yields {8080, 0}. Errors are
// thrown as CLI::ValidationError so that main reports them as bad usage, although this runs after
// CLI11 has finished parsing.
std::vector<int> parsePorts(const std::string& text) {
  std::vector<int> ports;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t used = 0;
    int port = std::stoi(item, &used);
    // stoi stops at the first character that is not a digit, so the length test catches trailing
    // text: for "80x" used is 2 but the item has 3 characters. The range test refuses numbers such
    // as 70000, while 0 passes because it asks for any free port.
    if (used != item.size() || port < 0 || port > 65535) throw CLI::ValidationError("--cdn-ports", "bad port " + item);
    ports.push_back(port);
  }
  // Empty text produces no items, so the loop never runs and the list has to be refused here.
  if (ports.empty()) throw CLI::ValidationError("--cdn-ports", "no port given");
  return ports;
}

// The names accepted by --platform of both run and demo, matched exactly, so "Android" is refused.
// Each entry must be one that engine::platformFromName knows, since parsePlatform relies on it;
// add a name there before adding it here.
const std::vector<std::string> kPlatforms = {"android", "ios", "desktop", "editor"};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Velmor host: pack, serve and run a Lua-scripted game client headless"};
  app.set_version_flag("--version", kVersion);
  // Exactly one subcommand must be given; otherwise parse throws and the program ends with code 2.
  // The dispatch at the end of main depends on this.
  app.require_subcommand(1);

  // pack
  tools::PackOptions pack;
  // -1 means that --key was not given. It can't collide with a real key, because the option only
  // admits 0 to 255 and 0 is a valid choice.
  int packKey = -1;
  auto* packCmd = app.add_subcommand("pack", "Build bundles, manifests, the CDN tree and the package from a content folder");
  packCmd->add_option("CONTENT_DIR", pack.contentDir, "Content folder: content.json, lua/, bundles/, basedata/, game/, and scene/ whose "
                  "main.scene.json replaces the host's own first scene")
      ->required()->check(CLI::ExistingDirectory);
  packCmd->add_option("--out", pack.outDir, "Output folder")->required();
  packCmd->add_option("--key", packKey, "Bundle scrambling key (default: content.json abkey)")->check(CLI::Range(0, 255));
  packCmd->add_option("--cdn-dir", pack.cdnDir, "CDN folder name (default: content.json cdn_dir)");
  packCmd->add_option("--sign-key", pack.signKeyFile, "Ed25519 private key (PEM) that signs the Lua bundle")
      ->check(CLI::ExistingFile);

  // serve
  tools::ServeOptions serve;
  // Kept as text because the option holds a list, which parsePorts turns into numbers after
  // parsing. The default "0" becomes a list with one entry, port 0.
  std::string cdnPorts = "0";
  auto* serveCmd = app.add_subcommand("serve", "Development servers on loopback: status gateway, CDN hosts, game server");
  serveCmd->add_option("--content", serve.content, "Output folder of velmor pack")->required()->check(CLI::ExistingDirectory);
  // capture_default_str copies the variable's value at this moment into the help text, so a
  // default has to be set before the option is added, here and for the options below.
  serveCmd->add_option("--bind", serve.bind, "Address to bind")->capture_default_str();
  serveCmd->add_option("--status-port", serve.statusPort, "Status gateway port (0: any)")->capture_default_str();
  serveCmd->add_option("--cdn-ports", cdnPorts, "CDN host ports, comma-separated (0: any)")->capture_default_str();
  serveCmd->add_option("--game-port", serve.gamePort, "Game server TCP port (0: any)");
  serveCmd->add_option("--ws-port", serve.wsPort, "Game server WebSocket port (0: any)");
  serveCmd->add_option("--faults", serve.faults, "Fault rules, inline or @FILE");
  serveCmd->add_flag("--log-requests", serve.logRequests, "Log one line per request served");
  serveCmd->add_option("--translate-port", serve.translatePort, "Machine-translation service stand-in port (0: any)");
  serveCmd->add_option("--tls-cert", serve.tlsCert, "PEM certificate: the translation service answers over TLS")
      ->check(CLI::ExistingFile);
  serveCmd->add_option("--tls-key", serve.tlsKey, "PEM private key of --tls-cert")->check(CLI::ExistingFile);
  serveCmd->add_option("--translate-api-key", serve.translateApiKey,
                       "Service key the translation service accepts (others get 403; default: any)");

  // run
  tools::RunOptions run;
  // A string, not an engine::Platform, so that IsMember can compare it with kPlatforms; it is
  // converted once run is known to be the chosen command.
  std::string runPlatform = "android";
  auto* runCmd = app.add_subcommand("run", "Boot the client headless from its package");
  runCmd->add_option("--package", run.package, "Package folder, or the .apk on Android")->required();
  runCmd->add_option("--data", run.data, "Persistent data folder");
  runCmd->add_option("--meta", run.meta, "Android package meta-data (flat JSON object)");
  runCmd->add_option("--platform", runPlatform, "Platform profile")->check(CLI::IsMember(kPlatforms))->capture_default_str();
  runCmd->add_option("--scene", run.scene, "First scene inside the package (NAME or NAME.scene.json)")->capture_default_str();
  runCmd->add_option("--until", run.until, "Stop once this event is reached (status, update-done, lua-started, prepare-load, connected: event 101 delivered)");
  runCmd->add_option("--timeout", run.timeoutSeconds, "Give up after this many seconds of frame time")->check(CLI::NonNegativeNumber);
  runCmd->add_option("--frames", run.frames, "Stop after this many frames");
  // The lower bound keeps zero and negative rates out. The demo command takes the same option with
  // a far higher upper bound, so the two ranges are not interchangeable.
  runCmd->add_option("--fps", run.fps, "Target frame rate")->check(CLI::Range(1.0, 1000.0))->capture_default_str();
  runCmd->add_flag("--stepped", run.stepped, "Fixed frame steps without sleeping");
  runCmd->add_flag("--strict-fps", run.strictFps, "Pace every frame at --fps, even while work waits (a phone's pacing)");
  runCmd->add_option("--max-extra-frames", run.maxExtraFrames,
                     "Frames run early for waiting work within one paced frame (0: none)")
      ->check(CLI::NonNegativeNumber)->capture_default_str();
  runCmd->add_option("--screen", run.screen, "Screen size WxH");
  runCmd->add_option("--shot", run.shots,
                     "Write a picture of the screen when STAGE is reached: STAGE=FILE.png (repeatable; stages as for "
                     "--until, and frame:N, loading, end)");
  runCmd->add_option("--pick", run.pick, "Server-picker button to press");
  runCmd->add_option("--gateway", run.gateway, "Status gateway (http://HOST:PORT) for profiles without package meta-data");
  runCmd->add_option("--game-server", run.gameServer, "Game server for the scripts: HOST:PORT (TCP) or ws://HOST:PORT");
  runCmd->add_option("--translate-url", run.translateUrl,
                     "Machine-translation service (http(s)://HOST:PORT) unless the meta-data names one (translateUrl)");
  runCmd->add_option("--translate-ca", run.translateCaFile,
                     "PEM authorities the translation service's certificate is checked against (translateCaFile)")
      ->check(CLI::ExistingFile);
  runCmd->add_option("--log-file", run.logFile, "Also write the log to this file");
  runCmd->add_option("--analytics-log", run.analyticsLog, "Write the analytics calls to this file, one JSON object per line");
  runCmd->add_flag("--quiet", run.quiet, "No log on stderr");
  runCmd->add_option("--input", run.input, "Key presses, taps and drags to feed at given frames or times (format below)");
  // The footer is printed at the end of the help of run, which is where the "format below" in the
  // text of --input points.
  runCmd->footer(tools::kInputFormatHelp);

  // demo
  tools::DemoOptions demo;
  // Separate from runPlatform, so that each command keeps its own default and its own help text.
  std::string demoPlatform = "android";
  auto* demoCmd = app.add_subcommand("demo", "Pack the demo content, serve it on loopback and boot the client through it");
  demoCmd->add_option("--platform", demoPlatform, "Platform profile")->check(CLI::IsMember(kPlatforms))->capture_default_str();
  demoCmd->add_option("--faults", demo.faults, "Fault rules for the servers");
  demoCmd->add_option("--keep", demo.keepDir, "Keep the packed content, data and log in this folder");
  demoCmd->add_option("--content", demo.content, "Content folder to pack instead of the demo's");
  demoCmd->add_option("--until", demo.until, "Stage to stop at (status, update-done, lua-started, prepare-load, panel, tween, click, sound, connected, login, translate, battle, hit, battle-end, video, catch)")
      ->capture_default_str();
  demoCmd->add_flag("--websocket", demo.websocket, "Log in to the game server over WebSocket instead of TCP");
  demoCmd->add_option("--fps", demo.fps, "Target frame rate")->check(CLI::Range(1.0, 100000.0))->capture_default_str();
  demoCmd->add_flag("--stepped", demo.stepped, "Fixed frame steps without sleeping (fast, repeatable)");
  demoCmd->add_flag("--strict-fps", demo.strictFps, "Pace every frame at --fps, even while work waits (a phone's pacing)");
  demoCmd->add_option("--max-extra-frames", demo.maxExtraFrames,
                      "Frames run early for waiting work within one paced frame (0: none)")
      ->check(CLI::NonNegativeNumber)->capture_default_str();
  demoCmd->add_option("--screen", demo.screen, "Screen size WxH");
  demoCmd->add_option("--shots", demo.shotsDir, "Write one picture per stage reached into this folder (STAGE.png)");
  demoCmd->add_option("--play", demo.play, "Let a bot play a mini-game of the demo instead of booting (catch)");
  demoCmd->add_option("--seconds", demo.seconds, "With --play: seconds of game time to play")->capture_default_str();
  demoCmd->add_option("--seed", demo.seed, "With --play: the seed of the game's random spawns")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also leaves parse by an exception for --help and --version. app.exit prints the
    // fitting text and returns 0 for those two; its various nonzero codes for real errors are
    // folded into 2.
    int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }

  try {
    // A subcommand converts to true when it was present on the command line, so just one of these
    // four branches is taken.
    if (*packCmd) {
      // Without --key the field keeps its initial state, which leaves the choice to the abkey of
      // content.json.
      if (packKey >= 0) pack.key = packKey;
      return tools::runPack(pack);
    }
    if (*serveCmd) {
      // Converted only for serve, inside the second try block, so that a bad list reaches the
      // ValidationError handler below.
      serve.cdnPorts = parsePorts(cdnPorts);
      return tools::runServe(serve);
    }
    if (*runCmd) {
      run.platform = parsePlatform(runPlatform);
      return tools::runClient(run);
    }
    if (*demoCmd) {
      demo.platform = parsePlatform(demoPlatform);
      return tools::runDemo(demo);
    }
  } catch (const CLI::ValidationError& e) {
    std::fprintf(stderr, "velmor: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmor: %s\n", e.what());
    return 1;
  }
  // A fallback for the case that no branch matched, which require_subcommand(1) already rules out.
  return 2;
}
