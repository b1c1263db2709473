// CanUpdate on a large local table, where the lengths on disk are taken for
// the whole table at once: the answers match the one-stat-per-name rule, and
// files changed afterwards (by this process, or in a later frame) are seen.
#include <filesystem>

#include "update/FileSafety.h"
#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;
namespace fs = std::filesystem;

class ManifestLengthsTest : public UpdateTest {
 protected:
  static constexpr int kEntries = 1500;  // large enough for the shared snapshot and its threads

  static std::string nameOf(int i) { return "res/f" + std::to_string(i) + ".varn3d"; }
  static std::string bytesOf(int i) { return "body" + std::to_string(i); }

  // Every file current on disk and in both tables.
  void SetUp() override {
    UpdateTest::SetUp();
    fs::create_directories(dataPath + "res");
    UpdateResInfo::Dict local;
    for (int i = 0; i < kEntries; ++i) {
      updatetest::writeFile(dataPath + nameOf(i), bytesOf(i));
      local.set(nameOf(i), FileDigest::md5(bytesOf(i)), static_cast<int>(bytesOf(i).size()));
    }
    ASSERT_TRUE(UpdateResInfo::SavePath(dataPath + "files.txt", local));
  }

  void addServerTable() {
    for (int i = 0; i < kEntries; ++i)
      Md5Manager::AddServer(nameOf(i), FileDigest::md5(bytesOf(i)), static_cast<int>(bytesOf(i).size()));
  }
};

TEST_F(ManifestLengthsTest, AnswersMatchTheDiskAsTheCompareBegins) {
  fs::remove(dataPath + nameOf(3));
  updatetest::writeFile(dataPath + nameOf(7), "sh");
  fs::remove(dataPath + nameOf(11));
  fs::create_directories(dataPath + nameOf(11));  // a folder under the name
  Md5Manager::InitLocal();
  addServerTable();
  for (int i = 0; i < kEntries; ++i) {
    const bool stale = i == 3 || i == 7 || i == 11;
    EXPECT_EQ(Md5Manager::CanUpdate(nameOf(i)), stale) << nameOf(i);
  }
  EXPECT_TRUE(log.contains("local:name = " + nameOf(7)));
  EXPECT_TRUE(log.contains("localSize = 2"));
}

TEST_F(ManifestLengthsTest, LaterChangesAreSeen) {
  Md5Manager::InitLocal();
  addServerTable();
  EXPECT_FALSE(Md5Manager::CanUpdate(nameOf(0)));

  // Written by this process in the same frame.
  ASSERT_TRUE(update::WriteFileAtomic(dataPath + nameOf(1), std::string_view("x")).ok);
  EXPECT_TRUE(Md5Manager::CanUpdate(nameOf(1)));

  // Changed by someone else, seen from the next frame on.
  updatetest::writeFile(dataPath + nameOf(2), "xy");
  engine::Engine::instance().step();
  EXPECT_TRUE(Md5Manager::CanUpdate(nameOf(2)));
  fs::remove(dataPath + nameOf(4));
  Md5Manager::InitLocal();
  EXPECT_TRUE(Md5Manager::CanUpdate(nameOf(4)));

  // An entry recorded after the lengths were taken is looked up on its own.
  updatetest::writeFile(dataPath + "res/new.varn3d", "new");
  Md5Manager::UpdateLocalRes("res/new.varn3d", FileDigest::md5("new"), 3);
  Md5Manager::AddServer("res/new.varn3d", FileDigest::md5("new"), 3);
  EXPECT_FALSE(Md5Manager::CanUpdate("res/new.varn3d"));
  EXPECT_FALSE(Md5Manager::CanUpdate(nameOf(5)));
}

}  // namespace
