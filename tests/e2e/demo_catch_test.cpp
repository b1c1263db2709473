// The demo's scripts open the catch mini-game after the battle: the package's
// catch scene replaces the demo's screens, the managers stay, and the game
// runs with the scripts' seed.
#include <gtest/gtest.h>

#include <string>

#include "engine/GameObject.h"
#include "engine/Milestones.h"
#include "minigame/SmallGame.h"
#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "tools/Demo.h"

namespace {

// The demo runs inside the test process and is inspected through static lookups, so host state is
// reset on both sides of the test.
class DemoCatch : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::resetHostState(); }
  void TearDown() override { testsupport::resetHostState(); }
  // Members initialise in declaration order, so the folder must stay above the path that is read
  // from it.
  testsupport::TempFolder folder{"velmor-demo-catch"};
  const std::string dir = folder.str();
};

TEST_F(DemoCatch, TheScriptsOpenTheGameAfterTheBattle) {
  tools::DemoOptions options;
  options.stepped = true;
  options.keepDir = dir;
  options.until = "catch";
  ASSERT_EQ(tools::runDemo(options), 0) << testsupport::readFile(dir + "/client.log");
  EXPECT_TRUE(engine::Milestones::reached("battle-end"));
  EXPECT_TRUE(engine::Milestones::reached("catch"));
  // The subtraction can land a hair under one second; the 1e-6 lets 0.9999999 pass while 0.98
  // still fails.
  EXPECT_GE(engine::Milestones::reachedAt("catch") - engine::Milestones::reachedAt("battle-end"), 1.0 - 1e-6);

  // These lookups read the live scene after the run has returned, so they must come before
  // TearDown resets it.
  SmallGame* game = SmallGame::Instace();
  ASSERT_NE(game, nullptr);
  EXPECT_NE(engine::GameObject::Find("xueren"), nullptr);
  EXPECT_NE(engine::GameObject::Find("GameManager"), nullptr) << "the managers outlive the scene change";
  EXPECT_EQ(engine::GameObject::Find("ForwardCamera"), nullptr) << "the demo's own scene is gone";

  const std::string log = testsupport::readFile(dir + "/client.log");
  EXPECT_NE(log.find("Catch: game started, seed 2024"), std::string::npos);
  // Matches the prefix with its colon and space anywhere in the log, so a single such line fails
  // the test.
  EXPECT_EQ(log.find("SmallGame: "), std::string::npos) << "no complaint from the game";
  EXPECT_EQ(log.find("stack traceback"), std::string::npos);
}

}  // namespace
