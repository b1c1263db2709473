// Shots as the runner takes them: each once, when its stage comes, the
// "end" ones when the run stops, and a word in the log for those that never
// came; a malformed request is bad usage of the CLI.
#include <filesystem>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Milestones.h"
#include "render/Picture.h"
#include "render/RenderFixture.h"
#include "support/CliProcess.h"
#include "support/TestFiles.h"
#include "tools/Shots.h"

namespace {

namespace fs = std::filesystem;

class RenderShots : public rendertest::RenderTest {};

TEST_F(RenderShots, EachShotIsTakenOnceWhenItsStageComes) {
  engine::LogCapture log;
  load(rendertest::scene(rendertest::overlay(
      R"({"name": "A", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          "components": [{"type": "Image", "color": [0, 1, 0, 1]}]})")),
       40, 30);
  const fs::path dir = fs::path(VELMOR_BINARY_DIR) / "tests/render/shots";
  std::error_code ec;
  // Pictures left by an earlier run would satisfy the exists() checks below. The error code form
  // keeps a missing folder from throwing.
  fs::remove_all(dir, ec);
  std::vector<tools::ShotRequest> requests;
  // One request for each kind of stage: a frame number, a milestone, the end of the run, and a
  // stage that never comes.
  for (const std::string& text : {"frame:3=" + (dir / "three.png").string(), "update-done=" + (dir / "milestone.png").string(),
                                  "end=" + (dir / "end.png").string(), "never=" + (dir / "never.png").string()}) {
    std::string why;
    auto request = tools::parseShot(text, &why);
    ASSERT_TRUE(request) << why;
    requests.push_back(*request);
  }
  tools::ShotTaker shots(requests);
  // The order inside a pass matters: check() looks before the engine steps. The milestone is
  // reached in pass 4 after that pass's check, so the check in pass 5, the last, is the first that
  // can see it; with fewer passes its picture would be missing.
  for (int frame = 0; frame < 6; ++frame) {
    shots.check();
    if (frame == 1) {
      EXPECT_FALSE(fs::exists(dir / "three.png"));
    }
    if (frame == 4) engine::Milestones::reach("update-done");
    engine::Engine::instance().step();
  }
  EXPECT_TRUE(fs::exists(dir / "three.png"));
  EXPECT_TRUE(fs::exists(dir / "milestone.png"));
  EXPECT_FALSE(fs::exists(dir / "end.png"));
  // Takes the "end" shot and logs the request whose stage never came, so three of the four
  // requests end up written.
  shots.finish();
  EXPECT_TRUE(fs::exists(dir / "end.png"));
  EXPECT_FALSE(fs::exists(dir / "never.png"));
  EXPECT_TRUE(log.contains("shot never: the run never reached it"));
  EXPECT_EQ(shots.written().size(), 3u);
  auto shot = render::ReadPng((dir / "end.png").string());
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 40);
  EXPECT_EQ(shot->height, 30);
  EXPECT_EQ(shot->at(20, 15), (render::Pixel{0, 255, 0, 255}));
}

TEST(RenderShotsCli, MalformedShotsAreBadUsage) {
  const fs::path dir = fs::path(VELMOR_BINARY_DIR) / "tests/render/cli";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // In turn: no equals sign, an empty stage, a frame that is not a number, and an empty file name.
  for (const char* shot : {"nofile", "=x.png", "frame:x=a.png", "status="}) {
    SCOPED_TRACE(shot);
    // The test never creates the package folder it names, so the message checked below shows that
    // the run was refused for its shot and not for the package.
    auto child = testsupport::spawnCli({"run", "--package", (dir / "none").string(), "--shot", shot}, dir.string(), "run");
    EXPECT_EQ(testsupport::waitForExit(child, 30), 2);
    EXPECT_NE(testsupport::readFile(child.err).find("bad --shot"), std::string::npos) << testsupport::readFile(child.err);
  }
}

}  // namespace
