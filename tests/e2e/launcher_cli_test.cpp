// `velmor run` as a user runs it: the real CLI binary booting the first scene
// from a package folder against the status gateway of `velmor serve`, with
// its loading view on stdout and its exit codes.
#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/DevServers.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::spawnCli;
using Child = testsupport::CliChild;

// Shadows the support helper's longer name; the limit counts real seconds, unlike the --timeout
// given to the CLI.
int waitFor(Child& c, double seconds) { return testsupport::waitForExit(c, seconds); }

// Each test gets its own temporary folder holding a status package, and run() starts the CLI as a
// child process on it. The gateway runs inside the test process when startServers() is called, so
// a test can read the requests the child made.
class VelmorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::writeStatusPackage(dir);
  }
  void TearDown() override {
    servers.stop();
  }

  // A failed start returns from this helper only, because ASSERT_TRUE leaves just the function it
  // stands in; the test then goes on with the failure recorded.
  void startServers(const tools::StatusOverrides& overrides = {}) {
    tools::ServeOptions options;
    options.content = dir + "/out";
    options.status = overrides;
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
  }

  // `velmor run` with the meta-data; stepped, at most 60 s of frame time.
  int run(const std::string& meta, std::vector<std::string> extra = {}, std::vector<std::string> env = {}) {
    writeFile(dir + "/meta.json", meta);
    std::vector<std::string> args = {"run", "--package", dir + "/pkg", "--data", dir + "/data", "--meta",
                                     dir + "/meta.json", "--until", "status", "--stepped", "--timeout", "60"};
    // Extra arguments follow the fixed ones, so a test adds options without repeating the package,
    // data and meta paths.
    args.insert(args.end(), extra.begin(), extra.end());
    Child c = spawnCli(args, dir, "run", env);
    // -2 marks a child that never started and differs from the exit codes the tests expect, which
    // are 0 to 3.
    if (c.pid <= 0) return -2;
    // The 90 s here are a backstop above the 60 s of frame time at which the CLI should give up by
    // itself.
    int code = waitFor(c, 90);
    // Read after the wait, so both strings hold the output of the last run only; each call
    // overwrites them.
    out = readFile(c.out);
    err = readFile(c.err);
    return code;
  }

  // Call it after startServers(), since the URL carries the port the gateway is listening on.
  std::string gatewayMeta() const { return R"({"apptype": 4, "address": ")" + servers.statusUrl() + R"("})"; }

  // The folder stands before dir because members are initialised in this order and dir takes its
  // path from it.
  testsupport::TempFolder folder{"velmor-run"};
  const std::string dir = folder.str();
  std::string out, err;
  tools::DevServers servers;
};

TEST_F(VelmorRun, ReachesStatusAgainstVelmorServe) {
  // The gateway of a real `velmor serve` process, found from its one JSON line.
  Child serve = spawnCli({"serve", "--content", dir + "/out"}, dir, "serve");
  ASSERT_GT(serve.pid, 0);
  const std::string line = e2e::firstLine(serve, 500);
  // The search text must match the line's spacing exactly, and it is 11 characters long, which is
  // the 11 used below.
  const size_t at = line.find("\"status\": \"");
  ASSERT_NE(at, std::string::npos) << line;
  const std::string status = line.substr(at + 11, line.find('"', at + 11) - at - 11);
  const int code = run(R"({"apptype": 4, "address": ")" + status + R"("})");
  ::kill(serve.pid, SIGTERM);
  // SIGTERM must end the server in good order: exit code 0 within ten seconds.
  EXPECT_EQ(waitFor(serve, 10), 0);
  EXPECT_EQ(code, 0) << err;
  EXPECT_NE(out.find("Detecting Server... [------------------------------]   0%\n"), std::string::npos) << out;
  // The cc=4 in the query is the apptype 4 of the meta-data passed to run().
  EXPECT_NE(err.find("ForceLog:" + status + "/api/v1/server/status/?cc=4&lang="), std::string::npos) << err;
}

TEST_F(VelmorRun, APopupThatOnlyQuitsEndsWithExitCode3AndItsText) {
  struct Case {
    const char* what;
    tools::StatusOverrides overrides;
    std::string text;
  };
  tools::StatusOverrides disabled;
  disabled.error = "This client is retired";
  tools::StatusOverrides maintenance;
  maintenance.cdnStatus = 1;
  // Here loading is a string that itself contains JSON. In the raw literal the backslashes reach
  // the parser, which yields {"Server_Maintain": "Maintenance until 10:00"}.
  maintenance.payloadJson = R"({"loading": "{\"Server_Maintain\": \"Maintenance until 10:00\"}"})";
  const Case cases[] = {{"client disabled", disabled, "This client is retired"},
                        {"maintenance", maintenance, "Maintenance until 10:00"}};
  // Every case needs a gateway with its own overrides, so the servers are started and stopped
  // inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startServers(c.overrides);
    EXPECT_EQ(run(gatewayMeta()), 3) << err;
    EXPECT_NE(err.find("velmor run: " + c.text + "\n"), std::string::npos) << err;
    EXPECT_NE(out.find("popup: " + c.text + " [Sure] [Cancel]\n"), std::string::npos) << out;
    servers.stop();
  }
}

TEST_F(VelmorRun, PickPressesAServerPickerButton) {
  startServers();
  const std::string host = servers.statusUrl().substr(7);  // 127.0.0.1:P
  // All four entries name the same gateway, so whichever one the launcher picks, its request
  // arrives here.
  const std::string list = host + "," + host + "," + host + "," + host;
  // Channel 2 shows the picker; btn_google switches to 4 and the overseas list.
  EXPECT_EQ(run(R"({"apptype": 2})", {"--pick", "btn_google"}, {"VELMOR_OVERSEAS_GATEWAYS=" + list}), 0) << err;
  bool sawChannel4 = false;
  // The run starts on channel 2, so a request with cc=4 can only follow from the pressed button.
  for (const auto& r : servers.requests()) sawChannel4 = sawChannel4 || r.target.find("?cc=4&") != std::string::npos;
  EXPECT_TRUE(sawChannel4);
  EXPECT_NE(err.find("velmor run: picking btn_google"), std::string::npos) << err;
}

// No gateway is started: the bad name must end the run with code 2 without any status reply.
TEST_F(VelmorRun, UnknownPickIsBadUsage) {
  EXPECT_EQ(run(R"({"apptype": 2})", {"--pick", "btn_nowhere"}), 2);
  EXPECT_NE(err.find("unknown --pick btn_nowhere"), std::string::npos) << err;
}

TEST_F(VelmorRun, AGatewayThatNeverAnswersEndsWithTheFailureTipAndExitCode1) {
  // A closed loopback port: every attempt fails at once; the watchdog spends all four.
  EXPECT_EQ(run(R"({"apptype": 4, "address": "http://127.0.0.1:1"})"), 1);
  // The 4 in the tip is the number of the last attempt, which shows that the earlier ones were
  // used up before the failure tip.
  EXPECT_NE(out.find("Detecting Server... 4 ["), std::string::npos) << out;
  EXPECT_NE(out.find("Detecting Server Fail ["), std::string::npos) << out;
  EXPECT_NE(err.find("stopped before \"status\""), std::string::npos) << err;
}

}  // namespace
