#include "tools/Runner.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Package.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/WebRequest.h"
#include "launcher/HttpView.h"
#include "launcher/LauncherComponents.h"
#include "launcher/StartLoading.h"
#include "platform/MetaData.h"
#include "tools/LoadingView.h"

namespace tools {

namespace {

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

// Fixed steps without sleeping, except that a frame with transfers in flight
// gives the servers a millisecond of real time: frame time alone would run
// the launcher's watchdogs out long before a loopback server could answer.
class SteppedNetworkClock final : public engine::Clock {
 public:
  explicit SteppedNetworkClock(double delta) : delta_(delta) {}
  double tick() override {
    if (engine::WebRequest::activeCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return delta_;
  }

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

  if (!options.pick.empty() && !HttpView::isButtonName(options.pick)) {
    std::string names;
    for (const char* n : HttpView::kButtonNames) names += std::string(names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "velmor run: unknown --pick %s (one of %s)\n", options.pick.c_str(), names.c_str());
    return 2;
  }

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
  auto sceneText = engine::Package::readEntry(options.package, options.scene, &error);
  if (!sceneText) return fail(error);
  auto loaded = engine::SceneManager::LoadSceneFromText(*sceneText, options.scene);
  if (!loaded) return fail(loaded.error);

  auto& engine = engine::Engine::instance();
  if (options.stepped)
    engine.setClock(std::make_unique<SteppedNetworkClock>(1.0 / options.fps));
  else
    engine.setClock(std::make_unique<engine::WallClock>(options.fps));

  // Checked before every frame: draw the loading screen, press the picked
  // button, stop at a popup nobody can answer, stop at the awaited event.
  LoadingView view = LoadingView::forStdout();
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
    return !options.until.empty() && engine::Milestones::reached(options.until);
  };
  auto result = engine.run(options.frames, options.timeoutSeconds, until);
  view.finish();
  if (!picked) engine::Log::warning("velmor run: the server picker was not shown; --pick " + options.pick + " unused");

  if (blocked) {
    std::fprintf(stderr, "velmor run: %s\n", blockedText.c_str());
    engine.notifyQuit();
    return StartLoading::kBlockedExitCode;
  }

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
