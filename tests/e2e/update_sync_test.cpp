// The start-up sync against the development CDN with real faults: resets on
// one host, a truncated body, a file whose bytes differ from its manifest
// entry, a stalled transfer, and a later start that fetches only what changed.
#include "e2e/update_e2e.h"
#include "update/FileDigest.h"

namespace {

using updatee2e::bytesOf;
using updatee2e::readFile;
using updatee2e::UpdateE2E;

// Each test publishes the same small resource set, starts the servers with its own fault string,
// and runs sync() to the end. It then compares three views of the result: the helper's counters,
// the files in the data folder and the local manifest. sync() completes even when a resource
// fails, so a lost file shows up only in those checks, not in its return value.
class UpdateSyncTest : public UpdateE2E {
 protected:
  // Ten resources. The eight ui/a files grow from 4000 to 4700 bytes, and the fixed names are what
  // the fault patterns and request searches in the tests match.
  updatee2e::Resources resources() const {
    updatee2e::Resources r;
    r["basedata.txt"] = bytesOf(3000, 1);
    r["lua/game_lua.varn3d"] = bytesOf(20000, 2);
    for (int i = 0; i < 8; ++i) r["ui/a" + std::to_string(i) + ".varn3d"] = bytesOf(4000 + 100 * i, 10 + i);
    return r;
  }
  void expectOnDisk(const updatee2e::Resources& r) const {
    for (const auto& [name, bytes] : r) EXPECT_EQ(readFile(dataPath + name), bytes) << name;
  }
};

TEST_F(UpdateSyncTest, ResetsOnTheFirstHostAreRiddenOutOnTheSecond) {
  auto r = resources();
  publish(r);
  // The cdn0 prefix confines the resets to the first host, so the second can deliver the same
  // eight ui/a files whole.
  ASSERT_TRUE(startServers("cdn0:a*.varn3d=reset"));
  DownLoadHelper* helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->correctCount, static_cast<int>(r.size()));
  expectOnDisk(r);
  EXPECT_TRUE(recordedFilesMatch());
  EXPECT_EQ(UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt").size(), r.size());
  // startServers() left cdnHost at the first URL, so finding the second here shows that the sync
  // itself switched hosts.
  EXPECT_EQ(AppConst::cdnHost, servers.cdnUrls()[1]);
  EXPECT_EQ(AppConst::cdnHostErrorCount, 0);
}

TEST_F(UpdateSyncTest, TruncatedBodyIsAnErrorAndComesFromTheNextHost) {
  auto r = resources();
  publish(r);
  ASSERT_TRUE(startServers("cdn0:game_lua.varn3d=truncate"));
  DownLoadHelper* helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->correctCount, static_cast<int>(r.size()));
  // The failed attempt is counted although the retry succeeds, so errorCount is 1 while
  // correctCount still reaches all ten.
  EXPECT_EQ(helper->errorCount, 1);
  expectOnDisk(r);
  std::vector<std::string> hosts;
  for (const auto& req : servers.requests())
    if (req.target.find("game_lua.varn3d") != std::string::npos) hosts.push_back(req.host);
  EXPECT_EQ(hosts, (std::vector<std::string>{"cdn0", "cdn1"}));
  EXPECT_TRUE(recordedFilesMatch());
}

TEST_F(UpdateSyncTest, WrongLengthIsAskedForPastCachesOnTheNextHostAndLeftOut) {
  auto r = resources();
  publish(r);
  // The manifest promises one byte more than the CDN has.
  const std::string md5 = FileDigest::md5(r["ui/a2.varn3d"]);
  // The edit has to follow publish(), which rewrites files.txt. The digest stays correct and only
  // the size goes from 4200 to 4201, so the length check alone can reject the file.
  std::string manifest = updatee2e::readFile(cdnRoot() + "files.txt");
  const std::string line = "ui/a2.varn3d|" + md5 + "|" + std::to_string(r["ui/a2.varn3d"].size());
  manifest.replace(manifest.find(line), line.size(), "ui/a2.varn3d|" + md5 + "|" + std::to_string(r["ui/a2.varn3d"].size() + 1));
  updatee2e::writeFile(cdnRoot() + "files.txt", manifest);
  ASSERT_TRUE(startServers(""));
  engine::LogCapture log;
  DownLoadHelper* helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->correctCount, static_cast<int>(r.size()) - 1);
  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& req : servers.requests())
    if (req.target.find("ui/a2.varn3d") != std::string::npos) asked.emplace_back(req.host, req.target);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, "cdn0");
  EXPECT_EQ(asked[1].first, "cdn1");
  // The retry adds a query made from the digest and a suffix, giving a URL that a cache holding
  // the plain one does not match.
  EXPECT_NE(asked[1].second.find("?v=" + md5 + "-10000"), std::string::npos);
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/a2.varn3d"), nullptr);
  EXPECT_TRUE(log.contains("更新资源版本size不匹配"));
  EXPECT_TRUE(recordedFilesMatch());
}

TEST_F(UpdateSyncTest, FileWhoseBytesDifferFromTheManifestIsNotAccepted) {
  auto r = resources();
  publish(r);
  // Same length, other bytes: only the digest tells.
  std::string other = r["ui/a3.varn3d"];
  // XOR with 0xff flips every bit of the byte, so the content differs whatever value was there.
  other[100] = static_cast<char>(other[100] ^ 0xff);
  updatee2e::writeFile(cdnRoot() + "ui/a3.varn3d", other);
  ASSERT_TRUE(startServers(""));
  engine::LogCapture log;
  DownLoadHelper* helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->correctCount, static_cast<int>(r.size()) - 1);
  EXPECT_EQ(servedFor("ui/a3.varn3d"), 2u);
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/a3.varn3d"), nullptr);
  EXPECT_TRUE(log.contains("file error"));
  EXPECT_TRUE(recordedFilesMatch());
  // The next start asks for it again.
  engine::Engine::instance().reset();
  // The server still holds the altered bytes, so this run cannot accept the file either. What
  // matters is that the nine recorded files are skipped and only this one is selected.
  helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(selected, 1u);
}

TEST_F(UpdateSyncTest, StalledTransferEndsAfterThreeAttemptsAndTheRestArrives) {
  auto r = resources();
  r["ui/stuck.varn3d"] = bytesOf(50000, 99);
  publish(r);
  // Some bytes, then silence far longer than the stall limit on either host.
  ASSERT_TRUE(startServers("cdn:stuck.varn3d=stall60@1000"));
  DownLoadHelper* helper = sync(90);
  ASSERT_NE(helper, nullptr);
  // loadCount includes the resource that was given up, so it reaches 11 while correctCount stops
  // at 10.
  EXPECT_EQ(helper->loadCount, static_cast<int>(r.size()));
  EXPECT_EQ(helper->correctCount, static_cast<int>(r.size()) - 1);
  EXPECT_EQ(servedFor("ui/stuck.varn3d"), 3u);
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/stuck.varn3d"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dataPath + "ui/stuck.varn3d"));
  // Dropped from the expected set so that the disk check covers just the ten files that could
  // arrive.
  r.erase("ui/stuck.varn3d");
  expectOnDisk(r);
}

TEST_F(UpdateSyncTest, LaterStartFetchesOnlyWhatChanged) {
  auto r = resources();
  publish(r);
  ASSERT_TRUE(startServers(""));
  ASSERT_NE(sync(60), nullptr);
  EXPECT_EQ(selected, r.size());
  r["ui/a5.varn3d"] = bytesOf(777, 55);
  // Rewrites the whole tree, but nine files get identical bytes and therefore identical digests.
  // Only ui/a5 differs, going from 4500 to 777 bytes.
  publish(r);
  engine::Engine::instance().reset();
  // The first sync also fetched ui/a5, so without clearing the log the count below would include
  // that request.
  servers.clearRequests();
  ASSERT_NE(sync(60), nullptr);
  EXPECT_EQ(selected, 1u);
  EXPECT_EQ(servedFor("ui/a5.varn3d"), 1u);
  EXPECT_EQ(readFile(dataPath + "ui/a5.varn3d"), r["ui/a5.varn3d"]);
  EXPECT_TRUE(recordedFilesMatch());
}

}  // namespace
