// The launcher's development aids in pictures of the screen: the address
// test panel over the loading screen (two white fields with their
// addresses, the blue start button) and the log viewer's dark panel over
// the upper half, both drawn from the shipped first scene.
#include <string>

#include "engine/Reporter.h"
#include "framework/PlatformUtil.h"
#include "launcher/LauncherFixture.h"
#include "launcher/TestPanel.h"
#include "render/Renderer.h"

namespace {

using engine::ScriptedResponse;

class RenderDevAids : public launchertest::LauncherTest {
 protected:
  void bootWith(const std::string& meta, bool testPanel) {
    std::string scene = launchertest::firstSceneText();
    if (testPanel) {
      const size_t at = scene.find("\"isTest\": 0");
      ASSERT_NE(at, std::string::npos);
      scene.replace(at, 11, "\"isTest\": 1");
    }
    onAndroid(meta);
    auto loaded = engine::SceneManager::LoadSceneFromText(scene, "main.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    step(3);
  }
  // Pixels as the screen shows them: x from the left, y from the top.
  static bool near(render::Pixel p, int r, int g, int b, int tolerance = 24) {
    auto close = [&](int have, int want) { return have >= want - tolerance && have <= want + tolerance; };
    return close(p.r, r) && close(p.g, g) && close(p.b, b);
  }
  // Whether a row segment holds a pixel far from the colour (a glyph on the background).
  static bool inked(const render::Picture& pic, int y, int x0, int x1, int r, int g, int b) {
    for (int x = x0; x < x1; ++x)
      if (!near(pic.at(x, y), r, g, b, 60)) return true;
    return false;
  }
};

TEST_F(RenderDevAids, TestPanelDrawsItsFieldsAndButton) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  bootWith(R"({"apptype": 4, "address": "http://127.0.0.1:1", "web": "http://old.cdn/"})", true);
  render::Renderer renderer;
  const render::Picture pic = renderer.render();
  ASSERT_EQ(pic.width, 1334);
  // Fields: 467..867 x 345..465 and 475..595; the button 567..767 x 595..715.
  EXPECT_TRUE(near(pic.at(860, 350), 255, 255, 255)) << "the address field's corner";
  EXPECT_TRUE(near(pic.at(860, 590), 255, 255, 255)) << "the web field's corner";
  EXPECT_TRUE(near(pic.at(575, 700), 51, 115, 204)) << "the start button";
  EXPECT_TRUE(inked(pic, 405, 475, 700, 255, 255, 255)) << "the address is written in its field";
  EXPECT_TRUE(inked(pic, 655, 600, 740, 51, 115, 204)) << "the button has its caption";
}

TEST_F(RenderDevAids, LogViewerDarkensTheUpperHalfWithItsLines) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  bootWith(R"({"apptype": 4, "address": "http://127.0.0.1:1"})", false);
  render::Renderer renderer;
  const render::Picture without = renderer.render();
  testsupport::resetHostState();
  prepare();
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  bootWith(R"({"apptype": 4, "address": "http://127.0.0.1:1", "enableReporter": 1})", false);
  ASSERT_TRUE(PlatformUtil::reporterGo.alive());
  const render::Picture with = renderer.render();
  // Far right of the upper half: no log text reaches there, only the panel.
  const render::Pixel before = without.at(1200, 300), after = with.at(1200, 300);
  EXPECT_LT(after.r + after.g + after.b, (before.r + before.g + before.b) / 2 + 20) << "darkened";
  EXPECT_EQ(with.at(1200, 600).r, without.at(1200, 600).r) << "the lower half as it was";
  // The newest lines sit at the top of the list: some pixel row in the first lines has text.
  bool text = false;
  for (int y = 45; y < 45 + 3 * 24 && !text; ++y) text = inked(with, y, 10, 600, after.r, after.g, after.b);
  EXPECT_TRUE(text) << "lines are written";
}

}  // namespace
