// The video panel's raw image in a picture: the template's texture until the
// first frame, then the frame the clip's clock has come to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "RenderFixture.h"
#include "engine/Engine.h"
#include "render/Picture.h"
#include "support/CliProcess.h"
#include "support/ClipWriter.h"
#include "support/TempFolder.h"
#include "engine/GameObject.h"
#include "engine/VideoPlayer.h"
#include "ui/AVPlayOnUGUI.h"

namespace {

using rendertest::overlay;
using rendertest::scene;

class RenderVideo : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    registerVideoUIComponents(engine::ComponentRegistry::instance());
    testsupport::ClipSpec spec;
    spec.frames = 8;
    spec.fps = 10;  // 3 engine frames per picture at 30 fps
    std::string error;
    ASSERT_TRUE(testsupport::WriteClip(clip, spec, &error)) << error;
  }
  // A screen-filling raw image, plain white until a frame comes, fed by a player.
  std::string videoScene(bool playOnAwake) const {
    return scene(overlay(R"({"name": "Screen", "layer": "UI",
        "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        "components": [{"type": "VideoPlayer", "source": "Url", "url": ")" + clip + R"(",
                        "playOnAwake": )" + (playOnAwake ? "true" : "false") + R"(},
                       {"type": "RawImage", "color": [1, 1, 1, 1]},
                       {"type": "AVPlayOnUGUI"}]})"));
  }
  static int centreColor(const render::Picture& p) {
    const render::Pixel c = p.at(p.width / 2, p.height / 2);
    const uint8_t rgba[4] = {c.r, c.g, c.b, c.a};
    return testsupport::NearestClipColor(rgba);
  }

  testsupport::TempFolder folder{"velmor-render-video"};
  std::string clip = (folder.path() / "clip.avi").string();
};

TEST_F(RenderVideo, TheRawImageDrawsTheFrameDue) {
  load(videoScene(true), 64, 48);  // the first frame: frame 0 is due
  EXPECT_EQ(centreColor(picture()), 0);
  for (int frame = 1; frame < 6; ++frame) {
    for (int i = 0; i < 3; ++i) engine::Engine::instance().step();
    SCOPED_TRACE("clip frame " + std::to_string(frame));
    EXPECT_EQ(centreColor(picture()), frame);
  }
}

TEST_F(RenderVideo, BeforeTheFirstFrameTheRawImageIsItsTemplate) {
  load(videoScene(false), 64, 48);
  EXPECT_EQ(picture().at(32, 24), (render::Pixel{255, 255, 255, 255}));
  auto* player = engine::GameObject::Find("Screen")->GetComponent<engine::VideoPlayer>();
  player->Play();
  engine::Engine::instance().step();
  EXPECT_EQ(centreColor(picture()), 0);
}

// `velmor demo --shots` as a user runs it: the "video" stage shows the clip's
// fifth frame in the video panel (the demo clip's yellow bar a quarter of
// the way across the screen), over the panel's dark backdrop.
TEST(RenderVideoDemo, TheVideoShotShowsTheClipsFrame) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VELMOR_BINARY_DIR) / "tests/render/demo/video";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  auto child = testsupport::spawnCli({"demo", "--stepped", "--until", "video", "--screen", "1334x750", "--shots",
                                      (dir / "shots").string()},
                                     dir.string(), "demo");
  ASSERT_EQ(testsupport::waitForExit(child, 60), 0) << testsupport::readFile(child.err);
  std::string error;
  auto shot = render::ReadPng((dir / "shots" / "video.png").string(), &error);
  ASSERT_TRUE(shot) << error;
  // The screen is 768 x 432 design units around (667, 405) in pixels; frame 5
  // of 20 puts the 12-pixel bar of the 160-pixel clip at 40 .. 52.
  auto near = [](render::Pixel p, render::Pixel q) {
    return std::abs(p.r - q.r) < 40 && std::abs(p.g - q.g) < 40 && std::abs(p.b - q.b) < 40;
  };
  const render::Pixel bar = shot->at(283 + 46 * 768 / 160, 405);
  EXPECT_TRUE(near(bar, {243, 193, 58, 255})) << int(bar.r) << "," << int(bar.g) << "," << int(bar.b);
  const render::Pixel left = shot->at(283 + 20 * 768 / 160, 405);
  EXPECT_FALSE(near(left, {243, 193, 58, 255})) << "the bar has not reached the screen's left part yet";
  const render::Pixel backdrop = shot->at(100, 405);
  EXPECT_LT(backdrop.r + backdrop.g + backdrop.b, 90);
}

}  // namespace
