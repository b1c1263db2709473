// The package extractors: Android reads the package zip through jar:file://
// requests, eight at once; the plain one copies folder files in a routine
// that yields after every fifth. Plus IO.SaveAssetBundle.
#include <algorithm>

#include "update/AndroidExtractHelper.h"
#include "update/ExtractHelper.h"
#include "update/FileSafety.h"
#include "update/IO.h"
#include "update/Md5Manager.h"
#include "update/UpdateFixture.h"
#include "update/ZipMaker.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;

// Puts a device where an extracted file was, after its copy and before the
// batch sync: a device cannot be synced, so the sync reports the path.
void makeUnsyncable(const std::string& path) {
  // create_symlink fails if the path exists, so the extracted copy has to go first.
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/null", path);
}

// The names data folder + "files.txt" lists.
std::vector<std::string> manifestNames(const std::string& dataPath) {
  std::vector<std::string> out;
  const UpdateResInfo::Dict dict = UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt");
  for (const auto& e : dict.entries()) out.push_back(e->name);
  // Sorted so that the comparisons do not depend on the order of the manifest's entries.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs against a real zip in the test root. package() builds the archive and returns the matching
// manifest lines, which the tests may extend before passing them to StartExtracter.
class AndroidExtractTest : public UpdateTest {
 protected:
  void SetUp() override {
    // The base setup comes first: it provides root, and the transport it installs is then replaced
    // by the real one.
    UpdateTest::SetUp();
    engine::WebRequest::setTransportForTests(nullptr);  // the real jar:file:// reads
    engine::Application::setPlatform(engine::Platform::Android);
    apk = root + "/package.apk";
    engine::Application::setDataPath(apk);
  }
  void TearDown() override {
    // Package archives stay open between reads, so they are closed before the base class tears the
    // test down.
    engine::WebRequest::closePackageArchives();
    UpdateTest::TearDown();
  }
  // A failed ASSERT here returns from this helper, not from the test that called it.
  void useMeta(const std::string& json) { ASSERT_TRUE(MetaData::loadText(json)); }
  // A package whose assets are `names`, each holding "<name>!".
  std::vector<std::string> package(const std::vector<std::string>& names) {
    updatetest::ZipEntries entries{{"app.json", "{}"}};
    std::vector<std::string> lines;
    for (const auto& n : names) {
      entries.emplace_back("assets/" + n, n + "!");
      // Name, md5 and size, as in a manifest. The size is one more than the name's length because
      // of the exclamation mark: "ui/a.varn3d" has 11 characters, so its line says 12.
      lines.push_back(n + "|" + FileDigest::md5(n + "!") + "|" + std::to_string(n.size() + 1));
    }
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(updatetest::makeZip(apk, entries));
    return lines;
  }
  // Steps frames until startUpdate is called. The first 21 frames run without sleeping; after that
  // each waits a millisecond, so the sleeps add up to about two seconds at most before it gives
  // up.
  bool runUntilHandedOver(int maxFrames = 2000) {
    // The real reads finish on their own time: a short sleep per frame, bounded.
    for (int i = 0; i < maxFrames && calls.startUpdate == 0; ++i) {
      step();
      if (i > 20) ::usleep(1000);
    }
    // Compared with 1 and not just tested for nonzero, so a double hand-over fails too.
    return calls.startUpdate == 1;
  }
  std::string apk;
};

TEST_F(AndroidExtractTest, CopiesEveryListedFileExceptTheSkippedOnes) {
  // The setting is a list of name prefixes, each closed by a bar.
  useMeta(R"({"jump_extract": "3dmodel/|scenemap/|"})");
  std::vector<std::string> names = {"files.txt", "lua/game_lua.varn3d", "basedata.txt", "3dmodel/r101.varn3d",
                                    "ui/a.varn3d", "scenemap/asset_scene_01.varn3d", "ui/b.varn3d"};
  auto lines = package(names);
  lines.push_back("ui/absent.varn3d|m|1");  // listed but not packaged: a request error
  auto* helper = AndroidExtractHelper::StartExtracter(lines);
  // Seven packaged names less the two skipped, plus the absent one, make six. Skipped lines are
  // left out of the total, so progress can still reach 100%.
  EXPECT_EQ(helper->total, 6);
  ASSERT_TRUE(runUntilHandedOver());
  for (const auto& n : names) {
    const bool skipped = n.find("3dmodel/") == 0 || n.find("scenemap/") == 0;
    EXPECT_EQ(std::filesystem::exists(dataPath + n), !skipped) << n;
    if (!skipped) {
      EXPECT_EQ(updatetest::readFile(dataPath + n), n + "!");
    }
  }
  // The absent file is counted although its request failed; otherwise the extraction would never
  // finish.
  EXPECT_EQ(helper->extractCount, 6);
  EXPECT_EQ(calls.tips.back(), "Releasing 100%");
  EXPECT_EQ(calls.tipValues.back(), (std::pair<float, float>{6, 6}));
  EXPECT_EQ(calls.percents.back(), "100%");
  EXPECT_EQ(helper->gameObject().name(), "AndroidExtractHelper");
  EXPECT_EQ(update::DeferredWriteCount(), 0u) << "extracted files not synced when the update takes over";
}

TEST_F(AndroidExtractTest, ZeroLinesHandOverAfterATenthOfASecondWithoutTips) {
  auto* helper = AndroidExtractHelper::StartExtracter({});
  step();
  // Completion is noted in the first frame, but the hand-over waits. At about a thirtieth of a
  // second per frame, that frame plus the tenth of a second comes to some 0.13 seconds.
  EXPECT_TRUE(helper->isComplete);
  EXPECT_EQ(calls.startUpdate, 0);
  ASSERT_TRUE(stepUntil([&] { return calls.startUpdate > 0; }, 10));
  EXPECT_GT(engine::Time::time(), 0.12);
  EXPECT_TRUE(calls.tips.empty());
  // More frames must not hand over a second time.
  step(5);
  EXPECT_EQ(calls.startUpdate, 1);
}

// Two of the three files hit the full device, so a dialog opened per failure would show up as a
// second entry. After the error the extraction stays stopped and the update is not started.
TEST_F(AndroidExtractTest, FullDiskShowsOneDialogAndStops) {
  auto lines = package({"ui/a.varn3d", "ui/b.varn3d", "ui/c.varn3d"});
  std::filesystem::create_directories(dataPath + "ui");
  std::filesystem::create_symlink("/dev/full", dataPath + "ui/a.varn3d");
  std::filesystem::create_symlink("/dev/full", dataPath + "ui/b.varn3d");
  auto* helper = AndroidExtractHelper::StartExtracter(lines);
  stepUntil([&] { return helper->isError; }, 500);
  EXPECT_TRUE(helper->isError);
  EXPECT_EQ(calls.disables, (std::vector<std::string>{"Disk is full,Please Clear Disk"}));
  step(20);
  EXPECT_EQ(calls.startUpdate, 0);
  EXPECT_EQ(calls.disables.size(), 1u);
  EXPECT_TRUE(log.contains(dataPath + "ui/a.varn3d_write"));
}

TEST_F(AndroidExtractTest, NamesOutsideTheDataFolderAreNotExtracted) {
  auto lines = package({"ui/a.varn3d"});
  lines.push_back("../../outside.txt|m|1");
  auto* helper = AndroidExtractHelper::StartExtracter(lines);
  // The refused name is dropped before the total is taken, so the hand-over does not wait for it.
  EXPECT_EQ(helper->total, 1);
  ASSERT_TRUE(runUntilHandedOver());
  EXPECT_FALSE(std::filesystem::exists(root + "/outside.txt"));
}

// The package's manifest is in the data folder before extraction; a file the
// sync could not make durable leaves it, so the update fetches it again.
TEST_F(AndroidExtractTest, AFileTheSyncLostLeavesTheLocalManifest) {
  auto lines = package({"ui/a.varn3d", "ui/b.varn3d"});
  std::string listed;
  for (const auto& l : lines) listed += l + "\n";
  updatetest::writeFile(dataPath + "files.txt", listed);
  auto* helper = AndroidExtractHelper::StartExtracter(lines);
  // Stops once both files are copied but before the hand-over, which is when the sync happens.
  // runUntilHandedOver() would go too far to swap a file in between.
  for (int i = 0; i < 2000 && helper->extractCount < helper->total; ++i) {
    step();
    if (i > 20) ::usleep(1000);
  }
  ASSERT_EQ(helper->extractCount, 2);
  // Guards the timing of the test: had the hand-over already happened, the swap below would come
  // after the sync and prove nothing.
  ASSERT_EQ(calls.startUpdate, 0);
  makeUnsyncable(dataPath + "ui/b.varn3d");
  ASSERT_TRUE(runUntilHandedOver());
  EXPECT_TRUE(log.contains("sync " + dataPath + "ui/b.varn3d: Invalid argument"));
  // The other file keeps its entry, so one failed sync does not cost the whole manifest.
  EXPECT_EQ(manifestNames(dataPath), std::vector<std::string>{"ui/a.varn3d"});
}

// The window of eight, with requests whose completion the test decides.
class AndroidWindowTest : public UpdateTest {};

// Uses the fixture's scripted transport in place of real zip reads, so which requests finish, and
// in which frame, is fixed. The ten requests that are neither f0 nor f1 hang.
TEST_F(AndroidWindowTest, EightRunAndOneFinishingLetsExactlyOneStartNextFrame) {
  engine::Application::setPlatform(engine::Platform::Android);
  engine::Application::setDataPath(root + "/p.apk");
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) lines.push_back("f" + std::to_string(i) + "|m|1");
  const std::string base = "jar:file://" + root + "/p.apk!/assets/";
  cdn->setHandler([&](const engine::WebRequestInfo& r) -> std::optional<engine::ScriptedResponse> {
    if (r.url == base + "f0") return body("zero");
    if (r.url == base + "f1") return failure("entry not found");
    return hang();
  });
  auto* helper = AndroidExtractHelper::StartExtracter(lines);
  step();
  EXPECT_EQ(cdn->requests().size(), 8u);
  step();  // f0 saved and f1 failed: both leave
  EXPECT_EQ(helper->extractCount, 2);
  EXPECT_EQ(helper->running_extracts.size(), 6u);
  // Two places are free, but they are not filled in the frame that freed them.
  EXPECT_EQ(cdn->requests().size(), 8u);
  // An error counts towards the percentage like a success.
  EXPECT_EQ(calls.tips.back(), "Releasing 16%");
  step();
  // Eight earlier requests plus one for each of the two that left.
  EXPECT_EQ(cdn->requests().size(), 10u);
  EXPECT_EQ(updatetest::readFile(dataPath + "f0"), "zero");
  EXPECT_FALSE(std::filesystem::exists(dataPath + "f1"));
}

class PlainExtractTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // Here the package is a plain folder, and its resources are read from StreamingAssets inside
    // it.
    engine::Application::setDataPath(root + "/package");
    packageFolder = root + "/package/StreamingAssets/";
  }
  // Counts regular files at any depth. The error code overload makes a folder that does not exist
  // count as zero instead of throwing.
  size_t filesIn(const std::string& folder) const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != decltype(it)(); ++it)
      n += it->is_regular_file();
    return n;
  }
  std::string packageFolder;
};

TEST_F(PlainExtractTest, ThirteenLinesYieldAfterTheFifthTenthAndLast) {
  std::vector<std::string> lines;
  for (int i = 0; i < 13; ++i) {
    std::string name = "ui/f" + std::to_string(i) + ".varn3d";
    updatetest::writeFile(packageFolder + name, name);
    lines.push_back(name + "|m|1");
  }
  // Frame by frame, the copies reach 5 on the call itself, 10 after one step and 13 after two. The
  // routine yields once more after the last file, so the hand-over takes a third step.
  ExtractHelper::StartExtracter(lines);
  // The routine runs at once up to its first yield.
  EXPECT_EQ(filesIn(dataPath), 5u);
  step();
  EXPECT_EQ(filesIn(dataPath), 10u);
  step();
  EXPECT_EQ(filesIn(dataPath), 13u);
  EXPECT_EQ(calls.startUpdate, 0);
  step();
  EXPECT_EQ(calls.startUpdate, 1);
  EXPECT_EQ(update::DeferredWriteCount(), 0u) << "extracted files not synced when the update takes over";
  EXPECT_EQ(calls.tips.size(), 13u);
  // The fifth of thirteen files is 38.46 percent, shown as 38. There is one tip per file, not one
  // per yield.
  EXPECT_EQ(calls.tips[4], "Releasing 38%");
  EXPECT_EQ(calls.tips.back(), "Releasing 100%");
  EXPECT_EQ(calls.tipValues.back(), (std::pair<float, float>{13, 13}));
}

TEST_F(PlainExtractTest, AFileTheSyncLostLeavesTheLocalManifest) {
  std::vector<std::string> lines;
  std::string listed;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "ui/f" + std::to_string(i) + ".varn3d";
    updatetest::writeFile(packageFolder + name, name);
    lines.push_back(name + "|m|1");
    listed += lines.back() + "\n";
  }
  updatetest::writeFile(dataPath + "files.txt", listed);
  Md5Manager::InitLocal();  // a table read already forgets it too
  ExtractHelper::StartExtracter(lines);
  makeUnsyncable(dataPath + "ui/f0.varn3d");  // copied before the first yield
  // The first step copies the sixth file and yields; the second syncs, removes the lost file from
  // the manifest and hands over.
  step(2);
  ASSERT_EQ(calls.startUpdate, 1);
  EXPECT_TRUE(log.contains("sync " + dataPath + "ui/f0.varn3d: Invalid argument"));
  EXPECT_EQ(manifestNames(dataPath),
            (std::vector<std::string>{"ui/f1.varn3d", "ui/f2.varn3d", "ui/f3.varn3d", "ui/f4.varn3d", "ui/f5.varn3d"}));
  // The table in memory must forget the file together with files.txt, or the update would still
  // take it as present.
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/f0.varn3d"), nullptr);
  EXPECT_NE(Md5Manager::GetLocalRes("ui/f1.varn3d"), nullptr);
}

// Even with nothing to copy the routine yields once, so startUpdate is not called from inside
// StartExtracter. There is no tenth of a second to wait here, unlike on Android.
TEST_F(PlainExtractTest, ZeroLinesWaitOneFrame) {
  ExtractHelper::StartExtracter({});
  EXPECT_EQ(calls.startUpdate, 0);
  step();
  EXPECT_EQ(calls.startUpdate, 1);
}

TEST_F(PlainExtractTest, MissingSourcesAndFailedCopiesAreSkippedAndTheRestGoesOn) {
  updatetest::writeFile(packageFolder + "ui/a.varn3d", "A");
  updatetest::writeFile(packageFolder + "ui/full.varn3d", "F");
  updatetest::writeFile(packageFolder + "ui/c.varn3d", "C");
  // A stale file whose source is missing goes; a copy onto a full device fails.
  updatetest::writeFile(dataPath + "ui/missing.varn3d", "stale");
  // Placed after the stale file is written, because that write creates the ui folder the link
  // needs.
  std::filesystem::create_symlink("/dev/full", dataPath + "ui/full.varn3d");
  // The refused fifth name still counts as a line. It is both the fifth and the last, which is why
  // two steps are enough.
  ExtractHelper::StartExtracter({"ui/a.varn3d|m|1", "ui/missing.varn3d|m|1", "ui/full.varn3d|m|1", "ui/c.varn3d|m|1",
                                 "../escape.txt|m|1"});
  step(2);  // a yield after the fifth line, one after the last
  EXPECT_EQ(calls.startUpdate, 1);
  EXPECT_EQ(updatetest::readFile(dataPath + "ui/a.varn3d"), "A");
  EXPECT_EQ(updatetest::readFile(dataPath + "ui/c.varn3d"), "C");
  EXPECT_FALSE(std::filesystem::exists(dataPath + "ui/missing.varn3d"));
  EXPECT_TRUE(log.contains("extract ui/full.varn3d failed: write " + dataPath + "ui/full.varn3d: No space left on device"));
  // Here a full device is logged and skipped without a dialog, where the Android extractor would
  // stop.
  EXPECT_TRUE(calls.disables.empty());
  EXPECT_FALSE(std::filesystem::exists(root + "/persist/escape.txt"));
}

class SaveAssetBundleTest : public UpdateTest {};

TEST_F(SaveAssetBundleTest, CreatesFoldersReplacesAndReportsFullDisks) {
  const std::string path = dataPath + "deep/er/a.varn3d";
  EXPECT_TRUE(IO::SaveAssetBundle(path, {'U', '1'}));
  // Saving again over the same path must replace the earlier content and not append to it.
  EXPECT_TRUE(IO::SaveAssetBundle(path, {'U', '2', '3'}));
  EXPECT_EQ(updatetest::readFile(path), "U23");

  std::filesystem::create_symlink("/dev/full", dataPath + "full.varn3d");
  EXPECT_FALSE(IO::SaveAssetBundle(dataPath + "full.varn3d", {'U'}));
  // A full disk gets its own wording in the log, which tells it apart from the failure tested
  // next.
  EXPECT_TRUE(log.contains("保存文件" + dataPath + "full.varn3d失败，磁盘满了，reason："));

  // A regular file stands where a folder is needed, so the save fails for a reason other than
  // space.
  updatetest::writeFile(dataPath + "plain", "x");
  // Cleared so that the disk-full text of the previous save cannot trip the last check.
  log.clear();
  EXPECT_FALSE(IO::SaveAssetBundle(dataPath + "plain/inside.varn3d", {'U'}));
  EXPECT_TRUE(log.contains("保存文件" + dataPath + "plain/inside.varn3d失败，reason："));
  EXPECT_FALSE(log.contains("磁盘满了"));
}

}  // namespace
