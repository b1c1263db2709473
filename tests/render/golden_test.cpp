// Golden pictures of the shipped screens: the loading screen part-way, the
// demo's main panel after its tween on three screen shapes (through the
// real CLI), and labels in Arabic and Latin with coloured words.
#include <filesystem>
#include <string>

#include "launcher/LauncherFixture.h"
#include "launcher/StartLoading.h"
#include "render/Golden.h"
#include "render/RenderFixture.h"
#include "render/Renderer.h"
#include "support/CliProcess.h"
#include "ui/ArabicSupport.h"

namespace {

using engine::ScriptedResponse;

class RenderGoldenLoading : public launchertest::LauncherTest {};

TEST_F(RenderGoldenLoading, LoadingScreenAtFortyPercent) {
  // The status query never answers: the screen stays as the launcher made it.
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot();
  ASSERT_TRUE(StartLoading::Instance);
  StartLoading::Instance->SetLoadTips(StartLoading::UpdateRes_Tips, 40, 100);
  step();
  render::Renderer renderer;
  EXPECT_TRUE(rendertest::matchesGolden(renderer.render(), "loading_40"));
}

struct DemoScreen {
  const char* name;
  const char* screen;
};
void PrintTo(const DemoScreen& s, std::ostream* os) { *os << s.name; }

class RenderGoldenDemo : public ::testing::TestWithParam<DemoScreen> {};

// `velmor demo --shots` as a user runs it: the picture of the "tween" stage.
TEST_P(RenderGoldenDemo, MainPanelAfterItsTween) {
  namespace fs = std::filesystem;
  const DemoScreen& c = GetParam();
  const fs::path dir = fs::path(VELMOR_BINARY_DIR) / "tests/render/demo" / c.name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  auto child = testsupport::spawnCli({"demo", "--stepped", "--until", "tween", "--screen", c.screen, "--shots",
                                      (dir / "shots").string()},
                                     dir.string(), "demo");
  ASSERT_EQ(testsupport::waitForExit(child, 60), 0) << testsupport::readFile(child.err);
  const std::string out = testsupport::readFile(child.out);
  EXPECT_NE(out.find((dir / "shots" / "tween.png").string()), std::string::npos) << out;
  std::string error;
  auto shot = render::ReadPng((dir / "shots" / "tween.png").string(), &error);
  ASSERT_TRUE(shot) << error;
  EXPECT_TRUE(rendertest::matchesGolden(*shot, c.name));
}

INSTANTIATE_TEST_SUITE_P(Screens, RenderGoldenDemo,
                         ::testing::Values(DemoScreen{"main_panel", "1334x750"}, DemoScreen{"screen_4x3", "1024x768"},
                                           DemoScreen{"screen_2x1", "1500x750"}),
                         [](const ::testing::TestParamInfo<DemoScreen>& info) { return std::string(info.param.name); });

class RenderGoldenText : public rendertest::RenderTest {};

TEST_F(RenderGoldenText, ArabicAndLatinLabelsWithColouredWords) {
  // What the loading screen does for "ar": the host's rich-text shaping,
  // handing the renderer joined letters in display order with the tag kept
  // around its word.
  const std::string shaped = ArabicSupport::FixRich("مرحبا <color=#ff3b3b>بالعالم</color> الجميل");
  auto label = [](const std::string& name, float y, const std::string& text, const char* align) {
    return R"({"name": ")" + name + R"(", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
               "sizeDelta": [-20, 56], "anchoredPosition": [0, )" + std::to_string(y) + R"(]},
               "components": [{"type": "Text", "font": "Regular", "fontSize": 30, "color": [1, 1, 1, 1],
                               "alignment": ")" + align + R"(", "text": ")" + text + R"("}]})";
  };
  const std::string objects =
      R"({"name": "Cam", "transform": {}, "components": [{"type": "Camera", "clearFlags": "SolidColor",
          "backgroundColor": [0.1, 0.12, 0.18, 1], "orthographic": true}]},)" +
      rendertest::overlay(label("Shaped", -10, shaped, "MiddleRight") + "," +
                          label("Plain", -76, "السلام عليكم 2024", "MiddleRight") + "," +
                          label("Latin", -142, "Hello <color=#36a0ff>world</color>, <b>bold</b> <i>slanted</i>",
                                "MiddleLeft"));
  load(rendertest::scene(objects), 520, 220);
  EXPECT_TRUE(rendertest::matchesGolden(picture(), "arabic_label"));
}

}  // namespace
