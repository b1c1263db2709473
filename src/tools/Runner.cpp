// `velmor run`: the headless client from a package against the servers its
// meta-data (or --gateway / --game-server) names, until an event or a limit.
#include "tools/Runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <limits>
#include <thread>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/InputScript.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Package.h"
#include "engine/SceneLoader.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/UIButton.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Deployment.h"
#include "launcher/HttpView.h"
#include "launcher/LauncherComponents.h"
#include "launcher/StartLoading.h"
#include "platform/Analytics.h"
#include "engine/MetaData.h"
#include "tools/LoadingView.h"
#include "tools/Shots.h"
#include "startup/InstallHost.h"
#include "ui/TranslateManager.h"

namespace tools {

const char* const kInputFormatHelp = R"(Input files (--input FILE): one event per line; lines starting with '#' are comments.
  WHEN press KEY                  KEY goes down, and up again in the next frame
  WHEN keydown KEY                KEY goes down and stays held until its keyup
  WHEN keyup KEY
  WHEN tap X Y                    a finger (the left mouse button on desktop and editor)
                                  down at X Y, up in the next frame
  WHEN drag X1 Y1 X2 Y2 [FRAMES]  down at X1 Y1, FRAMES frames (default 10) of moves
                                  to X2 Y2, up there in the frame after
  WHEN type TEXT                  the rest of the line typed into the input field a tap
                                  focused ("press backspace", "press return" edit and end it)
WHEN is a frame number (the first frame is 1) or seconds of run time ("2.5s").
KEY is a key name ("space", "a", "left shift", "escape", "up") or a KeyCode name
("Space", "LeftShift"). X Y are screen pixels from the lower-left corner.
Example:
  90 tap 667 255
  3.5s press escape
  120 drag 200 300 800 300 15)";

const char* const kUntilEvents[5] = {"status", "update-done", "lua-started", "prepare-load", engine::kConnectedMilestone};

namespace {

int usage(const std::string& message) {
  std::fprintf(stderr, "velmor run: %s\n", message.c_str());
  return 2;
}

// "http://HOST:PORT" (a trailing "/" allowed) or HOST:PORT -> HOST:PORT.
std::optional<std::string> gatewayHost(std::string text) {
  if (text.starts_with("http://")) text = text.substr(7);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.find('/') != std::string::npos || !Deployment::isHost(text, true)) return std::nullopt;
  return text;
}

// Points the launcher at the gateway before anything reads the deployment.
bool applyGateway(const std::string& gateway) {
  auto host = gatewayHost(gateway);
  if (!host) return false;
  auto deployment = Deployment::current().withGateway(*host);
  if (!deployment) return false;
  Deployment::setCurrent(*deployment);
  AppConst::HttpAddress = "http://" + *host;
  return true;
}

// HOST:PORT or a ws:// / wss:// URL into the scripts' socket settings.
bool applyGameServer(const std::string& server) {
  if (server.starts_with("ws://") || server.starts_with("wss://")) {
    AppConst::SocketAddress = server;
    return true;
  }
  const size_t colon = server.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = server.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = server.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(port);
  if (value < 1 || value > 65535 || !Deployment::isHost(host, false)) return false;
  AppConst::SocketAddress = host;
  AppConst::SocketPort = value;
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "velmor run: %s\n", message.c_str());
  return 1;
}

bool prepareData(const std::string& data, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec || !std::filesystem::is_directory(data)) {
    error = "cannot create data folder " + data + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

// Fixed steps without sleeping, except for the network: frame time alone
// would run the launcher's watchdogs out long before a loopback server could
// answer. A frame with web requests in flight gives the servers a
// millisecond of real time; a frame while the game server owes bytes (a
// connection being opened, a request waiting for its reply) waits for them
// to reach the network manager's queue, for no longer than the frame it
// stands for, so a silent server costs no more than it would in real time.
class SteppedNetworkClock final : public engine::Clock {
 public:
  explicit SteppedNetworkClock(double delta) : delta_(delta) {}
  double tick() override {
    if (engine::WebRequest::activeCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine::Engine::instance().waitForHandOver(delta_);
    return delta_;
  }
  // Same frames on every run, as with the plain stepped clock.
  double waitBudget() const override { return std::numeric_limits<double>::infinity(); }
  // Its real time is its frames', so runs stay the same.
  double realtimeSinceStartup() const override { return engine::Time::unscaledTime(); }

 private:
  double delta_;
};

// Presses the server-picker button once the picker is armed; true when pressed.
bool pressPickerButton(const std::string& name) {
  engine::GameObject* root = engine::GameObject::FindWithTag("ForwardRoot");
  engine::Transform* node = root ? root->transform().Find("HttpView") : nullptr;
  if (!node || !node->gameObject().activeInHierarchy()) return false;
  auto* picker = node->gameObject().GetComponent<HttpView>();
  if (!picker || !picker->shown()) return false;
  engine::Transform* button = node->Find(name);
  if (!button) return false;
  engine::Log::info("velmor run: picking " + name);
  return engine::ClickObject(&button->gameObject());
}

}  // namespace

int runClient(const RunOptions& options) {
  namespace fs = std::filesystem;
  using engine::Application;

  if (options.quiet) engine::Log::setStderrEnabled(false);
  if (!options.logFile.empty() && !engine::Log::openFile(options.logFile))
    return fail("cannot open log file " + options.logFile);
  if (!options.analyticsLog.empty() && !AnalyticsLog::openFile(options.analyticsLog))
    return fail("cannot open analytics log " + options.analyticsLog);

  InstallHost();  // the layers wired together before the first scene starts

  if (!options.pick.empty() && !HttpView::isButtonName(options.pick)) {
    std::string names;
    for (const char* n : HttpView::kButtonNames) names += std::string(names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "velmor run: unknown --pick %s (one of %s)\n", options.pick.c_str(), names.c_str());
    return 2;
  }

  if (!options.gateway.empty() && !applyGateway(options.gateway))
    return usage("bad --gateway " + options.gateway + " (expected http://HOST:PORT or HOST:PORT)");
  if (!options.gameServer.empty() && !applyGameServer(options.gameServer))
    return usage("bad --game-server " + options.gameServer + " (expected HOST:PORT or ws://HOST:PORT)");
  if (!options.translateUrl.empty()) {
    if (!options.translateUrl.starts_with("http://") && !options.translateUrl.starts_with("https://"))
      return usage("bad --translate-url " + options.translateUrl + " (expected an http:// or https:// URL)");
    TranslateManager::ServiceUrl = options.translateUrl;
  }
  if (!options.translateCaFile.empty()) TranslateManager::CaFile = options.translateCaFile;
  std::vector<ShotRequest> shotRequests;
  for (const std::string& text : options.shots) {
    std::string why;
    auto request = parseShot(text, &why);
    if (!request) return usage("bad --shot: " + why);
    shotRequests.push_back(std::move(*request));
  }
  std::shared_ptr<engine::InputScript> input;
  if (!options.input.empty()) {
    std::string text, error;
    if (!engine::SceneLoader::readFile(options.input, text, error)) return usage("cannot read --input " + options.input);
    auto script = engine::InputScript::Parse(text, &error);
    if (!script) return usage("bad --input " + options.input + ": " + error);
    input = std::make_shared<engine::InputScript>(std::move(*script));
  }
  if (!options.until.empty() &&
      std::find(std::begin(kUntilEvents), std::end(kUntilEvents), options.until) == std::end(kUntilEvents))
    engine::Log::warning("velmor run: --until " + options.until + " is none of the host's events; waiting for it anyway");

  std::error_code ec;
  if (options.package.empty() || !fs::exists(options.package, ec)) return fail("no package at " + options.package);
  Application::setPlatform(options.platform);
  Application::setDataPath(fs::absolute(options.package, ec).lexically_normal().string());

  if (!options.data.empty()) {
    std::string error;
    if (!prepareData(options.data, error)) return fail(error);
    Application::setPersistentDataPath(fs::absolute(options.data, ec).lexically_normal().string());
  }

  std::string error;
  if (auto info = engine::Package::readInfo(options.package, &error)) {
    Application::setVersion(info->version);
    Application::setIdentifier(info->identifier);
    Application::setVersionCode(info->versionCode);
  } else {
    engine::Log::warning(error + "; using the default package identity");
  }

  // Meta-data stands in for the Android package's; a broken file leaves it empty.
  if (!options.meta.empty()) MetaData::loadFile(options.meta);

  if (!options.screen.empty() && !engine::Screen::setSizeFromText(options.screen))
    return fail("bad --screen " + options.screen + " (expected WxH)");

  registerLauncherComponents();
  // A scene may be named without its extension ("catch" for catch.scene.json).
  auto loaded = engine::SceneManager::LoadPackagedScene(options.package, options.scene);
  if (!loaded) return fail(loaded.error);

  auto& engine = engine::Engine::instance();
  if (options.stepped)
    engine.setClock(std::make_unique<SteppedNetworkClock>(1.0 / options.fps));
  else
    engine.setClock(std::make_unique<engine::WallClock>(
        options.fps, options.strictFps ? engine::Pacing::Strict : engine::Pacing::Responsive, options.maxExtraFrames));

  // Checked before every frame: draw the loading screen, press the picked
  // button, stop at a popup nobody can answer, stop at the awaited event.
  LoadingView view = LoadingView::forStdout();
  ShotTaker shots(std::move(shotRequests));
  bool picked = options.pick.empty();
  std::string blockedText;
  bool blocked = false;
  auto until = [&] {
    const LoadingScreenState state = StartLoading::CurrentState();
    view.update(state);
    if (!picked) picked = pressPickerButton(options.pick);
    if (state.popupVisible && state.popupQuitOnly) {
      blocked = true;
      blockedText = state.popupText;
      return true;
    }
    const bool stop = (options.stopWhen && options.stopWhen()) ||
                      (!options.until.empty() && engine::Milestones::reached(options.until));
    shots.check();  // after stopWhen, which marks the demo's script stages
    return stop;
  };
  engine::InputScript::Install(input);
  auto result = engine.run(options.frames, options.timeoutSeconds, until);
  engine::InputScript::Install(nullptr);
  view.finish();
  shots.finish();
  if (options.shotsWritten) *options.shotsWritten = shots.written();
  const bool shotsFailed = shots.failures() > 0;
  if (input && input->pending() > 0)
    engine::Log::warning("velmor run: " + std::to_string(input->pending()) + " input events were never due (the run ended at frame " +
                         std::to_string(engine::Time::frameCount()) + ")");
  if (!picked) engine::Log::warning("velmor run: the server picker was not shown; --pick " + options.pick + " unused");

  if (blocked) {
    std::fprintf(stderr, "velmor run: %s\n", blockedText.c_str());
    engine.notifyQuit();
    return StartLoading::kBlockedExitCode;
  }

  if (shotsFailed && (result == engine::RunResult::Until ||
                      ((result == engine::RunResult::MaxFrames || result == engine::RunResult::Timeout) &&
                       options.until.empty())))
    return fail("a shot could not be written");
  switch (result) {
    case engine::RunResult::Until:
      return 0;
    case engine::RunResult::Quit:
      return Application::exitCode();
    case engine::RunResult::MaxFrames:
    case engine::RunResult::Timeout:
      if (!options.until.empty())
        return fail("stopped before \"" + options.until + "\" (" + engine::runResultName(result) + ")");
      return 0;
  }
  return 0;
}

}  // namespace tools
