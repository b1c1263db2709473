// The whole road of the demo game on the stepped clock, in one process:
// pack, the servers of `velmor serve`, and the client booting through status,
// update, bundles, Lua and base data to "PrepareLoad", where the scripts open
// a panel from its bundle, tween it, drag an item between two slots, press
// its button through the hole of a guide mask and the UI event bridge
// (which plays the button sound), log in to the game server and fight the
// demo battle, then play the video panel's clip and open the catch game.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "tools/Demo.h"

namespace {

namespace fs = std::filesystem;

class DemoBoot : public ::testing::TestWithParam<engine::Platform> {
 protected:
  void SetUp() override {
    testsupport::resetHostState();
  }
  void TearDown() override { testsupport::resetHostState(); }
  testsupport::TempFolder folder{"velmor-demo-boot"};
  const std::string dir = folder.str();
};

TEST_P(DemoBoot, ReachesPrepareLoadAndEveryScriptedStage) {
  tools::DemoOptions options;
  options.platform = GetParam();
  options.stepped = true;
  options.keepDir = dir;
  ASSERT_EQ(tools::runDemo(options), 0) << testsupport::readFile(dir + "/client.log");

  for (const char* stage : {"status", "update-done", "lua-started", "prepare-load", "panel", "tween", "bag", "drop",
                            "guide", "click", "sound", "connected", "login", "translate", "battle", "hit",
                            "battle-end", "video", "catch"})
    EXPECT_TRUE(engine::Milestones::reached(stage)) << stage;
  // On the stepped clock the road is the same frames every run: the panel
  // grows for 0.3 s, so the click comes at least that long after it opened.
  EXPECT_GE(engine::Milestones::reachedAt("click") - engine::Milestones::reachedAt("panel"), 0.3 - 1e-6);

  const std::string log = testsupport::readFile(dir + "/client.log");
  for (const char* line : {"Game.Start", "Game.CreateTable hero", "Game.ShowLoad", "Game.PrepareLoad",
                           "MainPanel: panel opened MainPanel", "MainPanel: start clicked BtnStart",
                           // the demo's hands: the gem dragged to the other slot, a tap the guide's
                           // mask catches beside its hole, then the press through the hole
                           "Bag: Gem not dropped on a slot", "Bag: Gem dropped on SlotB",
                           "Guide: a tap beside the hole was caught by the mask", "Guide: the press went through the hole",
                           "MainPanel: sound playing u_000_001-1", "Network: login answered",
                           "Translate: chat line translated good game -> bien joué",
                           // the battle: the hero's attack event, the arc, the pool's copies taken again,
                           // the lightning, the mage's end-of-death event and the cleared roots
                           "Battle: started with Hero and Mage", "Battle: Hero attack trigger", "Battle: hit Mage",
                           "Battle: wave 1 Fx_Hit,Fx_Hit,Fx_Hit", "Battle: wave 2 Fx_Hit-pool,Fx_Hit-pool,Fx_Hit-pool",
                           "Battle: chain lightning Hero to Mage", "Battle: DeadEnd heard from Mage",
                           "Battle: ended, roots cleared",
                           // the roster bar sized to its chips: padding 28, two chips of 32 + 48, spacing 24, the bar 240
                           "RosterPanel: 2 chips, width 452",
                           // the video panel's clip, five frames in on the clip's clock
                           "Video: panel opened VideoPanel", "Video: playing frame 5 of 20 at 0.50 s"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("GetRealAssetPath Failed"), std::string::npos);
  EXPECT_EQ(log.find("stack traceback"), std::string::npos);
  EXPECT_EQ(log.find("Battle: arc of 0 points"), std::string::npos);
  EXPECT_EQ(log.find("use count less then zero"), std::string::npos);
}

// --until battle stops once both characters are in, before the hit.
TEST_P(DemoBoot, StopsAtTheBattleStageWhenAsked) {
  tools::DemoOptions options;
  options.platform = GetParam();
  options.stepped = true;
  options.keepDir = dir;
  options.until = "battle";
  ASSERT_EQ(tools::runDemo(options), 0) << testsupport::readFile(dir + "/client.log");
  EXPECT_TRUE(engine::Milestones::reached("battle"));
  EXPECT_FALSE(engine::Milestones::reached("battle-end"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, DemoBoot, ::testing::Values(engine::Platform::Android, engine::Platform::Desktop),
                         [](const auto& info) { return std::string(engine::platformName(info.param)); });

}  // namespace
