// CdnLoadManager batches: three at a time, progress, completion on failure
// and after 60 seconds, files saved under the data folder.
#include "update/CdnLoadManager.h"
#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;

class CdnLoadTest : public UpdateTest {
 protected:
  void SetUp() override {
    // The base goes first: it prepares the engine and the scripted transport that the manager
    // created below works with.
    UpdateTest::SetUp();
    manager = engine::GameObject::Create("CdnLoad")->AddComponent<CdnLoadManager>();
  }
  // Spells out the full URL the manager is expected to request, on the fixture's first host. A
  // name listed in the server manifest also needs its query appended.
  static std::string urlOf(const std::string& name) { return "http://cdn0.test/assets/demo/StreamingAssets/" + name; }
  std::shared_ptr<CdnLoadTaskList> load(const std::vector<std::string>& names) {
    return manager->Load(names, [this] { ++completes; }, [this](float p) { progress.push_back(p); });
  }

  CdnLoadManager* manager = nullptr;
  int completes = 0;
  std::vector<float> progress;
};

TEST_F(CdnLoadTest, DuplicateNamesMakeOneTask) {
  auto list = load({"3dmodel/r1.varn3d", "3dmodel/r1.varn3d"});
  EXPECT_EQ(list->allTasks.size(), 1u);
  // The total counts one per task, so a duplicate that slipped through would make it 2.
  EXPECT_EQ(list->totalProgress, 1.0f);
  auto single = manager->Load("3dmodel/r2.varn3d", nullptr, nullptr);
  EXPECT_EQ(single->allTasks.size(), 1u);
  EXPECT_EQ(manager->taskLists->size(), 2u);
}

TEST_F(CdnLoadTest, ThreeRunAtATimeAndTheFourthStartsTheFrameAfterOneFinishes) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) names.push_back("3dmodel/r" + std::to_string(i) + ".varn3d");
  // Names 1 to 4 never answer, so r0 is the only task that can free a slot, and a fourth request
  // must follow from its end.
  for (int i = 1; i < 5; ++i) cdn->respond(urlOf(names[i]), hang());
  cdn->respond(urlOf(names[0]), body("zero"));
  auto list = load(names);
  step();
  EXPECT_EQ(cdn->requests().size(), 3u);
  step();  // r0 is done and saved
  // Three were running and r0 left, which makes two. The free slot is not refilled in this frame,
  // so the request count stays at three.
  EXPECT_EQ(list->runTasks.size(), 2u);
  EXPECT_EQ(cdn->requests().size(), 3u);
  EXPECT_EQ(updatetest::readFile(dataPath + names[0]), "zero");
  step();
  EXPECT_EQ(cdn->requests().size(), 4u);
  EXPECT_EQ(cdn->requests().back().url, urlOf(names[3]));
  EXPECT_TRUE(log.contains("3dmodel/r0.varn3d_LoadComplete"));
}

TEST_F(CdnLoadTest, AllFailingStillCompletesOnceInTheFrameOfTheLastFailure) {
  cdn->setHandler([](const engine::WebRequestInfo&) -> std::optional<engine::ScriptedResponse> { return failure("refused"); });
  auto list = load({"a.varn3d", "b.varn3d"});
  step(2);  // both fail; the walk by index notices b only in the next frame
  EXPECT_TRUE(log.contains("a.varn3d_LoadComplete"));
  // Removing a at index 0 moves b from 1 to 0 while the walk goes on to index 1, past the end, so
  // b waits a frame although its request has failed as well.
  EXPECT_FALSE(log.contains("b.varn3d_LoadComplete"));
  EXPECT_EQ(completes, 0);
  step();
  EXPECT_TRUE(log.contains("b.varn3d_LoadComplete"));
  EXPECT_EQ(completes, 1);
  EXPECT_TRUE(manager->taskLists->empty());
  EXPECT_FALSE(std::filesystem::exists(dataPath + "a.varn3d"));
  step(3);
  EXPECT_EQ(completes, 1);
}

TEST_F(CdnLoadTest, BatchIsOverAfterSixtySecondsAndAbandonsItsDownloads) {
  // One-second frames replace the fixture's clock: 60 seconds pass in about 60 steps instead of
  // 1800, within the limit of 100.
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0));
  cdn->respond(urlOf("slow.varn3d"), hang());
  auto list = load({"slow.varn3d"});
  stepUntil([&] { return completes > 0; }, 100);
  EXPECT_EQ(completes, 1);
  EXPECT_GT(engine::Time::time(), 60.0);
  EXPECT_LT(engine::Time::time(), 63.0);
  EXPECT_TRUE(list->allTasks.empty());
  // The scripted reply never ends by itself, so zero running requests means the batch dropped it.
  EXPECT_EQ(cdn->running(), 0u);
}

TEST_F(CdnLoadTest, ProgressCountsFinishedTasksAsWhole) {
  cdn->respond(urlOf("done.varn3d"), body("d"));
  // Half arrives, then the rest never does.
  cdn->setHandler([&](const engine::WebRequestInfo& r) -> std::optional<engine::ScriptedResponse> {
    if (r.url == urlOf("half.varn3d")) {
      engine::ScriptedResponse r2;
      r2.body = std::string(100, 'h');
      r2.bytesPerFrame = 50;
      r2.delayFrames = 1000000;
      return r2;
    }
    return std::nullopt;
  });
  auto list = load({"done.varn3d", "half.varn3d"});
  step(2);  // both sent in the first frame; one done and the other half in at the second
  ASSERT_FALSE(progress.empty());
  // The finished task counts as 1 and the other as 50 / 100 = 0.5, so the batch stands at (1 +
  // 0.5) / 2 = 0.75.
  EXPECT_FLOAT_EQ(list->progress, 0.75f);
  EXPECT_FLOAT_EQ(progress.back(), 0.75f);
}

TEST_F(CdnLoadTest, ServerManifestAddsTheQueryAndNamesOutsideTheFolderAreRefused) {
  Md5Manager::AddServer("ui/a.varn3d", FileDigest::md5("A"), 1);
  cdn->respond(urlOf("ui/a.varn3d") + "?v=" + FileDigest::md5("A"), body("A"));
  auto list = load({"ui/a.varn3d", "../outside.txt", "files.txt"});
  // Two of the three names are dropped inside Load, before a frame runs, which leaves one task.
  EXPECT_EQ(list->allTasks.size(), 1u);
  EXPECT_TRUE(log.contains("refused resource name outside the data folder"));
  EXPECT_TRUE(log.contains("CdnLoadManager: skipped \"files.txt\": the manifest itself is never a resource"));
  stepUntil([&] { return completes > 0; }, 10);
  EXPECT_EQ(updatetest::readFile(dataPath + "ui/a.varn3d"), "A");
  // Checked against the server manifest, so recorded in the local one.
  auto local = Md5Manager::GetLocalRes("ui/a.varn3d");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->md5, FileDigest::md5("A"));
  EXPECT_EQ(local->size, 1);
}

TEST_F(CdnLoadTest, ANameTheServerManifestDoesNotListIsSavedButNotRecorded) {
  cdn->respond(urlOf("ui/free.varn3d"), body("anything"));
  load({"ui/free.varn3d"});
  stepUntil([&] { return completes > 0; }, 10);
  EXPECT_EQ(updatetest::readFile(dataPath + "ui/free.varn3d"), "anything");
  // Without a server entry there is no digest to check the bytes against, so the local manifest
  // must not vouch for them.
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/free.varn3d"), nullptr);
}

TEST_F(CdnLoadTest, RemovedBatchIsForgottenWithoutCallbacks) {
  cdn->respond(urlOf("a.varn3d"), body("a"));
  auto list = load({"a.varn3d"});
  // Removal comes before the first frame. An immediate reply is done by the second, so three
  // frames are enough for an unwanted callback to show up.
  manager->RemoveTask(list);
  step(3);
  EXPECT_EQ(completes, 0);
  EXPECT_TRUE(progress.empty());
}

TEST_F(CdnLoadTest, SaveFailureStillFinishesTheTask) {
  cdn->respond(urlOf("ui/a.varn3d"), body("A"));
  std::filesystem::create_directories(dataPath + "ui");
  // On Linux /dev/full opens normally but fails each write for lack of space; the link puts that
  // failure behind the resource's own name. The folder is made first because creating a link does
  // not create its parents.
  std::filesystem::create_symlink("/dev/full", dataPath + "ui/a.varn3d");
  load({"ui/a.varn3d"});
  stepUntil([&] { return completes > 0; }, 10);
  EXPECT_EQ(completes, 1);
  EXPECT_TRUE(log.contains("SaveFile:write " + dataPath + "ui/a.varn3d: No space left on device"));
}

}  // namespace
