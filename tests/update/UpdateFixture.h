// Shared pieces of the update tests: a fresh engine on the stepped clock (it
// polls web requests at the start of every frame), a scripted CDN, a temporary data folder,
// the preferences store, the update hooks recorded, and the log captured.
#pragma once

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "update/Md5Manager.h"
#include "support/FakePorts.h"
#include "core/Ports.h"
#include "update/ZipHelper.h"

namespace updatetest {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::bytesOf;

// What the hooks saw.
struct HostCalls {
  std::vector<std::string> disables;
  std::vector<std::string> tips;
  // Parallel to `tips`: the loading-screen hook appends to both in one call, so entry i here is
  // the value and maximum shown with text i.
  std::vector<std::pair<float, float>> tipValues;
  std::vector<std::string> percents;
  std::vector<std::string> events;
  int startUpdate = 0;
  // Stays -1 until the pipeline hook runs, then holds the frame of the latest call, not the first.
  int64_t startUpdateFrame = -1;
  double maxSizeAdded = 0;
  // An input rather than a record: the pipeline hook answers with it whenever asked, so a test
  // sets it before the code under test runs.
  bool extractRes = false;
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    resetAll();
    engine::Application::setPersistentDataPath(root + "/persist");
    std::filesystem::create_directories(root + "/persist");
    engine::PlayerPrefs::open(root + "/prefs.sqlite");
    // `delta` is read here once. Changing it later has no effect; a test that wants other frame
    // lengths installs a new clock after SetUp.
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(delta));
    cdn = std::make_shared<engine::ScriptedWebTransport>();
    engine::WebRequest::setTransportForTests(cdn);

    // These four values have to agree: index 0 selects the first host, and WebUrl starts with it.
    // Tests spell out URLs built from them.
    AppConst::cdns = AppConst::StringList{"http://cdn0.test", "http://cdn1.test"};
    AppConst::cdnHost = "http://cdn0.test";
    AppConst::cdnIdx = 0;
    AppConst::WebUrl = "http://cdn0.test/assets/demo/";
    installHooks();
    // Asked for after the persistent path is set. Tests append resource names directly to it, so
    // it has to end in a separator.
    dataPath = Folders::DataPath();
    std::filesystem::create_directories(dataPath);
    // Cleared last, so lines written during the setup can't satisfy a test's log check.
    log.clear();
  }

  void TearDown() override {
    // The engine goes first, while the transport, the preferences and the fakes are still there
    // for anything its objects do on the way out.
    engine::Engine::instance().reset();
    engine::WebRequest::setTransportForTests(nullptr);
    engine::PlayerPrefs::close();
    resetAll();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  // The pipeline, launcher, loading screen and tracker the update classes reach, recording into `calls`.
  void installHooks() {
    screen.clientDisable = [this](const std::string& text) { calls.disables.push_back(text); };
    screen.setLoadTips = [this](const std::string& text, float value, float max) {
      calls.tips.push_back(text);
      calls.tipValues.emplace_back(value, max);
    };
    screen.setPercentText = [this](const std::string& text) { calls.percents.push_back(text); };
    screen.texts["Release_Tips"] = "Releasing ";
    pipeline.startUpdateResource = [this] {
      ++calls.startUpdate;
      calls.startUpdateFrame = engine::Time::frameCount();
    };
    pipeline.addUpdateMaxSize = [this](double bytes) { calls.maxSizeAdded += bytes; };
    pipeline.isExtractRes = [this] { return calls.extractRes; };
    launcher.version = [] { return std::string("77"); };
    attribution.trackEvent = [this](const std::string& name, const std::string&) { calls.events.push_back(name); };
    // The ports get plain addresses of fixture members, so the fakes must live as long as the code
    // may call them.
    Port<ILoadingScreen>::install(&screen);
    Port<IPipeline>::install(&pipeline);
    Port<ILauncher>::install(&launcher);
    Port<IAttribution>::install(&attribution);
  }

  testsupport::FakeLoadingScreen screen;
  testsupport::FakePipeline pipeline;
  testsupport::FakeLauncher launcher;
  testsupport::FakeAttribution attribution;

  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // Steps until `done` holds; false when `maxFrames` ran first.
  static bool stepUntil(const std::function<bool()>& done, int maxFrames) {
    // The condition is tested before each step and once more after the last. With maxFrames 2 that
    // is check, step, check, step, check; a condition that already holds costs no frame.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      step();
    }
    return done();
  }

  // The URLs requested so far, in order.
  std::vector<std::string> requestedUrls() const {
    std::vector<std::string> urls;
    for (const auto& r : cdn->requests()) urls.push_back(r.url);
    return urls;
  }
  size_t requestsFor(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& r : cdn->requests()) n += r.url.find(fragment) != std::string::npos;
    return n;
  }

  static engine::ScriptedResponse body(const std::string& bytes) {
    engine::ScriptedResponse r;
    r.body = bytes;
    return r;
  }
  static engine::ScriptedResponse hang() {
    engine::ScriptedResponse r;
    r.delayFrames = -1;
    return r;
  }
  static engine::ScriptedResponse failure(const std::string& error) {
    engine::ScriptedResponse r;
    r.error = error;
    return r;
  }

  double delta = 1.0 / 30;
  std::shared_ptr<engine::ScriptedWebTransport> cdn;
  testsupport::TempFolder folder{"velmor-update"};
  // Declared after `folder` because members are initialised in declaration order and this one
  // reads it.
  const std::string root = folder.str();
  std::string dataPath;
  HostCalls calls;
  engine::LogCapture log;
};

}  // namespace updatetest
