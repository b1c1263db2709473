// End to end: bundles built by the real packer (scrambled with the content's
// key, the manifest bundle plain) loaded by the resource manager from the
// data folder and from the development CDN over loopback HTTP, with a wrong
// key and a truncating CDN failing cleanly through the callbacks.
#include "support/HostReset.h"
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/UIComponents.h"
#include "engine/WebRequest.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "tools/DevServers.h"
#include "tools/Pack.h"
#include "update/Md5Manager.h"
#include "update/UpdateResInfo.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps scrambled bytes as they are. A file that can't be opened reads as an empty
// string, not as an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary that closes at the end of the statement, so the file is complete for
// whoever reads it next.
void writeFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Hooks TickManager into the engine's frame: work waiting there moves on only while frames are
// stepped.
class TickDriver : public engine::Component {
 protected:
  void Update() override { TickManager::Update(); }
};

// The packer scrambles with this key and LoadUnit must be given the same one; the wrong-key test
// shifts only the second.
constexpr int kKey = 77;

// Every test packs its own content into its own temporary folder, then starts with an empty data
// folder. It fills that folder with extractAll(), or copies in just the manifest bundle and lets
// the CDN supply the rest.
class AssetsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    // Host state is shared by the whole process, so it is cleared before the test as well as after
    // it.
    resetAll();
    // The demo content plus a bundle with two dependencies.
    fs::copy(fs::path(VELMOR_SOURCE_DIR) / "content/demo", root / "content", fs::copy_options::recursive);
    writeFile(root / "content/bundles/shared/fx/Spark.prefab.json", R"({"name": "Spark"})");
    writeFile(root / "content/bundles/ui/hud/Hud.prefab.json",
              R"({"name": "Hud", "children": [{"name": "Icon", "components": [{"type": "Image", "sprite": "common/bg"}]}]})");
    auto doc = readFile(root / "content/content.json");
    const std::string deps = R"("deps": {)";
    // The new entry goes in front of the existing ones and ends with a comma, so "deps" must
    // already hold at least one. The search text must match content.json exactly, spaces included;
    // otherwise replace() throws.
    doc.replace(doc.find(deps), deps.size(), deps + R"("ui/hud": ["common", "shared/fx"], )");
    writeFile(root / "content/content.json", doc);

    tools::PackOptions options;
    options.contentDir = (root / "content").string();
    options.outDir = (root / "out").string();
    options.key = kKey;
    options.cdnDir = "demo";
    auto packed = tools::pack(options);
    ASSERT_TRUE(packed.ok) << packed.error;

    engine::Application::setPlatform(engine::Platform::Android);
    engine::Application::setPersistentDataPath((root / "persist").string());
    // Asked for only after the platform and the persistent path are set, so that the answer fits
    // this test's folder.
    dataPath = Folders::DataPath();
    fs::create_directories(dataPath);
    // Engine time moves 1/30 second per step however long the step really takes.
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 30));
    LoadUnit::key = kKey;
    host = engine::GameObject::Create("GameManager");
    host->AddComponent<TickDriver>();
    resources = host->AddComponent<ResourceManager>();
  }

  void TearDown() override {
    // The servers stop first, so no request is still being served while the host state is cleared.
    servers.stop();
    resetAll();
    engine::Log::setStderrEnabled(true);
  }

  static void resetAll() { testsupport::resetHostState(); }

  fs::path packaged() const { return root / "out/package/StreamingAssets"; }
  fs::path cdnFiles() const { return root / "out/cdn/assets/demo/StreamingAssets"; }

  // What extraction leaves in the data folder: every packaged resource.
  void extractAll() {
    for (const auto& entry : fs::recursive_directory_iterator(packaged())) {
      if (!entry.is_regular_file()) continue;
      // The path relative to the package is kept, so "ui/hud.varn3d" is found under the same name
      // in the data folder.
      fs::path to = fs::path(dataPath) / fs::relative(entry.path(), packaged());
      fs::create_directories(to.parent_path());
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
  }

  // Steps frames (sleeping a little for loopback sockets) until `done` or `seconds` of wall time.
  static bool runFrames(const std::function<bool()>& done, double seconds = 10) {
    // The limit runs on the real clock, since sockets take real time while the engine's clock only
    // counts steps.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before each step, so one that already holds costs no frame. Running
    // out of time only returns false; the caller has to check it.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      engine::Engine::instance().step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  bool initialize() {
    bool ok = false;
    resources->Initialize("StreamingAssets", [&] { ok = true; });
    return runFrames([&] { return ok; });
  }

  // `called` is kept apart from `failed` because a load that never answers leaves both false.
  struct Answer {
    bool called = false;
    bool failed = false;
    ObjectArray objects;
  };
  Answer loadPrefab(const std::string& bundle, const std::string& asset) {
    Answer answer;
    // A null array means that the load failed. Otherwise the array is copied out, so the answer
    // does not depend on the pointer after the callback.
    resources->LoadPrefab(bundle, asset, [&answer](const ObjectArray* objects) {
      answer.called = true;
      answer.failed = !objects;
      if (objects) answer.objects = *objects;
    });
    EXPECT_TRUE(runFrames([&] { return answer.called; })) << bundle;
    return answer;
  }

  void startCdn(const std::string& faults = "") {
    tools::ServeOptions options;
    options.content = (root / "out").string();
    // Port 0 lets the system pick a free one, so the address is known only once the servers run
    // and WebUrl is set after that.
    options.cdnPorts = {0};
    options.faults = faults;
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
    AppConst::WebUrl = servers.cdnUrls().front() + "/assets/demo/";
    // The server manifest as the update step leaves it.
    for (const auto& e : UpdateResInfo::ParseServer(readFile(cdnFiles() / "files.txt")))
      Md5Manager::AddServer(e.name, e.md5, e.size);
    Md5Manager::InitLocal();
  }

  // Must stay above `root`, which is initialised from it: members are built in the order they are
  // declared.
  testsupport::TempFolder folder{"velmor-assets-e2e"};
  const fs::path root = folder.path();
  std::string dataPath;
  engine::GameObject* host = nullptr;
  ResourceManager* resources = nullptr;
  tools::DevServers servers;
};

TEST_F(AssetsE2E, PackedBundlesLoadWithTheirDependenciesAndTheStoredFilesNeverChange) {
  extractAll();
  // Kept to compare after loading: unscrambling must happen in memory and never be written back.
  const std::string hudBefore = readFile(fs::path(dataPath) / "ui/hud.varn3d");
  ASSERT_NE(hudBefore[0], 'U');  // stored scrambled
  ASSERT_TRUE(initialize());
  EXPECT_EQ(resources->GetRealAssetPath("hud"), "ui/hud.varn3d");

  Answer hud = loadPrefab("hud", "Hud");
  ASSERT_FALSE(hud.failed);
  auto* templ = dynamic_cast<engine::GameObject*>(hud.objects.at(0));
  ASSERT_TRUE(templ);
  ASSERT_TRUE(templ->transform().Find("Icon"));
  EXPECT_EQ(templ->transform().Find("Icon")->gameObject().GetComponent<engine::Image>()->sprite, "common/bg");
  auto* task = LoadManager::loadTaskDict.at("ui/hud.varn3d").get();
  std::vector<std::string> units;
  for (const auto& u : task->units) units.push_back(u->unitName);
  // Dependencies come before the bundle that needs them, in the order content.json lists them.
  EXPECT_EQ(units, (std::vector<std::string>{"common.varn3d", "shared/fx.varn3d", "ui/hud.varn3d"}));

  Answer main = loadPrefab("mainui_asset", "MainPanel");
  ASSERT_FALSE(main.failed);
  EXPECT_TRUE(dynamic_cast<engine::GameObject*>(main.objects.at(0)));
  // One unit serves both loads, and each of them holds it once.
  EXPECT_EQ(LoadManager::unitDict.at("common.varn3d")->useCount, 2);
  EXPECT_EQ(readFile(fs::path(dataPath) / "ui/hud.varn3d"), hudBefore);
  EXPECT_EQ(readFile(fs::path(dataPath) / "ui/hud.varn3d"), readFile(packaged() / "ui/hud.varn3d"));

  // Releasing both: "common" and "mainui_asset" belong to the pinned set and stay; the rest goes.
  resources->UnloadAssetBundle("hud", false);
  resources->UnloadAssetBundle("mainui_asset", false);
  // Giving back the references is not enough to drop a bundle; this call clears out the unused
  // ones.
  resources->UnLoadUnUsedBundle();
  std::vector<std::string> left;
  for (const auto& [name, unit] : LoadManager::unitDict) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{"common.varn3d", "ui/mainui_asset.varn3d"}));
}

TEST_F(AssetsE2E, AWrongKeyFailsEveryScrambledBundleCleanly) {
  extractAll();
  LoadUnit::key = kKey + 1;
  ASSERT_TRUE(initialize());  // the manifest bundle is plain
  std::string error;
  // The prefab callback only tells that the load failed. A task made first for the same bundle
  // catches the text of the error.
  LoadManager::CreateTask("hud", nullptr, [&](const std::string& e) { error = e; });
  Answer hud = loadPrefab("hud", "Hud");
  EXPECT_TRUE(hud.failed);
  // The error names "common", not "hud": it is the first dependency in line and already fails to
  // open.
  EXPECT_EQ(error, "load assetbundle 'common.varn3d' faild.abCreateRequest");
  // A failed load must leave the stored file as it was.
  EXPECT_EQ(readFile(fs::path(dataPath) / "common.varn3d"), readFile(packaged() / "common.varn3d"));
}

TEST_F(AssetsE2E, BundlesMissingLocallyComeFromTheCdnAndAreStoredAsServed) {
  startCdn();
  // Only the manifest bundle is put in place, so each of the three bundles has to come over HTTP.
  fs::copy_file(packaged() / "StreamingAssets", fs::path(dataPath) / "StreamingAssets");
  ASSERT_TRUE(initialize());
  Answer hud = loadPrefab("hud", "Hud");
  ASSERT_FALSE(hud.failed);
  ASSERT_TRUE(dynamic_cast<engine::GameObject*>(hud.objects.at(0)));
  for (const char* name : {"common.varn3d", "shared/fx.varn3d", "ui/hud.varn3d"}) {
    // The file is stored as it was sent, still scrambled, so its checksum matches the server's
    // list.
    EXPECT_EQ(readFile(fs::path(dataPath) / name), readFile(cdnFiles() / name)) << name;
    ASSERT_TRUE(Md5Manager::GetLocalRes(name)) << name;
    EXPECT_EQ(Md5Manager::GetLocalRes(name)->md5, Md5Manager::GetServerRes(name)->md5);
  }
  size_t withVersion = 0;
  // Adds 1 for each request with a version in its address. Three in all means that each bundle was
  // fetched once, with no repeats.
  for (const auto& r : servers.requests()) withVersion += r.target.find(".varn3d?v=") != std::string::npos;
  EXPECT_EQ(withVersion, 3u);
  EXPECT_TRUE(LoadManager::appendingToLocalResInfoList);
}

TEST_F(AssetsE2E, ATruncatingCdnFailsTheLoadAndTheOtherBundlesStillWork) {
  // The fault applies to the hud bundle alone; its dependencies arrive whole.
  startCdn("cdn0:hud.varn3d=truncate");
  fs::copy_file(packaged() / "StreamingAssets", fs::path(dataPath) / "StreamingAssets");
  ASSERT_TRUE(initialize());
  std::string error;
  LoadManager::CreateTask("hud", nullptr, [&](const std::string& e) { error = e; });
  Answer hud = loadPrefab("hud", "Hud");
  EXPECT_TRUE(hud.failed);
  EXPECT_FALSE(error.empty());
  // This panel shares "common" with the failed load, so it also shows that the failure leaves a
  // shared dependency usable.
  Answer main = loadPrefab("mainui_asset", "MainPanel");
  ASSERT_FALSE(main.failed);
  EXPECT_TRUE(dynamic_cast<engine::GameObject*>(main.objects.at(0)));
}

}  // namespace
