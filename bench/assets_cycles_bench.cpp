// Macro benchmark: 10,000 load and release cycles of two bundles that share
// a dependency, through the resource manager's task path with real file://
// reads from a data folder, stepping the frame loop. Each cycle loads both
// (the shared unit is fetched and built once), releases both and unloads
// the unused tasks. Prints the time per cycle and the resident memory, live
// engine objects and units before and after; they must not grow. Built
// with -fsanitize=address, LeakSanitizer checks the process at exit.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/LoadManager.h"
#include "assets/ResourceManager.h"
#include "engine/Application.h"
#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"
#include "engine/BundleScramble.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "core/Folders.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes a manifest and three small scrambled bundles into a temporary folder, starts a
// ResourceManager on them and repeats one load and release cycle by stepping the engine by hand.
// The same key scrambles the files and is given to LoadUnit, so both sides must change together.
// Counts of memory, objects and units are taken after a warm-up and again after the timed cycles.
// The exit code is 0 only if no load failed and none of the counts grew beyond its limit.
constexpr int32_t kKey = 77;

// Reads the resident size from the kernel's status text: atol skips the blanks after the six
// characters of "VmRSS:" and stops before the unit, so "VmRSS:   5120 kB" gives 5120. Returns -1
// if the line can't be found.
long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Takes the bytes by value, so scrambling changes only this copy. The parent folders are made
// first because ofstream does not create them.
void write(const std::string& path, std::vector<uint8_t> bytes, bool scramble) {
  fs::create_directories(fs::path(path).parent_path());
  if (scramble) engine::ScrambleInPlace(bytes, kKey);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Packs a template named after the view, which is the asset name LoadPrefab asks for later, and
// filler that sets the size. For "a_view" the template is {"name": "a_view", "children": [{"name":
// "Child"}]}.
std::vector<uint8_t> bundle(const std::string& name, const std::string& view, size_t padding) {
  const std::string templ = R"({"name": ")" + view + R"(", "children": [{"name": "Child"}]})";
  const std::vector<uint8_t> t(templ.begin(), templ.end());
  const std::vector<uint8_t> pad(padding, 'x');
  return engine::writeBundle(name, {{view, engine::BundleAssetType::Template, t},
                                    {"pad.bytes", engine::BundleAssetType::Text, pad}});
}

// Ties TickManager to the frame loop: each engine update of this component gives it one turn.
class TickDriver : public engine::Component {
 protected:
  void Update() override { TickManager::Update(); }
};

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10000;
  engine::Log::setStderrEnabled(false);
  // The process id keeps runs at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("velmor-assets-cycles-" + std::to_string(::getpid()));
  engine::Application::setPlatform(engine::Platform::Android);
  engine::Application::setPersistentDataPath(root.string());
  // Asked for after the platform and the persistent path are set. File names are appended to it
  // directly, so it has to end in a separator.
  const std::string data = Folders::DataPath();

  engine::AssetBundleManifest manifest;
  manifest.addBundle("lib/shared.varn3d", {});
  manifest.addBundle("ui/a.varn3d", {"lib/shared.varn3d"});
  manifest.addBundle("ui/b.varn3d", {"lib/shared.varn3d"});
  const std::string json = manifest.serialize();
  // The manifest bundle is written plain, unlike the three content bundles.
  write(data + "StreamingAssets",
        engine::writeBundle("StreamingAssets", {{engine::kManifestAssetName, engine::BundleAssetType::Manifest,
                                                 std::vector<uint8_t>(json.begin(), json.end())}}),
        false);
  write(data + "lib/shared.varn3d", bundle("lib/shared.varn3d", "shared_view", 256 << 10), true);
  write(data + "ui/a.varn3d", bundle("ui/a.varn3d", "a_view", 16 << 10), true);
  write(data + "ui/b.varn3d", bundle("ui/b.varn3d", "b_view", 16 << 10), true);

  engine::Engine& engineLoop = engine::Engine::instance();
  engineLoop.setClock(std::make_unique<engine::SteppedClock>(1.0 / 30));
  LoadUnit::key = kKey;
  auto* host = engine::GameObject::Create("GameManager");
  host->AddComponent<TickDriver>();
  auto* resources = host->AddComponent<ResourceManager>();
  bool ready = false;
  resources->Initialize("StreamingAssets", [&] { ready = true; });
  // The step limit turns a manifest that never arrives into an error instead of an endless loop.
  for (int i = 0; i < 100 && !ready; ++i) engineLoop.step();
  if (!ready) {
    std::fprintf(stderr, "the manifest did not load\n");
    return 1;
  }

  int failures = 0;
  int64_t frames = 0;
  auto cycle = [&] {
    int answered = 0;
    for (const char* name : {"a", "b"})
      resources->LoadPrefab(name, std::string(name) + "_view", [&](const ObjectArray* objects) {
        // Counted before the result is checked, so a load that answers with nothing usable is a
        // failure but doesn't keep the loop below waiting.
        ++answered;
        if (!objects || objects->empty() || !(*objects)[0]) ++failures;
      });
    for (int i = 0; i < 100 && answered < 2; ++i, ++frames) engineLoop.step();
    if (answered < 2) ++failures;
    resources->UnloadAssetBundle("a", false);
    resources->UnloadAssetBundle("b", false);
    // Comes after both releases, when neither bundle holds the shared dependency any more.
    resources->UnLoadUnUsedBundle();
    engineLoop.step();  // the end-of-frame sweep frees destroyed templates
    ++frames;
  };

  for (int i = 0; i < 200; ++i) cycle();  // warm-up: caches, allocator pools
  const long rssBefore = rssKb();
  const size_t objectsBefore = engine::ObjectRegistry::liveCount();
  const size_t unitsBefore = LoadManager::unitDict.size();
  // Only the frame count restarts after the warm-up; failures from the warm-up still count towards
  // the exit code.
  frames = 0;
  const auto start = Clock::now();
  for (int i = 0; i < cycles; ++i) cycle();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long rssAfter = rssKb();
  const size_t objectsAfter = engine::ObjectRegistry::liveCount();
  const size_t unitsAfter = LoadManager::unitDict.size();

  std::printf("%d load/release cycles of a shared dependency: %.3f s, %.1f us per cycle, %.2f frames per cycle\n",
              cycles, seconds, seconds * 1e6 / cycles, double(frames) / cycles);
  std::printf("RSS before %ld KB, after %ld KB (%+ld KB)\n", rssBefore, rssAfter, rssAfter - rssBefore);
  std::printf("live engine objects before %zu, after %zu; load units before %zu, after %zu\n", objectsBefore,
              objectsAfter, unitsBefore, unitsAfter);
  std::printf("failed cycles: %d\n", failures);

  LoadManager::reset();
  engineLoop.reset();
  // With an error code, remove_all reports trouble here instead of throwing, so a failed cleanup
  // doesn't change the result.
  std::error_code ec;
  fs::remove_all(root, ec);
  // Objects and units may not grow at all, while resident memory has 1024 KB of slack for
  // allocator noise: +1000 KB passes, +1100 KB fails.
  const bool grew = objectsAfter > objectsBefore || unitsAfter > unitsBefore || rssAfter - rssBefore > 1024;
  return failures == 0 && !grew ? 0 : 1;
}
