// Deferred durability: files written without their own fsync are whole under
// their names at once, and are synced before any manifest that could record
// them is written, by the downloader's saves as by any other manifest write.
#include <filesystem>

#include "update/DownLoadHelper.h"
#include "update/FileSafety.h"
#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;
namespace fs = std::filesystem;

class DurabilityTest : public UpdateTest {
 protected:
  void TearDown() override {
    update::SyncDeferredWrites();  // nothing left over for the next test
    UpdateTest::TearDown();
  }

  // Names of files in `folder` that are not `keep`: leftover temporary files.
  static std::vector<std::string> strays(const std::string& folder, const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) out.push_back(name);
    }
    return out;
  }
};

TEST_F(DurabilityTest, DeferredFilesAreWholeAtOnceAndSyncedBeforeTheManifest) {
  // A small batch (synced file by file, on several threads) and a large one (one sync of the file system).
  for (const int count : {40, 200}) {
    SCOPED_TRACE(count);
    fs::remove_all(dataPath + "ui");
    fs::create_directories(dataPath + "ui");
    UpdateResInfo::Dict dict;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".varn3d";
      const std::string bytes = updatetest::bytesOf(100 + i, i);
      ASSERT_TRUE(update::WriteFileAtomic(dataPath + "ui/" + name, bytes, update::Durability::Deferred).ok);
      EXPECT_EQ(updatetest::readFile(dataPath + "ui/" + name), bytes);
      dict.set("ui/" + name, FileDigest::md5(bytes), static_cast<int>(bytes.size()));
      names.push_back(name);
    }
    EXPECT_TRUE(strays(dataPath + "ui", names).empty());
    EXPECT_EQ(update::DeferredWriteCount(), static_cast<size_t>(count));

    ASSERT_TRUE(UpdateResInfo::SavePath(dataPath + "files.txt", dict));
    EXPECT_EQ(update::DeferredWriteCount(), 0u);
    EXPECT_EQ(UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt").size(), static_cast<size_t>(count));
    EXPECT_FALSE(log.contains("sync "));
  }
}

TEST_F(DurabilityTest, FilesReplacedOrRemovedBeforeTheSyncAreNoFailure) {
  const std::string a = dataPath + "a.bin", b = dataPath + "b.bin";
  ASSERT_TRUE(update::WriteFileAtomic(a, std::string_view("one"), update::Durability::Deferred).ok);
  ASSERT_TRUE(update::WriteFileAtomic(b, std::string_view("two"), update::Durability::Deferred).ok);
  ASSERT_TRUE(update::WriteFileAtomic(a, std::string_view("three"), update::Durability::Deferred).ok);
  fs::remove(b);
  EXPECT_TRUE(update::SyncDeferredWrites().empty());
  EXPECT_EQ(updatetest::readFile(a), "three");
  EXPECT_FALSE(log.contains("sync "));
  EXPECT_TRUE(update::SyncDeferredWrites().empty());  // nothing twice

  // A large batch whose folder went before the sync: nothing of it is left to sync.
  fs::create_directories(dataPath + "gone");
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(update::WriteFileAtomic(dataPath + "gone/f" + std::to_string(i), std::string_view("x"),
                                        update::Durability::Deferred).ok);
  fs::remove_all(dataPath + "gone");
  EXPECT_TRUE(update::SyncDeferredWrites().empty());
  EXPECT_FALSE(log.contains("sync "));
}

TEST_F(DurabilityTest, DownloaderLeavesNothingUnsyncedOnceItsManifestIsSaved) {
  std::vector<DownLoadHelper::Record> records;
  std::vector<std::string> bodies;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "ui/d" + std::to_string(i) + ".varn3d";
    const std::string bytes = updatetest::bytesOf(300 + i, i);
    const std::string md5 = FileDigest::md5(bytes);
    cdn->respond("http://cdn0.test/assets/demo/StreamingAssets/" + name + "?v=" + md5, body(bytes));
    records.push_back({name, "", dataPath + name, md5, std::to_string(bytes.size())});
    bodies.push_back(bytes);
  }
  int completes = 0;
  DownLoadHelper* helper = DownLoadHelper::GetLoadHelper();
  helper->StartLoad(records, nullptr, [&] { ++completes; });
  ASSERT_TRUE(stepUntil([&] { return completes > 0; }, 200));
  EXPECT_EQ(helper->correctCount, 12);
  EXPECT_EQ(update::DeferredWriteCount(), 0u);
  auto saved = UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt");
  ASSERT_EQ(saved.size(), 12u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(updatetest::readFile(records[i][2]), bodies[i]) << records[i][0];
    EXPECT_EQ(saved.find(records[i][0])->md5, records[i][3]);
  }
  EXPECT_TRUE(strays(dataPath + "ui", [&] {
                std::vector<std::string> keep;
                for (const auto& r : records) keep.push_back(fs::path(r[2]).filename().string());
                return keep;
              }())
                  .empty());
}

}  // namespace
