// Shared pieces of the framework tests: a fixture that starts every test
// from an empty engine and fresh host state (settings, facade, tick list,
// analytics, update tables, milestones), with scripted web answers, a
// stepped clock, temporary package and data folders, and a loading screen
// that records what it is asked to show. The frame loop polls web requests.
#pragma once

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Prefs.h"
#include "engine/ProtectedStorage.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "framework/ErrorLog.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "core/Ports.h"
#include "ui/TranslateManager.h"
#include "ui/SoundManager.h"
#include "framework/ThreadManager.h"
#include "lua/LuaManager.h"
#include "network/NetworkManager.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "lua/Util.h"
#include "platform/Analytics.h"
#include "platform/AnalyticsCrash.h"
#include "platform/AnalyticsTrackly.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "platform/SDKManager.h"
#include "ui/FontTable.h"
#include "ui/SystemLanguage.h"
#include "update/AndroidExtractHelper.h"
#include "update/ExtractHelper.h"
#include "update/Md5Manager.h"
#include "support/FakePorts.h"
#include "update/ZipHelper.h"

namespace fwtest {

// Records every call; texts as a screen keeps them.
class RecordingScreen final : public ILoadingScreen {
 public:
  struct Tip {
    std::string text;
    float value, maxValue;
  };
  std::vector<Tip> tips;
  std::vector<std::string> percents;
  std::vector<std::string> popups;
  std::vector<std::string> calls;
  // A value of -1 in both means SetSliderRange has not been called yet.
  float rangeMin = -1, rangeMax = -1;

  std::string GetText(std::string_view field) const override {
    // A text set earlier through SetText wins; a field never set falls back to its default text.
    // Using find keeps the read from adding an empty entry for an unknown field.
    auto it = texts_.find(std::string(field));
    return it != texts_.end() ? it->second : defaultLoadingText(field);
  }
  void SetText(std::string_view field, std::string value) override { texts_[std::string(field)] = std::move(value); }
  void SetLoadTips(const std::string& t, float v, float m) override { tips.push_back({t, v, m}); }
  void SetPercentText(const std::string& t) override { percents.push_back(t); }
  void SetSliderRange(float a, float b) override {
    rangeMin = a;
    rangeMax = b;
  }
  void HidLoadTips() override { calls.push_back("HidLoadTips"); }
  void HideSlider() override { calls.push_back("HideSlider"); }
  // Error texts go into their own list, so their order relative to the entries in calls is not
  // kept.
  void ClientDisable(const std::string& e) override { popups.push_back(e); }
  void Dispose() override {
    // Only the port lets go of the screen here. The object itself is a member of the fixture, so a
    // test can still read its records afterwards.
    calls.push_back("Dispose");
    Port<ILoadingScreen>::uninstall(this);
  }

  std::string lastTip() const { return tips.empty() ? "" : tips.back().text; }
  bool showed(const std::string& text) const {
    for (const auto& t : tips)
      if (t.text == text) return true;
    return false;
  }
  // Calling rfind with position 0 matches only at the start of the text, so this is a starts-with
  // test. An empty prefix matches once at least one tip has been shown.
  bool showedPrefix(const std::string& prefix) const {
    for (const auto& t : tips)
      if (t.text.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  std::map<std::string, std::string> texts_;
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    // The reset comes before the paths, stores and ports below, so that they are applied on top of
    // the fresh state.
    resetAll();
    // Both folders must exist before the stores further down open their files under the persistent
    // one.
    std::filesystem::create_directories(package + "/StreamingAssets");
    std::filesystem::create_directories(persistent);
    engine::Application::setPlatform(engine::Platform::Desktop);
    engine::Application::setDataPath(package);
    engine::Application::setPersistentDataPath(persistent);
    engine::Application::setVersion("1.2.0");
    engine::ProtectedStorage::open(persistent + "/protected");
    engine::PlayerPrefs::open(persistent + "/prefs.sqlite");
    // The fixture shares ownership of the transport, so a test can go on scripting answers after
    // the engine has been given it.
    web = std::make_shared<engine::ScriptedWebTransport>();
    engine::WebRequest::setTransportForTests(web);
    // The clock is built from delta, and stepSeconds divides by the same value; its frame count is
    // right only while the two agree.
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(delta));
    Port<ILoadingScreen>::install(&loading);
    // Drops whatever the set-up itself logged, so a test sees only its own lines.
    log.clear();
  }

  void TearDown() override {
    // The reset runs while the scripted transport and both stores are still in place; they are
    // detached and closed only after it.
    resetAll();
    engine::WebRequest::setTransportForTests(nullptr);
    engine::PlayerPrefs::close();
    engine::ProtectedStorage::close();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  static void writeFile(const std::string& path, std::string_view bytes) { testsupport::writeFile(path, bytes); }
  static std::string readFile(const std::string& path) { return testsupport::readFile(path); }

  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // Steps until `done` holds, at most `maxFrames` frames; whether it held.
  template <class F>
  static bool stepUntil(F done, int maxFrames) {
    // The condition is tested before each frame and once more after the last, so a condition
    // already true costs no frame, and maxFrames of 0 still tests it once.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      engine::Engine::instance().step();
    }
    return done();
  }
  // Steps until `seconds` of frame time have passed.
  void stepSeconds(double seconds) { step(static_cast<int>(seconds / delta + 0.5)); }

  // The "GameManager" scene object the managers go on.
  engine::GameObject* makeGameManagerObject() { return engine::GameObject::Create("GameManager"); }

  double delta = 0.1;
  // Declaration order matters from here to persistent: members are initialised in this order, and
  // each path is built from the one before it.
  testsupport::TempFolder folder{"velmor-fw"};
  const std::string root = folder.str();
  const std::string package = root + "/pkg";
  const std::string persistent = root + "/data";
  std::shared_ptr<engine::ScriptedWebTransport> web;
  RecordingScreen loading;
  engine::LogCapture log;
};

}  // namespace fwtest
