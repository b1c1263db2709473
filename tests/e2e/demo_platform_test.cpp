// `velmor demo` on Android: once the game is on screen its scripts sign in
// through the game services and watch one rewarded video, answered by the
// Java side through the game manager, in the order a player meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

TEST(DemoPlatform, TheScriptsSignInAndArePaidForOneRewardedVideo) {
  testsupport::TempFolder folder{"velmor-demo-platform"};
  const std::string dir = folder.str();
  const std::string keep = dir + "/keep";
  testsupport::CliChild child = testsupport::spawnCli({"demo", "--stepped", "--keep", keep}, dir, "demo");
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(testsupport::waitForExit(child, 90), 0) << testsupport::readFile(child.err);
  const std::string log = testsupport::readFile(keep + "/client.log");
  // In this order, each once.
  const std::vector<std::string> lines = {"isAdtide:True",
                                          "ForceLog:调用初始化adtide",
                                          "Platform: signed in as player@velmor.test",
                                          "Platform: showing a rewarded video",
                                          "ForceLog:调用show adtide ads",
                                          "Platform: rewarded video paid 1"};
  size_t from = 0;
  for (const auto& line : lines) {
    const size_t at = log.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << log;
    EXPECT_EQ(log.find(line, at + line.size()), std::string::npos) << "twice: " << line;
    from = at + line.size();
  }
  EXPECT_EQ(log.find("Platform: rewarded video paid 2"), std::string::npos);
}

}  // namespace
