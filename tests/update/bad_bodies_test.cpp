// Bodies a hostile CDN sends, against the real downloaders over loopback HTTP:
// short by the connection's close, other bytes of the right length, a length
// far past the manifest's, no end at all. None may replace the file the data
// folder holds, and the local manifest must keep describing what is on disk;
// nothing past the manifest's length is read.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <chrono>
#include <thread>

#include "engine/web_test_server.h"
#include "update/CdnLoadManager.h"
#include "update/DownLoadHelper.h"
#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;
using webtest::Reply;

constexpr int64_t kFlood = int64_t(256) << 20;  // the most a never-ending reply sends

class BadBodiesTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // Real sockets; short frames, so the 15-second stall rule stays far away.
    engine::WebRequest::setTransportForTests(nullptr);
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.002));
  }

  // The CDN's hosts are both the loopback server.
  void pointAt(const webtest::Server& server) {
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port());
    AppConst::cdns = AppConst::StringList{host, host};
    AppConst::cdnHost = host;
    AppConst::cdnIdx = 0;
    AppConst::cdnHostErrorCount = 0;
    AppConst::WebUrl = host + "/assets/demo/";
  }

  // The data folder as an earlier start left it: `name` holds `bytes`, recorded.
  void holdOnDisk(const std::string& name, const std::string& bytes) {
    updatetest::writeFile(dataPath + name, bytes);
    Md5Manager::UpdateLocalRes(name, FileDigest::md5(bytes), static_cast<int>(bytes.size()));
    Md5Manager::SaveLocal();
  }

  // Frames with real time between them, until `done` or the wall-clock limit.
  static bool runUntil(const std::function<bool()>& done, double wallSeconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Every entry of the local manifest, in memory and on disk, names a file of that length and digest.
  ::testing::AssertionResult manifestMatchesDisk() const {
    for (const auto* table : {Md5Manager::localResDict.get()}) {
      if (!table) continue;
      for (const auto& e : table->entries()) {
        const std::string path = dataPath + e->name;
        if (FileDigest::sizefile(path) != e->size || FileDigest::md5file(path) != e->md5)
          return ::testing::AssertionFailure() << e->name << " on disk is not its entry " << e->ToString();
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Temporary files left anywhere in the data folder.
  size_t tempFiles() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataPath))
      n += entry.path().filename().string().find(".tmp") != std::string::npos;
    return n;
  }

  // A fresh start whose data folder holds v1 as `name`.
  void startHoldingV1() {
    engine::Engine::instance().reset();
    Md5Manager::reset();
    log.clear();
    holdOnDisk(name, v1);
  }

  // The start-up downloader asked for `name` as v2; the helper once it is
  // done, null when it never finishes.
  DownLoadHelper* loadAtStartUp() {
    bool complete = false;
    DownLoadHelper* helper = DownLoadHelper::GetLoadHelper();
    helper->StartLoad({{name, "", dataPath + name, FileDigest::md5(v2), std::to_string(v2.size())}}, nullptr,
                      [&] { complete = true; });
    return runUntil([&] { return complete; }) ? helper : nullptr;
  }

  // The on-demand loader asked for `file`; false when it never completes.
  static bool loadOnDemand(const std::string& file) {
    auto* manager = engine::GameObject::Create("CdnLoad")->AddComponent<CdnLoadManager>();
    int completes = 0;
    manager->Load(file, [&] { ++completes; }, nullptr);
    return runUntil([&] { return completes > 0; });
  }

  // A body past the manifest's length was cut off, not read to its end.
  void expectCutOff(const webtest::Server& server) const {
    EXPECT_TRUE(log.contains("_Response body larger than the limit of 514 bytes"));
    EXPECT_LT(server.bytesSent(), kFlood / 4) << "read past the manifest's length";
  }

  const std::string name = "ui/a.varn3d";
  const std::string v1 = updatetest::bytesOf(3000, 1);
  const std::string v2 = updatetest::bytesOf(514, 2);

  struct Case {
    std::string label;
    Reply reply;
    bool tooLarge;
  };
  std::vector<Case> badReplies() const {
    std::string other = v2;
    other[100] = static_cast<char>(other[100] ^ 0x5a);
    return {
        {"short by the close, no length", Reply{.body = v2.substr(0, 300), .noContentLength = true}, false},
        {"same length, other bytes", Reply{.body = other}, false},
        {"1.5 GB announced", Reply{.body = v2, .announce = int64_t(1536) << 20, .endless = kFlood}, true},
        {"no length, never ends", Reply{.body = v2, .noContentLength = true, .endless = kFlood}, true},
    };
  }
};

TEST_F(BadBodiesTest, TheStartUpDownloaderNeverPutsABadBodyInPlace) {
  for (const Case& c : badReplies()) {
    SCOPED_TRACE(c.label);
    startHoldingV1();
    webtest::Server server([&](const webtest::Request&) { return c.reply; });
    pointAt(server);
    DownLoadHelper* helper = loadAtStartUp();
    ASSERT_NE(helper, nullptr);

    EXPECT_EQ(helper->correctCount, 0);
    EXPECT_EQ(server.requests().size(), 2u) << "two attempts";
    EXPECT_EQ(updatetest::readFile(dataPath + name), v1);
    ASSERT_NE(Md5Manager::GetLocalRes(name), nullptr);
    EXPECT_EQ(Md5Manager::GetLocalRes(name)->md5, FileDigest::md5(v1));
    EXPECT_TRUE(manifestMatchesDisk());
    Md5Manager::InitLocal();  // what the next start reads
    EXPECT_TRUE(manifestMatchesDisk());
    EXPECT_EQ(tempFiles(), 0u);
    EXPECT_TRUE(log.contains("更新资源版本size不匹配"));
    if (c.tooLarge) {
      expectCutOff(server);
    } else {
      EXPECT_TRUE(log.contains("not saved: " + dataPath + name + ": body of "));
    }
  }

  // The right body still replaces the file and is recorded.
  engine::Engine::instance().reset();
  webtest::Server good([&](const webtest::Request&) { return Reply{.body = v2, .noContentLength = true}; });
  pointAt(good);
  DownLoadHelper* helper = loadAtStartUp();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->correctCount, 1);
  EXPECT_EQ(updatetest::readFile(dataPath + name), v2);
  EXPECT_EQ(Md5Manager::GetLocalRes(name)->md5, FileDigest::md5(v2));
  EXPECT_TRUE(manifestMatchesDisk());
}

TEST_F(BadBodiesTest, TheOnDemandLoaderChecksABodyAgainstTheServerManifest) {
  for (const Case& c : badReplies()) {
    SCOPED_TRACE(c.label);
    startHoldingV1();
    Md5Manager::AddServer(name, FileDigest::md5(v2), static_cast<int>(v2.size()));
    webtest::Server server([&](const webtest::Request&) { return c.reply; });
    pointAt(server);
    ASSERT_TRUE(loadOnDemand(name));

    EXPECT_EQ(updatetest::readFile(dataPath + name), v1);
    EXPECT_EQ(Md5Manager::GetLocalRes(name)->md5, FileDigest::md5(v1));
    EXPECT_TRUE(manifestMatchesDisk());
    // The next start sees the file as it is and asks for the server's again.
    EXPECT_TRUE(Md5Manager::CanUpdate(name));
    EXPECT_EQ(tempFiles(), 0u);
    if (c.tooLarge) {
      expectCutOff(server);
    } else {
      EXPECT_TRUE(log.contains("SaveFile:not the manifest's file, left as it was: "));
    }
  }

  // The server's file replaces it and is recorded: the next start need not fetch it.
  engine::Engine::instance().reset();
  webtest::Server good([&](const webtest::Request&) { return Reply{.body = v2}; });
  pointAt(good);
  ASSERT_TRUE(loadOnDemand(name));
  EXPECT_EQ(updatetest::readFile(dataPath + name), v2);
  EXPECT_EQ(Md5Manager::GetLocalRes(name)->md5, FileDigest::md5(v2));
  EXPECT_TRUE(manifestMatchesDisk());
  EXPECT_FALSE(Md5Manager::CanUpdate(name));
}

}  // namespace
