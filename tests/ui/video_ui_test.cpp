// AVPlayOnUGUI in the demo's video panel template: the raw image keeps its
// template texture until the first frame is decoded, then shows the frame
// due on the clip's clock; a clip that fails leaves one overlay line per error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Bundle.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Lifetime.h"
#include "engine/SceneLoader.h"
#include "engine/Texture.h"
#include "engine/UIComponents.h"
#include "engine/VideoPlayer.h"
#include "framework/ErrorLog.h"
#include "launcher/LauncherComponents.h"
#include "support/ClipWriter.h"
#include "ui/AVPlayOnUGUI.h"
#include "UiFixture.h"

namespace {

// Plays a generated clip through a real panel template on a stepped clock and checks which picture
// the raw image holds on each frame. A test first loads a bundle holding the clip bytes, then
// opens the panel from the template text, and then steps frames so that the bridge component can
// pass the player's texture to the raw image. Tests that need another setting edit the template
// text before it is loaded. Playback failures are read from ErrorLog::mLines, and the bridge's
// missing-component message from the engine log.
const std::string kTemplate = std::string(VELMOR_SOURCE_DIR) + "/content/demo/bundles/ui/video_asset/VideoPanel.prefab.json";
constexpr const char* kTemplateTexture = "common/bg";

class VideoPanelTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    registerLauncherComponents();
    // 1/16 s a frame: two frames per picture of an 8 fps clip.
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 16));
  }

  // The demo's video bundle with `clip` as its clip's bytes.
  void loadBundle(const std::vector<uint8_t>& clip) {
    std::string error;
    // The entry name must match the template's clip reference, "video_asset/intro.avi.bytes",
    // without its folder. The clip is stored as a Text asset, so the player gets its raw bytes.
    auto bytes = engine::writeBundle("ui/video_asset.varn3d",
                                     {{"intro.avi.bytes", engine::BundleAssetType::Text, clip}}, &error);
    bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
    ASSERT_NE(bundle, nullptr) << error;
  }
  static std::vector<uint8_t> plainClip() {
    testsupport::ClipSpec spec;
    // Eight pictures at 8 fps make a clip of one second, which is 16 frames of the stepped clock.
    spec.frames = 8;
    spec.fps = 8;
    std::string error;
    auto clip = testsupport::EncodeClip(spec, &error);
    EXPECT_FALSE(clip.empty()) << error;
    return clip;
  }

  // The panel as the panel manager makes one: the template copied and woken.
  engine::GameObject* openPanel(const std::string& templateText) {
    // A template that fails to load gives nullptr, so callers assert on the result before they use
    // the panel.
    auto made = engine::LoadTemplate(templateText, kTemplate);
    EXPECT_TRUE(made.ok) << made.error;
    if (!made.ok) return nullptr;
    // The template belongs to the local `made`. What the caller gets is the separate copy.
    return engine::Instantiate(*made.root.get());
  }
  static std::string shippedTemplate() {
    std::string text, error;
    EXPECT_TRUE(engine::SceneLoader::readFile(kTemplate, text, error)) << error;
    return text;
  }
  static engine::GameObject* screen(engine::GameObject* panel) {
    // Find's result is used unchecked, so the template must keep a child named "Screen".
    return &panel->transform().Find("Screen")->gameObject();
  }

  // Held by the fixture so that the bundle lasts through the test's frames instead of ending with
  // loadBundle.
  std::shared_ptr<engine::AssetBundle> bundle;
};

TEST_F(VideoPanelTest, TheRawImageShowsTheFrameOnceDecoded) {
  loadBundle(plainClip());
  engine::GameObject* panel = openPanel(shippedTemplate());
  ASSERT_NE(panel, nullptr);
  auto* raw = screen(panel)->GetComponent<engine::RawImage>();
  auto* player = screen(panel)->GetComponent<engine::VideoPlayer>();
  auto* bridge = screen(panel)->GetComponent<AVPlayOnUGUI>();
  ASSERT_TRUE(raw && player && bridge);
  EXPECT_EQ(raw->texture, kTemplateTexture);
  EXPECT_EQ(raw->picture(), nullptr);
  // Instantiating alone does not choose a display. That happens on the first frame, which is why
  // the template's values are checked before any step.
  EXPECT_EQ(bridge->UI, AVPlayOnUGUI::DisplayUI::None);

  // The first frame: the bridge starts, the player decodes and shows frame 0.
  step();
  EXPECT_EQ(bridge->UI, AVPlayOnUGUI::DisplayUI::RawImage);
  EXPECT_EQ(player->renderMode, engine::VideoRenderMode::APIOnly);
  ASSERT_NE(player->texture(), nullptr);
  // Both pointers name the same texture object: the raw image shows the player's picture, not a
  // copy of it.
  EXPECT_EQ(raw->picture(), player->texture());
  EXPECT_EQ(raw->texture, "video_asset/intro.avi.bytes");

  for (int n = 2; n <= 9; ++n) {
    step();
    SCOPED_TRACE("frame " + std::to_string(n));
    // The step above was frame 1, so n = 2 still shows picture 0, n = 3 and 4 show picture 1, and
    // n = 9 shows picture 4. The loop ends well inside the eight pictures, so the end of the clip
    // plays no part.
    const int due = (n - 1) / 2;  // frame 0 at time 0, then two frames per picture
    EXPECT_EQ(player->frame(), due);
    ASSERT_NE(raw->picture(), nullptr);
    EXPECT_EQ(raw->picture(), player->texture());
    const auto& t = *raw->picture();
    // Samples the centre pixel at four bytes a pixel. In a 64 x 48 picture that is (24 * 64 + 32)
    // * 4 = byte 6272. The clip colour nearest to it gives the picture's index, which proves that
    // the pixels changed and not just the frame counter.
    EXPECT_EQ(testsupport::NearestClipColor(&t.pixels[(size_t(t.height / 2) * t.width + t.width / 2) * 4]), due);
  }
  EXPECT_TRUE(ErrorLog::mLines.empty());
}

TEST_F(VideoPanelTest, BeforeTheFirstFrameTheTemplateTextureStays) {
  loadBundle(plainClip());
  std::string text = shippedTemplate();
  const std::string awake = "\"playOnAwake\": true";
  // The replacement depends on this exact spelling in the template, and string::replace throws
  // when given npos as its position.
  ASSERT_NE(text.find(awake), std::string::npos);
  text.replace(text.find(awake), awake.size(), "\"playOnAwake\": false");
  engine::GameObject* panel = openPanel(text);
  ASSERT_NE(panel, nullptr);
  auto* raw = screen(panel)->GetComponent<engine::RawImage>();
  auto* player = screen(panel)->GetComponent<engine::VideoPlayer>();
  player->Prepare();
  // Four frames are a quarter of a second, enough for two pictures had the clip been playing, so
  // an unchanged texture shows that preparing alone displays nothing.
  step(4);
  EXPECT_TRUE(player->isPrepared());
  EXPECT_EQ(raw->texture, kTemplateTexture) << "prepared, but no frame shown yet";
  EXPECT_EQ(raw->picture(), nullptr);
  player->Play();
  step();
  EXPECT_NE(raw->picture(), nullptr);
}

// A clip that cannot be played, and what the overlay says about it.
struct FailingClip {
  const char* name;
  const char* clipName;        // the template's clip
  std::vector<uint8_t> bytes;  // the bundle's intro.avi.bytes
  const char* message;
};

// Joins the panel fixture with a test parameter, so each failing clip runs as its own test with a
// fresh setup.
class VideoPanelFails : public VideoPanelTest, public ::testing::WithParamInterface<FailingClip> {};

TEST_P(VideoPanelFails, LeavesOneOverlayLinePerError) {
  const FailingClip& c = GetParam();
  loadBundle(c.bytes);
  std::string text = shippedTemplate();
  const std::string clip = "video_asset/intro.avi.bytes";
  // Points the template at the case's clip. For NotAVideo the name is the same, so the text stays
  // as it was and only the bytes are bad.
  text.replace(text.find(clip), clip.size(), c.clipName);
  engine::GameObject* panel = openPanel(text);
  ASSERT_NE(panel, nullptr);
  auto* raw = screen(panel)->GetComponent<engine::RawImage>();
  // Thirty frames are almost two seconds, so an error reported again on each frame would leave
  // more than the single line expected below.
  step(30);
  ASSERT_EQ(ErrorLog::mLines.size(), 1u);
  EXPECT_NE(ErrorLog::mLines[0].find(c.message), std::string::npos) << ErrorLog::mLines[0];
  EXPECT_EQ(ErrorLog::mLines[0].find(", "), std::string::npos) << "the message is the line's only item";
  EXPECT_EQ(raw->texture, kTemplateTexture);
  EXPECT_EQ(raw->picture(), nullptr);
}

// MissingClip fails on the name, so its three bytes are never decoded. NotAVideo is found by name
// and fails on its content. The lambda turns each name into a test name suffix, which must be made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Video, VideoPanelFails,
    ::testing::Values(FailingClip{"MissingClip", "video_asset/outro.avi.bytes", {1, 2, 3}, "no clip \"video_asset/outro.avi.bytes\""},
                      FailingClip{"NotAVideo", "video_asset/intro.avi.bytes", std::vector<uint8_t>(700, 0x33), "Invalid data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoPanelTest, ABridgeWithoutAPlayerDoesNothing) {
  // The object has the raw image and the bridge but no VideoPlayer, so the bridge lacks one of the
  // two components it needs. It must report that and leave the texture alone for all three frames.
  auto made = engine::LoadTemplate(R"({"name": "Lone", "rect": {}, "components": [{"type": "RawImage", "texture": "common/bg"},
                                      {"type": "AVPlayOnUGUI"}]})", "Lone.prefab.json");
  ASSERT_TRUE(made.ok) << made.error;
  engine::GameObject* lone = engine::Instantiate(*made.root.get());
  step(3);
  EXPECT_EQ(lone->GetComponent<engine::RawImage>()->texture, kTemplateTexture);
  EXPECT_TRUE(log.contains("needs a VideoPlayer and a RawImage"));
}

}  // namespace
