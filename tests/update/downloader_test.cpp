// DownLoadHelper against a scripted CDN on the stepped clock: start order,
// the five-file window, stalls, errors, bad files, host switches, periodic
// saves, milestones, a full disk.
#include <sys/stat.h>

#include <fstream>

#include "update/DownLoadHelper.h"
#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;

struct File {
  std::string name;
  std::string bytes;
};

// Callbacks and test bodies share this state: start() hands StartLoad two lambdas that bump
// updates and completes, and runToEnd() treats a nonzero completes as the end of the batch.
// Responses have to be scripted before the first step after start(), since that step already sends
// requests.
class DownloaderTest : public UpdateTest {
 protected:
  // The md5 in the query is that of the expected bytes, even where a test serves other bytes. With
  // another host the rest of the URL stays equal, so a request after a host switch can be compared
  // whole.
  std::string urlOf(const File& f, const std::string& host = "http://cdn0.test") const {
    return host + "/assets/demo/StreamingAssets/" + f.name + "?v=" + FileDigest::md5(f.bytes);
  }
  // The five strings go by position: name, URL, destination path, expected md5, and size as
  // decimal text.
  DownLoadHelper::Record record(const File& f, int sizeDelta = 0) const {
    return {f.name, urlOf(f), dataPath + f.name, FileDigest::md5(f.bytes), std::to_string(f.bytes.size() + sizeDelta)};
  }
  // Serves every file at its URL (done at the first poll).
  void serve(const std::vector<File>& files) {
    for (const auto& f : files) cdn->respond(urlOf(f), body(f.bytes));
  }
  // Sends nothing by itself; requests begin with the next step. The counters are not cleared here,
  // so a test that starts a second batch and waits for it must zero completes first.
  DownLoadHelper* start(const std::vector<DownLoadHelper::Record>& records) {
    helper = DownLoadHelper::GetLoadHelper();
    helper->StartLoad(records, [this] { ++updates; }, [this] { ++completes; });
    return helper;
  }
  // Yields false when maxFrames pass without a completion, so a batch that hangs fails its
  // ASSERT_TRUE instead of looping forever. A completes left over from an earlier batch would
  // satisfy it immediately.
  bool runToEnd(int maxFrames = 20000) {
    return stepUntil([this] { return completes > 0; }, maxFrames);
  }

  DownLoadHelper* helper = nullptr;
  int updates = 0;
  int completes = 0;
};

TEST_F(DownloaderTest, StartsImportantFilesFirstAndLargestFirstWithinAClass) {
  // Class outranks size: r101 with 900 bytes is the largest file here, yet it starts after
  // ui/small with 10. Within ui the order is 500, 200, 10. The input list is shuffled so that
  // keeping its order could not pass.
  std::vector<File> files = {
      {"ui/small.varn3d", std::string(10, 's')},     {"3dmodel/r101.varn3d", std::string(900, 'm')},
      {"ui/large.varn3d", std::string(500, 'l')},    {"basedata.txt", std::string(5, 'b')},
      {"3dmodel/r102.varn3d", std::string(50, 'n')}, {"lua/game_lua.varn3d", std::string(300, 'g')},
      {"ui/mid.varn3d", std::string(200, 'd')},
  };
  std::vector<DownLoadHelper::Record> records;
  for (const auto& f : files) records.push_back(record(f));
  serve(files);
  start(records);
  ASSERT_TRUE(runToEnd());
  std::vector<std::string> order;
  // "StreamingAssets/" has 16 characters, so the cut runs from just behind it to the question mark
  // and leaves the bare resource name.
  for (const auto& url : requestedUrls()) order.push_back(url.substr(url.find("StreamingAssets/") + 16, url.find('?') - url.find("StreamingAssets/") - 16));
  EXPECT_EQ(order, (std::vector<std::string>{"lua/game_lua.varn3d", "basedata.txt", "ui/large.varn3d", "ui/mid.varn3d",
                                             "ui/small.varn3d", "3dmodel/r101.varn3d", "3dmodel/r102.varn3d"}));
  EXPECT_EQ(helper->correctCount, 7);
  for (const auto& f : files) {
    EXPECT_EQ(updatetest::readFile(dataPath + f.name), f.bytes) << f.name;
    // A good file must also be entered in the local resource table with its md5, besides being on
    // disk.
    auto local = Md5Manager::GetLocalRes(f.name);
    ASSERT_NE(local, nullptr) << f.name;
    EXPECT_EQ(local->md5, FileDigest::md5(f.bytes));
  }
  EXPECT_TRUE(log.contains("更新完成:ag_update_res_complete_1.0__"));
}

TEST_F(DownloaderTest, SixthFileStartsTheFrameAfterOneLeaves) {
  std::vector<File> files;
  std::vector<DownLoadHelper::Record> records;
  for (int i = 0; i < 6; ++i) {
    // Sizes fall from 100 to 95 as i grows, so the largest-first rule starts f0 to f4 and leaves
    // f5 as the one waiting.
    files.push_back({"ui/f" + std::to_string(i) + ".varn3d", std::string(100 - i, 'a' + i)});
    records.push_back(record(files.back()));
  }
  // With the other files hanging, f0 is the one file that can free a place in the window.
  for (int i = 1; i < 6; ++i) cdn->respond(urlOf(files[i]), hang());
  cdn->respond(urlOf(files[0]), body(files[0].bytes));
  start(records);
  step();  // five start
  EXPECT_EQ(cdn->requests().size(), 5u);
  EXPECT_EQ(helper->loadingList.size(), 5u);
  step();  // f0 completes and leaves the list
  EXPECT_EQ(helper->loadCount, 1);
  EXPECT_EQ(helper->loadingList.size(), 4u);
  // The place freed in this frame is not refilled until the next one, so the request count stays
  // at five.
  EXPECT_EQ(cdn->requests().size(), 5u);
  step();  // the sixth starts
  EXPECT_EQ(cdn->requests().size(), 6u);
  EXPECT_EQ(cdn->requests().back().url, urlOf(files[5]));
}

TEST_F(DownloaderTest, ThreeStallsEndAFileAndTheBatchStillCompletes) {
  // Half a second per frame makes the long silences cheap: three stalls of about 15 seconds take
  // around 90 frames, well inside the limit of 1000.
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.5));
  File stuck{"ui/stuck.varn3d", "0123456789"};
  File fine{"ui/fine.varn3d", "abc"};
  // Returning nullopt leaves a request to the responses registered with serve(), which is how the
  // fine file still gets its body.
  cdn->setHandler([&](const engine::WebRequestInfo& r) -> std::optional<engine::ScriptedResponse> {
    if (r.url == urlOf(stuck)) return hang();
    return std::nullopt;
  });
  serve({fine});
  start({record(stuck), record(fine)});
  ASSERT_TRUE(runToEnd(1000));
  EXPECT_EQ(requestsFor("stuck"), 3u);
  EXPECT_EQ(helper->correctCount, 1);
  // loadCount takes in files that were given up as well as good ones, which is what lets the batch
  // end. correctCount holds the good ones.
  EXPECT_EQ(helper->loadCount, 2);
  EXPECT_EQ(Md5Manager::GetLocalRes(stuck.name), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dataPath + stuck.name));
  // One good file of two is 0.5, which falls to the 0.4 label.
  EXPECT_TRUE(log.contains("更新完成:ag_update_res_complete_0.4__"));
  // About 45 seconds of silence in all.
  EXPECT_GT(engine::Time::time(), 45.0);
  EXPECT_LT(engine::Time::time(), 50.0);
}

// Errors alone end a file after two attempts and stalls alone after three. This mix checks that a
// stall on the second attempt still leaves room for a third.
TEST_F(DownloaderTest, ErrorThenStallIsRequeuedOnceMore) {
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.5));
  File f{"ui/a.varn3d", "payload"};
  int attempt = 0;
  cdn->setHandler([&](const engine::WebRequestInfo& r) -> std::optional<engine::ScriptedResponse> {
    // Matched by path and not by full URL, because the first error arms a host switch and later
    // attempts can arrive under another host.
    if (r.url.find("ui/a.varn3d") == std::string::npos) return std::nullopt;
    ++attempt;
    if (attempt == 1) return failure("Couldn't connect to server");
    if (attempt == 2) return hang();
    return body(f.bytes);
  });
  start({record(f)});
  ASSERT_TRUE(runToEnd(1000));
  EXPECT_EQ(attempt, 3);
  EXPECT_EQ(helper->correctCount, 1);
  EXPECT_EQ(updatetest::readFile(dataPath + f.name), f.bytes);
  EXPECT_TRUE(log.contains("Couldn't connect to server"));
}

// One connection error is enough to arm the switch. Until it happens the queue is held, so the
// second attempt goes to the new host.
TEST_F(DownloaderTest, ErrorsEndAFileAfterTwoAttemptsAndArmAHostSwitch) {
  File f{"ui/a.varn3d", "payload"};
  cdn->setHandler([&](const engine::WebRequestInfo& r) -> std::optional<engine::ScriptedResponse> {
    if (r.url.find("ui/a.varn3d") != std::string::npos) return failure("Connection reset");
    return std::nullopt;
  });
  start({record(f)});
  step(2);  // started, then the error is seen
  EXPECT_EQ(helper->errorCount, 1);
  EXPECT_GT(helper->changeHostTime, 0);
  // Copied now, so the wait below has a fixed target whatever the helper does with its field
  // later.
  const double switchAt = helper->changeHostTime;
  // No file starts until the switch.
  stepUntil([&] { return engine::Time::time() > switchAt; }, 200);
  // The clock has passed the switch time, yet there is still a single request. The switch itself
  // takes the following step.
  EXPECT_EQ(requestsFor("ui/a.varn3d"), 1u);
  step();
  EXPECT_TRUE(log.contains("切换域名：http://cdn1.test__"));
  EXPECT_EQ(AppConst::WebUrl, "http://cdn1.test/assets/demo/");
  ASSERT_TRUE(runToEnd(500));
  ASSERT_EQ(requestsFor("ui/a.varn3d"), 2u);
  // After a connection error the query is unchanged, unlike a bad file, whose retry carries a
  // suffix.
  EXPECT_EQ(cdn->requests().back().url, urlOf(f, "http://cdn1.test"));
  EXPECT_EQ(helper->correctCount, 0);
  EXPECT_TRUE(log.contains(urlOf(f, "http://cdn1.test") + "__Connection reset____2"));
}

// "the real" has 8 bytes against the declared 14, so its size gives it away. "the REAL bytes" also
// has 14, so the md5 has to catch it.
TEST_F(DownloaderTest, BadFilesGetTwoAttemptsWithAFreshQuery) {
  File f{"lua/game_lua.varn3d", "the real bytes"};
  struct Case {
    const char* label;
    std::string served;
  } cases[] = {
      {"short body", "the real"},
      {"same length, other bytes", "the REAL bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The first case leaves the engine clock, the resource table and the CDN host changed.
    // Everything the second case depends on is put back here, or its first URL would not be on
    // cdn0.
    engine::Engine::instance().reset();
    Md5Manager::reset();
    cdn = std::make_shared<engine::ScriptedWebTransport>();
    engine::WebRequest::setTransportForTests(cdn);
    cdn->setHandler([&](const engine::WebRequestInfo&) -> std::optional<engine::ScriptedResponse> { return body(c.served); });
    AppConst::WebUrl = "http://cdn0.test/assets/demo/";
    AppConst::cdnIdx = 0;
    AppConst::cdnHostErrorCount = 0;
    log.clear();
    // Without this the second round's runToEnd() would return before its batch had run.
    completes = 0;
    start({record(f)});
    ASSERT_TRUE(runToEnd(100));
    auto urls = requestedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], urlOf(f));
    // The second attempt asks past caches, on the next host.
    EXPECT_EQ(urls[1], "http://cdn1.test/assets/demo/StreamingAssets/lua/game_lua.varn3d?v=" + FileDigest::md5(f.bytes) + "-77");
    EXPECT_EQ(helper->correctCount, 0);
    EXPECT_EQ(Md5Manager::GetLocalRes(f.name), nullptr);
    // The same size message is logged when the md5 is what differs; in the second case it reports
    // a local size of 14, equal to the declared one.
    EXPECT_TRUE(log.contains("更新资源版本size不匹配，url=" + urls[0] + ",本地size=" + std::to_string(c.served.size())));
    EXPECT_TRUE(log.containsExact("file error", engine::LogLevel::Error));
    // The lua file gets an error line of its own beside the general one, and both are compared
    // whole at Error level.
    EXPECT_TRUE(log.containsExact("game_lua file error", engine::LogLevel::Error));
  }
}

TEST_F(DownloaderTest, FileGoodOnTheSecondTryIsRecordedWithTheSuffix) {
  File f{"basedata.txt", "tables"};
  int attempt = 0;
  cdn->setHandler([&](const engine::WebRequestInfo&) -> std::optional<engine::ScriptedResponse> {
    // The first attempt gets 3 of the 6 bytes and is rejected; any later attempt gets the real
    // content.
    return body(++attempt == 1 ? "tab" : f.bytes);
  });
  start({record(f)});
  ASSERT_TRUE(runToEnd(100));
  EXPECT_TRUE(log.containsExact("basedata.txt load error", engine::LogLevel::Error));
  EXPECT_EQ(helper->correctCount, 1);
  auto local = Md5Manager::GetLocalRes(f.name);
  ASSERT_NE(local, nullptr);
  // No longer the server's md5: fetched again at the next start.
  EXPECT_EQ(local->md5, FileDigest::md5(f.bytes) + "-77");
  // The bad first attempt leaves no host error counted once the file has come in good.
  EXPECT_EQ(AppConst::cdnHostErrorCount, 0);
}

TEST_F(DownloaderTest, MilestonesAtTheFirstFifthAndTenthGoodFile) {
  // Milestones reach the attribution hook when an extraction took place; without this flag they
  // are just logged, as the next test shows.
  calls.extractRes = true;
  std::vector<File> files;
  std::vector<DownLoadHelper::Record> records;
  for (int i = 0; i < 10; ++i) {
    files.push_back({"ui/f" + std::to_string(i) + ".varn3d", updatetest::bytesOf(50 + i, i)});
    records.push_back(record(files.back()));
  }
  serve(files);
  std::vector<int> goodAtEvent;
  // This replaces the fixture's hook, so it has to record the name in calls.events itself. Reading
  // correctCount inside the hook shows the count at the moment of the event, even when several
  // files finish in one frame.
  attribution.trackEvent = [&](const std::string& name, const std::string&) {
    calls.events.push_back(name);
    goodAtEvent.push_back(helper->correctCount);
  };
  start(records);
  ASSERT_TRUE(runToEnd(100));
  EXPECT_EQ(calls.events, (std::vector<std::string>{"ag_download_progress5", "ag_download_progress50", "ag_download_progress100"}));
  EXPECT_EQ(goodAtEvent, (std::vector<int>{1, 5, 10}));
  for (const std::string m : {"ag_download_progress5", "ag_download_progress50", "ag_download_progress100"}) {
    size_t lines = 0;
    // Counts lines that end in a space followed by the milestone name. Comparing the end matters
    // because "ag_download_progress5" is also the beginning of "ag_download_progress50". The
    // length test comes first so that the index of the space stays in range.
    for (const auto& text : log.texts()) lines += text.size() > m.size() && text.compare(text.size() - m.size(), m.size(), m) == 0 && text[text.size() - m.size() - 1] == ' ';
    EXPECT_EQ(lines, 1u) << m;
  }
}

TEST_F(DownloaderTest, MilestonesAreNotSentWithoutAnExtraction) {
  File f{"ui/a.varn3d", "x"};
  serve({f});
  start({record(f)});
  ASSERT_TRUE(runToEnd(100));
  EXPECT_TRUE(log.contains("ag_download_progress5"));
  EXPECT_TRUE(calls.events.empty());
}

// Nothing to load still runs both callbacks once, and 0 of 0 is reported as 1.0. The helper then
// disables itself, so the extra frames bring no second completion.
TEST_F(DownloaderTest, EmptyBatchCompletesOnItsFirstFrame) {
  start({});
  step();
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(helper->isStart);
  EXPECT_FALSE(helper->enabled());
  EXPECT_TRUE(log.contains("更新完成:ag_update_res_complete_1.0__"));
  step(3);
  EXPECT_EQ(completes, 1);
}

TEST_F(DownloaderTest, EveryBatchCountsTheStartsOfThisInstallation) {
  start({});
  step();
  EXPECT_EQ(helper->UserStartLoadCount, 1);
  start({});
  // No step since the second start: the count goes up inside StartLoad and is stored in
  // PlayerPrefs there, not at completion.
  EXPECT_EQ(helper->UserStartLoadCount, 2);
  EXPECT_EQ(engine::PlayerPrefs::GetInt("UserStartLoadCount"), 2);
  EXPECT_TRUE(log.contains("allLoadInfos:0__2"));
}

TEST_F(DownloaderTest, ManifestIsSavedEverySixSecondsWhileFilesFinish) {
  File quick{"ui/quick.varn3d", "q"};
  File slow{"ui/slow.varn3d", "s"};
  serve({quick});
  engine::ScriptedResponse late = body(slow.bytes);
  late.delayFrames = 30 * 8;  // about eight seconds
  cdn->respond(urlOf(slow), late);
  start({record(quick), record(slow)});
  const std::string manifest = dataPath + "files.txt";
  // From here the quick file is finished and the slow one keeps the batch open, so a manifest that
  // appears now comes from the periodic save and not from the final one.
  stepUntil([&] { return helper->loadCount == 1; }, 100);
  stepUntil([&] { return engine::Time::time() > 5.5; }, 1000);
  EXPECT_FALSE(std::filesystem::exists(manifest));
  stepUntil([&] { return std::filesystem::exists(manifest); }, 60);
  EXPECT_GT(engine::Time::time(), 6.0);
  // One line of name, md5 and size, with 1 for the single byte of "q". The slow file is absent
  // because it has not arrived yet.
  EXPECT_EQ(updatetest::readFile(manifest), quick.name + "|" + FileDigest::md5(quick.bytes) + "|1\n");
  ASSERT_TRUE(runToEnd(1000));
  auto saved = UpdateResInfo::GetAllResInfoDict(manifest);
  EXPECT_EQ(saved.size(), 2u);
}

// On Linux a write to /dev/full fails with "No space left on device". Both files hit it, but the
// dialog may open once, the completion callback must not run, and no more requests may go out.
TEST_F(DownloaderTest, FullDiskStopsTheBatchWithOneDialog) {
  File a{"ui/a.varn3d", "aaaa"};
  File b{"ui/b.varn3d", "bbb"};
  serve({a, b});
  // The folder has to exist before the links can be placed in it.
  std::filesystem::create_directories(dataPath + "ui");
  std::filesystem::create_symlink("/dev/full", dataPath + a.name);
  std::filesystem::create_symlink("/dev/full", dataPath + b.name);
  start({record(a), record(b)});
  step(10);
  EXPECT_TRUE(helper->isError);
  EXPECT_EQ(calls.disables, (std::vector<std::string>{"Disk full,Please Clear Disk"}));
  EXPECT_EQ(completes, 0);
  EXPECT_TRUE(log.contains("保存文件" + dataPath + a.name + "失败，reason："));
  EXPECT_TRUE(log.contains("No space left on device"));
  EXPECT_EQ(Md5Manager::GetLocalRes(a.name), nullptr);
  const size_t seen = cdn->requests().size();
  step(10);
  EXPECT_EQ(cdn->requests().size(), seen);
}

TEST_F(DownloaderTest, DestinationsAreSavedWhereverTheirFolderStands) {
  // The folder is made only once a save finds it missing; a save that cannot
  // make it, or lands on a device that keeps nothing, is a bad file.
  File nested{"ui/deep/er/a.varn3d", "nested bytes"};
  // A plain file named "blocked" is put in the way below, so the folder for this destination
  // cannot be created.
  File blocked{"blocked/b.varn3d", "bbb"};
  File device{"ui/c.varn3d", "cccc"};
  serve({nested, blocked, device});
  std::filesystem::create_directories(dataPath + "ui");
  { std::ofstream(dataPath + "blocked") << "a file where the folder should be"; }
  // /dev/null accepts the write without an error, so the loss shows up when the size is checked: 0
  // bytes against 4.
  std::filesystem::create_symlink("/dev/null", dataPath + device.name);
  start({record(nested), record(blocked), record(device)});
  // Unlike a full disk, these failures do not stop the batch; the bad files use up two attempts
  // and the batch completes.
  ASSERT_TRUE(runToEnd(100));
  EXPECT_EQ(updatetest::readFile(dataPath + nested.name), nested.bytes);
  ASSERT_NE(Md5Manager::GetLocalRes(nested.name), nullptr);
  EXPECT_EQ(helper->correctCount, 1);
  EXPECT_EQ(Md5Manager::GetLocalRes(blocked.name), nullptr);
  EXPECT_EQ(Md5Manager::GetLocalRes(device.name), nullptr);
  EXPECT_TRUE(log.contains("保存文件" + dataPath + blocked.name + "失败，reason："));
  EXPECT_TRUE(log.contains("cannot create folder " + dataPath + "blocked"));
  EXPECT_EQ(requestsFor(blocked.name), 2u);
  // Written in place, then measured on disk: nothing stays in /dev/null.
  EXPECT_TRUE(log.contains("更新资源版本size不匹配，url=" + urlOf(device) + ",本地size=0"));
  EXPECT_EQ(requestsFor(device.name), 2u);
}

TEST_F(DownloaderTest, RecordsOutsideTheDataFolderAreRefused) {
  File good{"ui/a.varn3d", "aa"};
  serve({good});
  // Two levels up from the data folder is the test root, where the existence check below looks for
  // the escaped file.
  DownLoadHelper::Record evil = {"../../escape.txt", "", dataPath + "../../escape.txt", "m", "2"};
  start({evil, record(good)});
  ASSERT_TRUE(runToEnd(100));
  EXPECT_EQ(requestedUrls(), (std::vector<std::string>{urlOf(good)}));
  // The refused record counts as handled, though nothing was requested for it. Otherwise the batch
  // would wait for it forever.
  EXPECT_EQ(helper->loadCount, 2);
  EXPECT_EQ(helper->correctCount, 1);
  EXPECT_FALSE(std::filesystem::exists(root + "/escape.txt"));
  EXPECT_TRUE(log.contains("refused resource name outside the data folder"));
}

TEST_F(DownloaderTest, QuitDuringAFirstStartBatchLogsHowLongItRan) {
  engine::Application::setPlatform(engine::Platform::Android);
  calls.extractRes = true;
  File f{"ui/a.varn3d", "a"};
  // The hanging file keeps the batch running when the quit arrives.
  cdn->respond(urlOf(f), hang());
  start({record(f)});
  step(3);
  engine::Engine::instance().notifyQuit();
  EXPECT_TRUE(log.contains("downloadquit:af_downloadquit0_1"));
  // Arguments are seconds and the labels are minutes. A lower bound belongs to its own range: 59.9
  // is still 0_1, while 60 is 1_5.
  EXPECT_EQ(DownLoadHelper::QuitLabel(59.9), "af_downloadquit0_1");
  EXPECT_EQ(DownLoadHelper::QuitLabel(60), "af_downloadquit1_5");
  EXPECT_EQ(DownLoadHelper::QuitLabel(300), "af_downloadquit5_10");
  EXPECT_EQ(DownLoadHelper::QuitLabel(600), "af_downloadquit10_30");
  EXPECT_EQ(DownLoadHelper::QuitLabel(1800), "af_downloadquit30_*");
}

// Ratios drop to the next lower step of 0.2: 7 of 10 gives 0.6 and 3 of 10 gives 0.2, while 8 of
// 10 sits on a step and must stay 0.8. An empty batch counts as complete.
TEST_F(DownloaderTest, CompletionLabels) {
  struct Case {
    int correct, total;
    const char* label;
  } cases[] = {{10, 10, "ag_update_res_complete_1.0"}, {8, 10, "ag_update_res_complete_0.8"},
               {7, 10, "ag_update_res_complete_0.6"},  {4, 10, "ag_update_res_complete_0.4"},
               {3, 10, "ag_update_res_complete_0.2"},  {0, 0, "ag_update_res_complete_1.0"}};
  for (const auto& c : cases) EXPECT_EQ(DownLoadHelper::CompletionLabel(c.correct, c.total), c.label);
}

}  // namespace
