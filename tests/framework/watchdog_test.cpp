// The update watchdog: attempts every 12 s with a CDN host switch before
// each retry, the failure 30 s after the fourth, and the first manifest
// winning over later ones.
#include "framework/PipelineFixture.h"

namespace {

using fwtest::PipelineTest;
using fwtest::replaced;

// The data folder matches the server in these tests unless one changes it, so neither extraction
// nor downloads blur the timings.
class Watchdog : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    writePackage();
    writeData(packageContent);
  }
  double reachedAt(const char* milestone) { return engine::Milestones::reachedAt(milestone); }
};

TEST_F(Watchdog, ASilentHostIsLeftForTheNextAfterTwelveSeconds) {
  modeA = Host::Silent;
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::UpdateDone, 200));
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(manifestTimes.size(), 2u);
  EXPECT_EQ(manifestTimes[0].first, hostA);
  EXPECT_EQ(manifestTimes[1].first, hostB);
  // The tolerance is a little more than one 0.1 s frame, since the retry can only fire on a frame.
  EXPECT_NEAR(manifestTimes[1].second, 12.0, 0.15);
  // The switch is kept in the globals and WebUrl is rebuilt from the new host, so requests made
  // later go to B as well.
  EXPECT_EQ(AppConst::cdnHost, hostB);
  EXPECT_EQ(AppConst::WebUrl, hostB + "/assets/demo/");
  EXPECT_TRUE(loading.showed("check loading......  2"));
  EXPECT_GE(reachedAt(PipelineMilestones::UpdateDone), 12.0);
}

TEST_F(Watchdog, AFailedRequestOnlyLogsAndWaitsForTheWatchdog) {
  modeA = Host::Down;
  startUp();
  // Just short of the 12 s mark: the refused connection must not bring the second attempt forward.
  stepSeconds(11.8);
  EXPECT_EQ(manifestTimes.size(), 1u);
  EXPECT_TRUE(log.containsExact("下载files.txt失败:" + hostA + "/assets/demo/StreamingAssets/files.txt?v=10000" +
                                    "Couldn't connect to server",
                                engine::LogLevel::Error));
  EXPECT_FALSE(engine::Milestones::reached(PipelineMilestones::UpdateDone));
  ASSERT_TRUE(runUntil(PipelineMilestones::UpdateDone, 20));
  EXPECT_EQ(manifestRequests[hostB], 1);
}

TEST_F(Watchdog, FourAttemptsThenTheFailureTipStays) {
  modeA = Host::Silent;
  modeB = Host::Silent;
  startUp();
  // The fourth attempt starts at 36 s and the failure follows 30 s later, at 66 s. This stops at
  // 65.8, and the next 0.4 s step crosses the mark.
  stepSeconds(65.8);
  EXPECT_FALSE(loading.showed("check loading...... Fail"));
  stepSeconds(0.4);
  EXPECT_EQ(loading.lastTip(), "check loading...... Fail");
  // A further minute, long enough to reveal a fifth attempt or a tip that replaces the failure.
  stepSeconds(60);

  struct Attempt {
    std::string host;
    double at;
  };
  // The hosts alternate, so each one gets two tries.
  const Attempt expected[] = {{hostA, 0}, {hostB, 12}, {hostA, 24}, {hostB, 36}};
  ASSERT_EQ(manifestTimes.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    EXPECT_EQ(manifestTimes[i].first, expected[i].host);
    EXPECT_NEAR(manifestTimes[i].second, expected[i].at, 0.15);
  }
  for (const char* tip : {"check loading......", "check loading......  2", "check loading......  3",
                          "check loading......  4"})
    EXPECT_TRUE(loading.showed(tip)) << tip;
  EXPECT_EQ(loading.lastTip(), "check loading...... Fail");
  EXPECT_EQ(GameManager::Instance->updateResCount, 4);
  EXPECT_FALSE(engine::Milestones::reached(PipelineMilestones::UpdateDone));
  // Only the first attempt counts as the analytics event.
  EXPECT_EQ(AnalyticsLog::events(), std::vector<std::string>{"game_update_res"});
}

TEST_F(Watchdog, TheFirstManifestToArriveWinsAndALateOneIsIgnored) {
  // Gives the update a file to fetch, so that a second manifest being processed could show as a
  // repeated download.
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  manifestDelayFrames[hostA] = 150;  // 15 s: after the watchdog's retry on B
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad, 200));
  EXPECT_NEAR(reachedAt(PipelineMilestones::UpdateDone), 12.2, 0.3);
  // A's answer is due at about 15 s, inside this wait, so the checks below run after it has come
  // in.
  stepSeconds(10);  // A's manifest arrives meanwhile
  EXPECT_EQ(manifestRequests[hostA], 1);
  EXPECT_EQ(manifestRequests[hostB], 1);
  EXPECT_EQ(downloads, std::vector<std::string>{"ui/main.varn3d"});
  // One initialisation in total shows that the late manifest did not send the road through its end
  // again.
  EXPECT_EQ(log.count("LogOnScreen:OnResourceInited"), 1u);
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v2");
}

TEST_F(Watchdog, TheBetaManifestAsksWithTheLocalTime) {
  // Only a script-started update reaches the CDN in a beta build.
  AppConst::betaVer = "1.2.0";
  makeGameManagerObject();
  auto* game = engine::GameObject::Find("GameManager")->AddComponent<GameManager>();
  // Called directly, as a script would, because the normal start of a beta build skips the update.
  game->OnUpdateResource();
  step(3);
  ASSERT_EQ(manifestTimes.size(), 1u);
  const auto& requests = web->requests();
  const std::string& url = requests.front().url;
  const std::string prefix = hostA + "/assets/demo/StreamingAssets/files.txt?v=";
  // rfind with position 0 is a starts-with test. It is an ASSERT because the substr below needs
  // the prefix to be there.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string query = url.substr(prefix.size());
  // Fourteen digits and nothing else, where the ordinary request carries the fixed value 10000.
  EXPECT_EQ(query.size(), 14u);
  EXPECT_EQ(query.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
