// The asset-library download against the development CDN: resuming after
// the bytes on disk, starting over when the archive changed, completing
// without a transfer, and riding out a broken transfer on the next host.
#include <random>

#include "e2e/update_e2e.h"
#include "update/AssetLibLoadHelper.h"
#include "update/HttpDownLoad.h"
#include "update/ZipMaker.h"
#include "support/FakePorts.h"

namespace {

using updatee2e::readFile;
using updatee2e::UpdateE2E;

// Builds an archive of known entries in the folder the development servers publish, then downloads
// it and compares the bytes and the Range headers the servers received. SetUp prepares the archive
// and the preferences store; each test starts the servers itself, because the faults differ.
// download() drives a single HttpDownLoad, while the second test goes through StartLoad and the
// unpacking as well.
class AssetLibE2E : public UpdateE2E {
 protected:
  void SetUp() override {
    UpdateE2E::SetUp();
    engine::PlayerPrefs::open(root + "/prefs.sqlite");
    // Noise, so the archive stays about as large as its entries.
    std::mt19937 noise(7);
    // The fixed seed gives the same bytes on each run. Sizes go from 5000 to 5019, 100190 bytes
    // together, well above the 60000 that a test below requires.
    for (int i = 0; i < 20; ++i) {
      std::string bytes(5000 + i, '\0');
      for (char& c : bytes) c = static_cast<char>(noise());
      entries.emplace_back("ui/f" + std::to_string(i) + ".varn3d", bytes);
    }
    entries.emplace_back("files.txt", "ui/f0.varn3d|x|5000\n");
    archivePath = root + "/out/cdn/assets/demo/velmor.txt";
    std::filesystem::create_directories(std::filesystem::path(archivePath).parent_path());
    ASSERT_TRUE(updatetest::makeZip(archivePath, entries));
    archive = readFile(archivePath);
    target = AssetLibLoadHelper::AssetLibPath();
  }

  // One HttpDownLoad to its end (bounded).
  bool download() {
    HttpDownLoad d;
    std::atomic<bool> done{false};
    d.DownLoad(AppConst::WebUrl + "velmor.txt", target, [&] { done = true; }, nullptr);
    // Ends on success, on an error or after 1000 waits of 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && !done && d.error == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The callback writes to the local variable done, so the download has to be over before this
    // function returns.
    d.Join();
    return done;
  }

  std::vector<std::string> rangesAsked() const {
    std::vector<std::string> out;
    for (const auto& r : servers.requests())
      if (r.method == "GET" && r.target.find("velmor.txt") != std::string::npos) out.push_back(r.range);
    return out;
  }

  updatetest::ZipEntries entries;
  std::string archivePath, archive, target;
};

TEST_F(AssetLibE2E, SameSizeResumesAndChangedSizeStartsOver) {
  ASSERT_TRUE(startServers(""));
  // The stored size decides: when it equals the archive's size, the 30000 bytes on disk are kept
  // and bytes=30000- is asked for; 12345 differs, so the filler is thrown away and the request is
  // bytes=0-. A complete file needs no GET.
  struct Case {
    const char* label;
    std::string previousSize;
    std::string onDisk;
    std::vector<std::string> ranges;
  } cases[] = {
      {"same size: resume", std::to_string(archive.size()), archive.substr(0, 30000), {"bytes=30000-"}},
      {"changed size: from 0", "12345", std::string(30000, 'x'), {"bytes=0-"}},
      {"complete already: no GET", std::to_string(archive.size()), archive, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    servers.clearRequests();
    engine::PlayerPrefs::SetString("zipFileSize", c.previousSize);
    updatee2e::writeFile(target, c.onDisk);
    ASSERT_GT(archive.size(), 60000u);
    ASSERT_TRUE(download());
    EXPECT_EQ(readFile(target), archive);
    EXPECT_EQ(rangesAsked(), c.ranges);
    EXPECT_EQ(engine::PlayerPrefs::GetString("zipFileSize"), std::to_string(archive.size()));
  }
}

TEST_F(AssetLibE2E, BrokenTransferSwitchesHostResumesAndUnpacks) {
  ASSERT_TRUE(startServers("cdn0:velmor.txt=truncate@40000"));
  updatee2e::writeFile(dataPath + "stale.varn3d", "old");
  int startUpdate = 0;
  testsupport::FakePipeline pipeline;
  // The pipeline is replaced by a fake, so the call that follows the unpacking is counted and ends
  // the wait.
  pipeline.startUpdateResource = [&] { ++startUpdate; };
  Port<IPipeline>::install(&pipeline);
  AssetLibLoadHelper::StartLoad();
  ASSERT_TRUE(updatee2e::runFrames([&] { return startUpdate > 0; }, 30));
  std::vector<std::pair<std::string, std::string>> gets;
  for (const auto& r : servers.requests())
    if (r.method == "GET") gets.emplace_back(r.host, r.range);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0], (std::pair<std::string, std::string>{"cdn0", "bytes=0-"}));
  // cdn0 broke off after 40000 bytes, so cdn1 is asked for the rest, not for the whole file.
  EXPECT_EQ(gets[1], (std::pair<std::string, std::string>{"cdn1", "bytes=40000-"}));
  for (const auto& [name, bytes] : entries) EXPECT_EQ(readFile(dataPath + name), bytes) << name;
  // Unpacking clears files that are not in the archive, and the archive itself is removed
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists(dataPath + "stale.varn3d"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
