#include "tools/Runner.h"

#include <cstdio>
#include <filesystem>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Package.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "platform/MetaData.h"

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

}  // namespace

int runClient(const RunOptions& options) {
  namespace fs = std::filesystem;
  using engine::Application;

  if (options.quiet) engine::Log::setStderrEnabled(false);
  if (!options.logFile.empty() && !engine::Log::openFile(options.logFile))
    return fail("cannot open log file " + options.logFile);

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

  auto sceneText = engine::Package::readEntry(options.package, options.scene, &error);
  if (!sceneText) return fail(error);
  auto loaded = engine::SceneManager::LoadSceneFromText(*sceneText, options.scene);
  if (!loaded) return fail(loaded.error);

  auto& engine = engine::Engine::instance();
  if (options.stepped)
    engine.setClock(std::make_unique<engine::SteppedClock>(1.0 / options.fps));
  else
    engine.setClock(std::make_unique<engine::WallClock>(options.fps));

  std::function<bool()> until;
  if (!options.until.empty()) until = [&] { return engine::Milestones::reached(options.until); };
  auto result = engine.run(options.frames, options.timeoutSeconds, until);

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
