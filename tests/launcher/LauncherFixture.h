// Fixture for the launcher: a fresh engine and host state per test, the
// first scene from content/package loaded as `velmor run` loads it, web
// requests answered by a scripted transport, the facade hand-over and the
// script calls replaced by recorders, and a stepped clock.
#pragma once
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // designated ScriptedResponse answers

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "engine/Prefs.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/UIButton.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "framework/ErrorLog.h"
#include "core/Facade.h"
#include "core/Ports.h"
#include "core/AppConst.h"
#include "launcher/ClientSettings.h"
#include "core/Deployment.h"
#include "launcher/FrameRateCounter.h"
#include "launcher/HttpView.h"
#include "launcher/LaunchServices.h"
#include "launcher/LauncherComponents.h"
#include "launcher/Main.h"
#include "launcher/StartLoading.h"
#include "lua/Util.h"
#include "platform/Analytics.h"
#include "platform/AnalyticsCrash.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "ui/SystemLanguage.h"

namespace launchertest {

// A status reply body: {"d": payload} from a JSON-like description built with msgpack.
class Reply {
 public:
  // The value is copied into the closure because the writer runs later, in body(), when the
  // caller's argument may be gone. The setters below that take a value do the same.
  Reply& str(const std::string& key, const std::string& value) { return add(key, [value](auto& pk) { pk.pack(value); }); }
  Reply& num(const std::string& key, int64_t value) { return add(key, [value](auto& pk) { pk.pack(value); }); }
  Reply& real(const std::string& key, double value) { return add(key, [value](auto& pk) { pk.pack(value); }); }
  Reply& strings(const std::string& key, std::vector<std::string> values) {
    return add(key, [values](auto& pk) { pk.pack(values); });
  }
  // Writes the key with a null value, which a reader can tell apart from a key that was left out.
  Reply& nil(const std::string& key) { return add(key, [](auto& pk) { pk.pack_nil(); }); }
  Reply& map(const std::string& key, std::vector<std::pair<std::string, std::string>> kv) {
    // The pair count goes out before the pairs, as msgpack maps require. Pairs keep the given
    // order, and a repeated key would be written twice.
    return add(key, [kv](auto& pk) {
      pk.pack_map(static_cast<uint32_t>(kv.size()));
      for (auto& [k, v] : kv) {
        pk.pack(k);
        pk.pack(v);
      }
    });
  }
  // Replays the stored writers into a fresh buffer, so one Reply can give its body repeatedly.
  // Fields are gathered first because the map header states their number. Reply().num("res_ver",
  // 1) gives 13 bytes: 81 (map of one), A1 "d", 81, A7 "res_ver", 01.
  std::string body() const {
    std::stringstream out;
    msgpack::packer<std::stringstream> pk(out);
    pk.pack_map(1);
    pk.pack(std::string("d"));
    pk.pack_map(static_cast<uint32_t>(fields_.size()));
    for (auto& [k, f] : fields_) {
      pk.pack(k);
      f(pk);
    }
    return out.str();
  }

 private:
  using Writer = std::function<void(msgpack::packer<std::stringstream>&)>;
  // Appends without looking for the key, so field order is call order and a second use of a key
  // adds a second entry. Returning *this lets the calls chain.
  Reply& add(const std::string& key, Writer w) {
    fields_.emplace_back(key, std::move(w));
    return *this;
  }
  std::vector<std::pair<std::string, Writer>> fields_;
};

// A PNG signature and IHDR chunk (with its CRC) of the given size: all the engine reads of a PNG.
inline std::string pngBytes(uint32_t w, uint32_t h) {
  // Bitwise CRC-32 as PNG uses it, starting from all ones and inverted at the end. 0u - (c & 1u)
  // is all ones when the low bit is set and zero otherwise, so the polynomial is applied without a
  // branch.
  auto crc32 = [](const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // PNG stores integers high byte first: 13 becomes 00 00 00 0D.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The explicit length 5 keeps the zero bytes, at which a plain C string would end. After the
  // four-letter type come 4 + 4 + 5 = 13 data bytes, the length written below.
  std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  // A chunk's length counts its data alone, while its CRC covers type and data. That is why ihdr
  // starts with the type and the length is 13, not 17.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr));
  std::string iend = "IEND";
  // The closing chunk has no data, so its length is 0 and its CRC is taken over the type alone.
  return png + be32(0) + iend + be32(crc32(iend));
}

// Reads the scene from the source tree, so tests run against the shipped file. A file that cannot
// be opened gives an empty string here, not an error.
inline std::string firstSceneText() {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/content/package/main.scene.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A test chooses the platform, loads the scene and then steps frames; boot() does the three in
// that order. Time moves with the frames, so waits and retries can be checked without sleeping.
class LauncherTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 1.0 / 30;

  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    prepare();
  }

  // Everything back to a fresh start (also between the cases of a table).
  void prepare() {
    // The preferences database lies in the data folder deleted below, so it is closed first and
    // opened again once the folder exists.
    engine::PlayerPrefs::close();
    resetAll();
    statusTimes.clear();
    statusUrls.clear();
    statusAnswer = nullptr;
    handOvers = 0;
    scriptCalls.clear();
    std::error_code ec;
    std::filesystem::remove_all(tempDir + "/data", ec);
    engine::Application::setPersistentDataPath(tempDir + "/data");
    engine::Application::setDataPath(tempDir + "/package");
    std::filesystem::create_directories(tempDir + "/data");
    std::filesystem::create_directories(tempDir + "/package");
    engine::PlayerPrefs::open(tempDir + "/data/prefs.sqlite");
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(kStep));
    web = std::make_shared<engine::ScriptedWebTransport>();
    // The request is recorded before it is answered, so statusUrls.size() is already its 1-based
    // number: 1 for the first. Other addresses get nullopt, meaning no scripted answer.
    web->setHandler([this](const engine::WebRequestInfo& info) -> std::optional<engine::ScriptedResponse> {
      if (info.url.find("/api/v1/server/status/") == std::string::npos) return std::nullopt;
      statusTimes.push_back(engine::Time::time());
      statusUrls.push_back(info.url);
      if (statusAnswer) return statusAnswer(static_cast<int>(statusUrls.size()));
      return engine::ScriptedResponse{.code = 200, .body = Reply().str("ver", "1.0.0").num("res_ver", 1).body()};
    });
    engine::WebRequest::setTransportForTests(web);
    launch::SetHandOverForTests([this] { ++handOvers; });
    launch::SetScriptCallForTests([this](const std::string& m, const std::string& f, const std::vector<std::string>& a) {
      // Flattens a call into one comparable string: "Game", "Start" and the arguments "a", "b"
      // become Game.Start(a,b), and no arguments give Game.Start().
      std::string call = m + "." + f + "(";
      for (size_t i = 0; i < a.size(); ++i) call += (i ? "," : "") + a[i];
      scriptCalls.push_back(call + ")");
    });
    registerLauncherComponents();
    // Cleared last, so tests see no messages from the setup itself.
    log.clear();
  }

  // The transport's handler captures this fixture, so it is taken out before the members die. The
  // preferences close before the temporary folder is removed with its member.
  void TearDown() override {
    resetAll();
    engine::WebRequest::setTransportForTests(nullptr);
    engine::PlayerPrefs::close();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  // Platform and meta-data before the scene starts.
  void onAndroid(const std::string& metaJson) {
    engine::Application::setPlatform(engine::Platform::Android);
    // A failed ASSERT returns from this helper alone; boot() would still go on to its next line.
    ASSERT_TRUE(MetaData::loadText(metaJson));
  }

  // iOS with game/config.txt in the package (none when empty).
  void onIOS(const std::string& configJson, const std::string& os = "iOS 15.0") {
    engine::Application::setPlatform(engine::Platform::IOS);
    engine::Application::setOperatingSystem(os);
    // The text goes to disk, not into AppConst::gameConfig, so the launcher's own loading is
    // exercised. Call this before the scene starts.
    if (!configJson.empty()) writeFile(tempDir + "/package/Raw/game/config.txt", configJson);
  }

  static void writeFile(const std::string& path, const std::string& bytes) { testsupport::writeFile(path, bytes); }

  // Loads the first scene; Main starts in the first frame.
  void loadScene() {
    auto loaded = engine::SceneManager::LoadSceneFromText(firstSceneText(), "main.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
  }

  // The default address keeps AppConst::Init from setting up the overseas gateway list that
  // channel 4 otherwise gets. On return one frame has run.
  void boot(const std::string& metaJson = R"({"apptype": 4, "address": "http://127.0.0.1:1"})") {
    onAndroid(metaJson);
    loadScene();
    step();
  }

  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // Steps until `seconds` more of scaled time have passed (bounded by frames).
  static void runFor(double seconds) {
    const double until = engine::Time::time() + seconds;
    // The slack of 1e-9 absorbs rounding: thirty steps of 1/30 may sum to just under 1, which
    // would cost a 31st frame. The frame limit ends the loop when scaled time stands still.
    for (int i = 0; i < 100000 && engine::Time::time() < until - 1e-9; ++i) step();
  }

  // Instance must be set, so use this and screen() after the scene has started.
  static Main& main() { return *Main::Instance; }
  static StartLoading& screen() { return *StartLoading::Instance; }
  static LoadingScreenState state() { return StartLoading::CurrentState(); }
  // Gives null for a missing root as well as a missing path, so tests can assert absence.
  static engine::GameObject* forwardChild(const std::string& path) {
    engine::GameObject* root = engine::GameObject::FindWithTag("ForwardRoot");
    engine::Transform* t = root ? root->transform().Find(path) : nullptr;
    return t ? &t->gameObject() : nullptr;
  }
  // 1 picks the first button, any other number the second. False means the button is missing or
  // Click() refused.
  static bool clickPopup(int button) {
    auto* b = (button == 1 ? screen().popupBtn1 : screen().popupBtn2).get();
    return b && b->Click();
  }

  std::shared_ptr<engine::ScriptedWebTransport> web;
  // Answers the n-th status request (1-based); a good reply when unset.
  std::function<engine::ScriptedResponse(int)> statusAnswer;
  // Runs parallel to statusUrls: entry i of both belongs to the same request. The times are scaled
  // engine time, so differences show the retry delays.
  std::vector<double> statusTimes;
  std::vector<std::string> statusUrls;
  int handOvers = 0;
  std::vector<std::string> scriptCalls;
  testsupport::TempFolder folder{"velmor-launcher"};
  // Members are initialised in declaration order, so folder has to stay above this line.
  const std::string tempDir = folder.str();
  engine::LogCapture log;
};

}  // namespace launchertest
