// The launcher's status query against the real status gateway of the
// development servers on a loopback port: the first scene, the stepped clock,
// real HTTP and real MessagePack.
#include <chrono>
#include <thread>

#include "launcher/LauncherFixture.h"
#include "tools/DevServers.h"

namespace {

using launchertest::LauncherTest;

// Runs the launcher inside the test process, so the tests can read its settings directly, while
// its requests travel over real HTTP to servers on loopback. Frame time advances only through
// step(), but the servers work in real time; stepUntil() joins the two clocks.
class LauncherGateway : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // Comes after the base class's SetUp so that this choice of transport is the last one made.
    engine::WebRequest::setTransportForTests(nullptr);  // real HTTP from here on
    writeFile(tempDir + "/out/cdn/.keep", "");
    // These are the values the tests look for later: r_ver ends up in Main::serverVersion, res_ver
    // in AppConst::resVer, abkey in BundleKey(), and Server_Maintain is the popup text under
    // maintenance.
    writeFile(tempDir + "/out/status.json",
              R"({"r_ver": "r42", "ver": "1.0.0", "res_ver": 42, "cdn_dir": "demo_v1", "abkey": 77,
                  "loading": {"Server_Maintain": "Back soon"}})");
  }
  void TearDown() override {
    // The servers stop before the base class takes down the rest of the fixture.
    servers.stop();
    LauncherTest::TearDown();
  }

  void startServers(const tools::StatusOverrides& overrides = {}) {
    tools::ServeOptions options;
    options.content = tempDir + "/out";
    // Port 0 leaves the choice to the system, so runs side by side don't compete for a fixed port;
    // the tests ask cdnUrls() for the result.
    options.cdnPorts = {0, 0};
    options.status = overrides;
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
  }

  // Needs running servers, because statusUrl() is written into the meta-data the scene boots with.
  void bootAgainstGateway() {
    boot(R"({"apptype": 4, "address": ")" + servers.statusUrl() + R"("})");
  }

  // Steps frames until `done` (frame time keeps its fixed step; a frame with
  // transfers in flight waits a millisecond of real time for the servers).
  static bool stepUntil(const std::function<bool()>& done, double wallSeconds = 20) {
    // The limit is on the wall clock, as a hung transfer would otherwise keep the loop stepping
    // forever; frame time may run far past 20 s within it.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    // The condition is tested before the deadline, so one that already holds returns true without
    // a step, and one met by a slow last step still counts.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      step();
      if (engine::WebRequest::activeCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Requests to the CDN hosts land in the same record, so only those for host "status" are
  // counted; each match adds 1.
  size_t statusRequests() const {
    size_t n = 0;
    for (const auto& r : servers.requests()) n += r.host == "status";
    return n;
  }

  tools::DevServers servers;
};

TEST_F(LauncherGateway, AnAcceptedReplyFillsTheSettingsAndMarksStatus) {
  startServers();
  bootAgainstGateway();
  ASSERT_TRUE(stepUntil([] { return engine::Milestones::reached("status"); }));
  EXPECT_EQ(Main::serverVersion, "r42");
  EXPECT_EQ(AppConst::resVer.value_or(""), "42");
  EXPECT_EQ(launch::BundleKey(), 77);
  // Stops the test on an empty value, which the next line would otherwise dereference.
  ASSERT_TRUE(AppConst::cdns);
  EXPECT_EQ(*AppConst::cdns, servers.cdnUrls()) << "the gateway fills in its own CDN hosts";
  EXPECT_EQ(AppConst::WebUrl, servers.cdnUrls()[0] + "/assets/demo_v1/");
  // One accepted reply must lead to exactly one hand-over.
  EXPECT_EQ(handOvers, 1);
  auto requests = servers.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/api/v1/server/status/?cc=4&lang=en");
}

TEST_F(LauncherGateway, ErrorAndMaintenanceOverridesShowTheClientDisabledPopup) {
  struct Case {
    const char* what;
    tools::StatusOverrides overrides;
    std::string text;
  };
  // Sets both reasons at once to pin their precedence: the error text must win over the
  // maintenance text.
  tools::StatusOverrides errorAndMaintenance;
  errorAndMaintenance.error = "Client retired";
  errorAndMaintenance.cdnStatus = 1;
  // Gives no text of its own, so the expected "Back soon" is the Server_Maintain entry written to
  // status.json in SetUp.
  tools::StatusOverrides maintenance;
  maintenance.cdnStatus = 1;
  const Case cases[] = {
      {"error is shown before cdn_status", errorAndMaintenance, "Client retired"},
      {"maintenance text from the same reply", maintenance, "Back soon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts over with stopped servers and a freshly prepared launcher; otherwise the
    // popup of the first case could satisfy the second.
    servers.stop();
    prepare();
    // Repeated after prepare(), so that this case also ends up on real HTTP.
    engine::WebRequest::setTransportForTests(nullptr);
    startServers(c.overrides);
    bootAgainstGateway();
    ASSERT_TRUE(stepUntil([] { return StartLoading::CurrentState().popupVisible; }));
    EXPECT_EQ(state().popupText, c.text);
    EXPECT_TRUE(state().popupQuitOnly);
    // A popup that only quits must leave the launcher short of the milestone and of the hand-over.
    EXPECT_FALSE(engine::Milestones::reached("status"));
    EXPECT_EQ(handOvers, 0);
  }
}

TEST_F(LauncherGateway, AReplyThatIsNotMessagePackIsRetriedByTheWatchdog) {
  tools::StatusOverrides garbage;
  garbage.notMessagePack = true;
  startServers(garbage);
  bootAgainstGateway();
  // No transfer is active before the first request either, so the time condition keeps this from
  // being true at once.
  ASSERT_TRUE(stepUntil([] { return engine::WebRequest::activeCount() == 0 && engine::Time::time() > 1; }));
  EXPECT_FALSE(main().getServerStateSuccess);
  EXPECT_TRUE(log.contains("loadServer failed. info:"));
  // Clears the override while the servers keep running, so the next attempt gets a proper reply at
  // the same address.
  servers.setStatusOverrides({});
  ASSERT_TRUE(stepUntil([] { return engine::Milestones::reached("status"); }));
  // One refused reply and one accepted one: the watchdog must not send more than a single retry.
  EXPECT_EQ(statusRequests(), 2u);
  EXPECT_GE(engine::Time::time(), 7.0) << "the retry waited for the watchdog (the scene started at 0)";
  EXPECT_EQ(Main::serverVersion, "r42");
}

TEST_F(LauncherGateway, ALateReplyAfterTheAcceptedOneChangesNothing) {
  tools::StatusOverrides slow;
  slow.delaySeconds = 2.5;  // real seconds: attempt 1 answers long after attempt 2
  slow.payloadJson = R"({"r_ver": "late", "ver": "9.0.0"})";
  startServers(slow);
  bootAgainstGateway();
  // Attempt 1 must have reached the gateway before the overrides change, or it could be answered
  // with the quick payload and no late reply would exist.
  ASSERT_TRUE(stepUntil([this] { return statusRequests() == 1; })) << "the gateway holds attempt 1";
  tools::StatusOverrides quick;
  quick.payloadJson = R"({"r_ver": "first-accepted"})";
  servers.setStatusOverrides(quick);
  ASSERT_TRUE(stepUntil([] { return engine::Milestones::reached("status"); }));
  EXPECT_EQ(Main::serverVersion, "first-accepted");
  // Steps on until the held transfer is over too; checking sooner would prove nothing about the
  // late reply.
  ASSERT_TRUE(stepUntil([] { return engine::WebRequest::activeCount() == 0; }));
  EXPECT_EQ(statusRequests(), 2u);
  EXPECT_EQ(Main::serverVersion, "first-accepted");
  // The quick payload has no ver, so the expected value is the one in status.json and not the
  // 9.0.0 of the late reply.
  EXPECT_EQ(AppConst::appVer.value_or(""), "1.0.0");
  EXPECT_FALSE(state().popupVisible) << "9.0.0 would have asked for a download";
  EXPECT_EQ(handOvers, 1);
}

}  // namespace
