// Shared pieces of the asset tests: a fresh engine on the stepped clock, a
// temporary data folder (Android layout: DataPath = persist/velmor/), a
// "GameManager" object carrying the resource manager and the tick driver
// (the game manager runs the tick list in production), bundle files written
// with the engine's writer (stored scrambled like the packer does, the
// manifest bundle plain), a scripted CDN in front of file:// reads, and the
// log captured.
#pragma once

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/AssetUtil.h"
#include "assets/BundleObjects.h"
#include "assets/LoadManager.h"
#include "assets/LuaFunction.h"
#include "assets/ResourceManager.h"
#include "engine/Application.h"
#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"
#include "engine/BundleScramble.h"
#include "engine/Clock.h"
#include "engine/ComponentRegistry.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/MaterialRenderer.h"
#include "engine/Shader.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "update/Md5Manager.h"

namespace assetstest {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

inline std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The smallest valid PNG header (IHDR only is enough for the engine).
inline std::vector<uint8_t> pngBytes(int w = 2, int h = 3) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  };
  be32(uint32_t(w));
  be32(uint32_t(h));
  for (uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
  // CRC over type + data.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  be32(~crc);
  return b;
}

// Asset of a test bundle: a template named N is {"name": N}.
struct TestAsset {
  std::string name;
  engine::BundleAssetType type = engine::BundleAssetType::Template;
  std::vector<uint8_t> bytes;
};

inline TestAsset templ(const std::string& name, const std::string& json = "") {
  return {name, engine::BundleAssetType::Template, bytesOf(json.empty() ? R"({"name": ")" + name + R"("})" : json)};
}
inline TestAsset text(const std::string& name, const std::string& body) {
  return {name, engine::BundleAssetType::Text, bytesOf(body)};
}
inline TestAsset sprite(const std::string& name) { return {name, engine::BundleAssetType::Sprite, pngBytes()}; }

// A WAV clip of `samples` silent 8-bit mono samples at 1 kHz: samples / 1000 seconds long.
inline std::vector<uint8_t> wavBytes(uint32_t samples) {
  std::vector<uint8_t> b;
  auto put = [&](std::string_view s) { b.insert(b.end(), s.begin(), s.end()); };
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put("RIFF");
  le(36 + samples, 4);
  put("WAVEfmt ");
  le(16, 4);      // format chunk size
  le(1, 2);       // PCM
  le(1, 2);       // mono
  le(1000, 4);    // samples per second
  le(1000, 4);    // bytes per second
  le(1, 2);       // block align
  le(8, 2);       // bits per sample
  put("data");
  le(samples, 4);
  b.resize(b.size() + samples, 0x80);
  return b;
}

inline std::vector<uint8_t> bundleBytes(const std::string& bundleName, const std::vector<TestAsset>& assets) {
  std::vector<engine::BundleWriteAsset> list;
  for (const auto& a : assets) list.push_back({a.name, a.type, a.bytes});
  std::string error;
  auto bytes = engine::writeBundle(bundleName, list, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// Records what a script function was called with.
struct LuaCalls {
  std::vector<std::optional<ObjectArray>> calls;
  int released = 0;
};

class RecordingLuaFunction final : public LuaFunction {
 public:
  explicit RecordingLuaFunction(std::shared_ptr<LuaCalls> calls) : calls_(std::move(calls)) {}
  void Call() override { calls_->calls.emplace_back(std::nullopt); }
  void Call(const ObjectArray& objects) override { calls_->calls.emplace_back(objects); }
  void Call(engine::Object* object) override { calls_->calls.emplace_back(ObjectArray{object}); }
  void Release() override { ++calls_->released; }

 private:
  std::shared_ptr<LuaCalls> calls_;
};

// Runs the tick list every frame, as the game manager does.
class TickDriver : public engine::Component {
 protected:
  void Update() override { TickManager::Update(); }
};

// One answer of a load callback.
struct Answer {
  bool called = false;
  bool failed = false;  // called with null
  std::vector<engine::Object*> objects;
};

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    resetAll();
    engine::Application::setPlatform(engine::Platform::Android);
    engine::Application::setPersistentDataPath(root + "/persist");
    dataPath = Folders::DataPath();
    std::filesystem::create_directories(dataPath);
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(delta));
    AppConst::WebUrl = "http://cdn.test/assets/demo/";
    transport = std::make_shared<engine::ScriptedWebTransport>();
    transport->setFallback(engine::WebRequest::defaultTransport());
    // The test CDN answers only what a test scripts; file:// reads are real.
    transport->setHandler([](const engine::WebRequestInfo& info) -> std::optional<engine::ScriptedResponse> {
      if (info.url.rfind("http://cdn.test/", 0) != 0) return std::nullopt;
      engine::ScriptedResponse missing;
      missing.code = 404;
      return missing;
    });
    engine::WebRequest::setTransportForTests(transport);
    host = engine::GameObject::Create("GameManager");
    host->AddComponent<TickDriver>();
    resources = host->AddComponent<ResourceManager>();
    capture = std::make_unique<engine::LogCapture>();
  }

  void TearDown() override {
    capture.reset();
    resetAll();
    engine::WebRequest::setTransportForTests(nullptr);
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  // ---- content ----

  // Writes a bundle into the data folder, scrambled with `key` like the packer does.
  void storeBundle(const std::string& path, const std::vector<TestAsset>& assets, int key = 0) {
    auto bytes = bundleBytes(path, assets);
    engine::ScrambleInPlace(bytes, key);
    writeFile(dataPath + path, bytes);
  }

  // The manifest bundle "StreamingAssets" (plain) for bundle -> direct deps.
  void storeManifest(const std::vector<std::pair<std::string, std::vector<std::string>>>& bundles) {
    engine::AssetBundleManifest manifest;
    for (const auto& [name, deps] : bundles) manifest.addBundle(name, deps);
    std::string error;
    std::string json = manifest.serialize(&error);
    ASSERT_FALSE(json.empty()) << error;
    auto bytes = bundleBytes(engine::kManifestBundleName,
                             {{engine::kManifestAssetName, engine::BundleAssetType::Manifest, bytesOf(json)}});
    writeFile(dataPath + engine::kManifestBundleName, bytes);
  }

  // Initialize and wait for initOK; true when it came.
  bool initialize(int maxFrames = 30) {
    bool ok = false;
    resources->Initialize("StreamingAssets", [&ok] { ok = true; });
    return stepUntil([&] { return ok; }, maxFrames);
  }

  // ---- frames ----

  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  static bool stepUntil(const std::function<bool()>& done, int maxFrames = 60) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      step();
    }
    return done();
  }

  // ---- callbacks ----

  static LoadCallback record(Answer& answer) {
    return [&answer](const ObjectArray* objects) {
      answer.called = true;
      answer.failed = objects == nullptr;
      if (objects) answer.objects = *objects;
    };
  }
  static std::pair<LuaFunc, std::shared_ptr<LuaCalls>> luaRecorder() {
    auto calls = std::make_shared<LuaCalls>();
    return {std::make_shared<RecordingLuaFunction>(calls), calls};
  }

  size_t requestsFor(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& r : transport->requests()) n += r.url.find(fragment) != std::string::npos;
    return n;
  }

  static std::string objectName(engine::Object* object) {
    if (auto* g = dynamic_cast<engine::GameObject*>(object)) return g->name();
    if (auto* b = dynamic_cast<assets::BundleObject*>(object)) return b->name();
    return object ? "?" : "null";
  }

  double delta = 0.1;
  testsupport::TempFolder folder{"velmor-assets"};
  const std::string root = folder.str();
  std::string dataPath;
  std::shared_ptr<engine::ScriptedWebTransport> transport;
  engine::GameObject* host = nullptr;
  ResourceManager* resources = nullptr;
  std::unique_ptr<engine::LogCapture> capture;
};

}  // namespace assetstest
