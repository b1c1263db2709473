// What the pipeline does with a server manifest that breaks its own rules: an
// entry for "files.txt" itself, a name listed twice with different digests, a
// manifest longer than the reply limit.
#include "framework/PipelineFixture.h"
#include "core/Folders.h"
#include "update/FileDigest.h"

namespace {

using fwtest::PipelineTest;
using fwtest::replaced;

// The local manifest on disk: name -> md5.
std::map<std::string, std::string> savedManifest() {
  std::map<std::string, std::string> out;
  const auto dict = UpdateResInfo::GetAllResInfoDict(Folders::DataPath() + "files.txt");
  for (const auto& e : dict.entries()) out[e->name] = e->md5;
  return out;
}

// However the manifest's own name is written.
class ManifestSelfEntry : public PipelineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ManifestSelfEntry, IsNeverFetched) {
  const std::string name = GetParam();
  writePackage();
  writeData(packageContent);
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  const std::string text = fwtest::manifestOf(serverContent);
  serverManifest = name + "|" + FileDigest::md5(text) + "|" + std::to_string(text.size()) + "\n" + text;
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::UpdateDone));
  EXPECT_EQ(downloaded(), (std::set<std::string>{"ui/main.varn3d"}));
  EXPECT_TRUE(log.contains("remote files.txt: skipped an entry for the manifest itself: " + name + "|"));
  // The local manifest is ours, and describes the data folder.
  const auto saved = savedManifest();
  EXPECT_EQ(saved.size(), packageContent.size());
  for (const auto& r : serverContent) EXPECT_EQ(saved.at(r.name), FileDigest::md5(r.bytes)) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Names, ManifestSelfEntry, ::testing::Values("files.txt", " files.txt", "./files.txt"));

TEST_F(PipelineTest, ANameListedTwiceIsOneEntryAndTheLaterLineWins) {
  writePackage();
  writeData(packageContent);
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  // A stale line first, the current one later.
  serverManifest = "ui/main.varn3d|" + FileDigest::md5("ui-v1.5") + "|7\n" + fwtest::manifestOf(serverContent);
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::UpdateDone));
  EXPECT_EQ(downloads, (std::vector<std::string>{"ui/main.varn3d"}));
  EXPECT_TRUE(log.contains("remote files.txt: ui/main.varn3d is listed twice; the later line wins"));
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v2");
  EXPECT_EQ(savedManifest().at("ui/main.varn3d"), FileDigest::md5("ui-v2"));
  EXPECT_EQ(Md5Manager::GetServerRes("ui/main.varn3d")->md5, FileDigest::md5("ui-v2"));
}

TEST_F(PipelineTest, AManifestPastTheReplyLimitFailsAndIsNotRead) {
  onAndroid();  // the limit is a package meta-data setting
  MetaData::set("max_reply_kb", 1);
  writePackage();
  writeData(packageContent);
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  serverManifest = fwtest::manifestOf(serverContent) + std::string(4096, 'x') + "\n";
  startUp();
  EXPECT_FALSE(runUntil(PipelineMilestones::UpdateDone, 60));
  EXPECT_TRUE(log.contains("下载files.txt失败:"));
  EXPECT_TRUE(log.contains("larger than the limit of 1024 bytes"));
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v1");
}

}  // namespace
