// AssetLibLoadHelper without a CDN: a failed size query counts the archive on
// disk as complete, and the unpacking writes fifteen files per frame.
#include <netinet/in.h>
#include <sys/socket.h>

#include "update/AssetLibLoadHelper.h"
#include "update/HttpDownLoad.h"
#include "update/UpdateFixture.h"
#include "update/ZipMaker.h"

namespace {

using updatetest::UpdateTest;

// A loopback port nothing listens on (bound, then closed again).
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class AssetLibTest : public UpdateTest {
 protected:
  size_t filesIn(const std::string& folder) const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); ++it)
      n += it->is_regular_file();
    return n;
  }
};

TEST_F(AssetLibTest, LibraryBesideTheDataFolder) {
  EXPECT_EQ(AssetLibLoadHelper::AssetLibPath(), root + "/persist/velmroLib");
}

TEST_F(AssetLibTest, FortyEntriesAreWrittenInThreeFrames) {
  AppConst::WebUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/assets/demo/";
  updatetest::ZipEntries entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back("ui/f" + std::to_string(i) + ".varn3d", "bytes" + std::to_string(i));
  const std::string lib = AssetLibLoadHelper::AssetLibPath();
  ASSERT_TRUE(updatetest::makeZip(lib, entries));
  updatetest::writeFile(dataPath + "stale.txt", "old");
  // The failed size query announces 0, as the previous start did: the archive is kept.
  engine::PlayerPrefs::SetString("zipFileSize", "0");

  AssetLibLoadHelper::StartLoad();
  EXPECT_EQ(calls.tips.front(), "Loading compressed package... ");
  std::vector<size_t> written;
  for (int i = 0; i < 3000 && written.size() < 4; ++i) {
    step();
    size_t n = filesIn(dataPath);
    if (n > 0 && !std::filesystem::exists(dataPath + "stale.txt")) written.push_back(n);
    if (written.empty()) ::usleep(1000);
  }
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(std::vector<size_t>(written.begin(), written.begin() + 3), (std::vector<size_t>{15, 30, 40}));
  EXPECT_TRUE(log.contains("UpdateAssetLibComplete"));
  EXPECT_TRUE(log.contains("zipFileSize:0_0"));
  ASSERT_TRUE(stepUntil([&] { return calls.startUpdate > 0; }, 30));
  EXPECT_EQ(updatetest::readFile(dataPath + "ui/f39.varn3d"), "bytes39");
  EXPECT_FALSE(std::filesystem::exists(lib));
  EXPECT_TRUE(log.contains(dataPath + "velmorLib"));
  EXPECT_EQ(calls.tips.back(), "Loading is complete and decompressing …100%");
}

TEST_F(AssetLibTest, UnpackWriteFailureShowsTheDiskFullDialog) {
  AppConst::WebUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/assets/demo/";
  const std::string lib = AssetLibLoadHelper::AssetLibPath();
  // "ui" is a file and a folder at once: unpacking makes the folder, writing the file then fails.
  ASSERT_TRUE(updatetest::makeZip(lib, {{"ui", "file"}, {"ui/b.txt", "b"}}));
  engine::PlayerPrefs::SetString("zipFileSize", "0");
  AssetLibLoadHelper::StartLoad();
  for (int i = 0; i < 3000 && calls.disables.empty(); ++i) {
    step();
    ::usleep(500);
  }
  EXPECT_EQ(calls.disables, (std::vector<std::string>{"Disk full,Please Clear Disk"}));
  step(10);
  EXPECT_EQ(calls.startUpdate, 0);
}

}  // namespace
