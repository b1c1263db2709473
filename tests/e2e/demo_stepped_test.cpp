// `velmor demo --stepped` against the game server: frames wait for the
// server's bytes while they are due (the connection being opened, the login
// waiting for its answer), so the connection and the login answer come a
// frame or so after they were asked for, in frame time as in real time,
// even when the server cuts its answer into pieces.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The time of a stage in the demo's summary ("  connected   0.783 s  (+0.017 s)"); -1 when absent.
double stageAt(const std::string& summary, const std::string& stage) {
  const std::string marker = "\n  " + stage + " ";
  const size_t at = summary.find(marker);
  if (at == std::string::npos) return -1;
  const char* from = summary.c_str() + at + marker.size();
  char* end = nullptr;
  const double value = std::strtod(from, &end);
  return end == from ? -1 : value;
}

class DemoStepped : public ::testing::Test {
 protected:
  testsupport::TempFolder folder{"velmor-stepped"};
  const std::string dir = folder.str();
};

TEST_F(DemoStepped, TheGameServerAnswersWithinAFewFrames) {
  // The demo runs at 60 frames a second; the click asks for the connection.
  const double fewFrames = 4.0 / 60 + 1e-6;
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    bool split;
  };
  const Case cases[] = {
      {"tcp", {}, false},
      {"tcp, answer in pieces", {"--faults", "game:*=split"}, true},
      {"websocket, answer in pieces", {"--websocket", "--faults", "game:*=split"}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string keep = dir + "/keep" + std::to_string(n++);
    std::vector<std::string> args = {"demo", "--stepped", "--keep", keep};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    testsupport::CliChild child = testsupport::spawnCli(args, dir, "demo" + std::to_string(n));
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(testsupport::waitForExit(child, 90), 0) << testsupport::readFile(child.err);
    const std::string out = "\n" + testsupport::readFile(child.out);
    const double click = stageAt(out, "click"), connected = stageAt(out, "connected"), login = stageAt(out, "login");
    ASSERT_GE(click, 0) << out;
    ASSERT_GE(connected, click) << out;
    ASSERT_GE(login, connected) << out;
    EXPECT_LE(connected - click, fewFrames) << out;
    EXPECT_LE(login - connected, fewFrames) << out;
    const std::string log = testsupport::readFile(keep + "/client.log");
    EXPECT_EQ(log.find("(fault split)") != std::string::npos, c.split) << log;
  }
}

}  // namespace
