// The video panel's raw image in a picture: the template's texture until the
// first frame, then the frame the clip's clock has come to.
#include <gtest/gtest.h>

#include <string>

#include "RenderFixture.h"
#include "engine/Engine.h"
#include "render/Picture.h"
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

}  // namespace
