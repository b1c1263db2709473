// What lands on which pixel: rect placement, image fills, canvas groups,
// masks, effects, controls, drawing order across canvases and cameras, and
// what stands in for pictures and fonts that cannot be had.
#include <cmath>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleFormat.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/UIControls.h"
#include "engine/UISprite.h"
#include "render/Fonts.h"
#include "render/Picture.h"
#include "render/RenderFixture.h"

namespace {

using render::Pixel;
using rendertest::overlay;
using rendertest::scene;

// A box of the given colour: centre anchors, size, position, and extra fields.
std::string box(const std::string& name, const std::string& color, const std::string& rect,
                const std::string& more = "", const std::string& children = "") {
  // The arguments are pasted in as raw JSON with no escaping. `rect` is the inside of an object,
  // `more` has to start with a comma because it follows the colour, and `children` is a
  // comma-separated list without its brackets. A quote or a stray comma in an argument breaks the
  // whole scene.
  return R"({"name": ")" + name + R"(", "rect": {)" + rect + R"(}, "components": [{"type": "Image", "color": )" + color +
         more + R"(}], "children": [)" + children + "]}";
}

constexpr const char* kRed = "[1, 0, 0, 1]";
constexpr const char* kGreen = "[0, 1, 0, 1]";
constexpr const char* kBlue = "[0, 0, 1, 1]";
constexpr const char* kWhite = "[1, 1, 1, 1]";

struct Probe {
  int x, y;     // picture pixel, y down from the top
  Pixel color;  // expected, within 3 per channel
};

// Opaque colours for the probes. K, black, is what the tests expect wherever nothing has been
// drawn, so a K probe says "nothing landed here".
const Pixel R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255}, K{0, 0, 0, 255}, W{255, 255, 255, 255};

// Channels are promoted to int before the subtraction, so a darker pixel minus a lighter one
// cannot wrap round. The tolerance absorbs rounding: half of white is 127.5, and both 127 and 128
// match an expected 128. Alpha is compared too.
bool near(Pixel a, Pixel b) {
  return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3 && std::abs(a.a - b.a) <= 3;
}

std::string show(Pixel p) {
  return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a) + ")";
}

// One row of the placement table. The name becomes part of the googletest test name, so it must be
// unique and made of letters, digits or underscores. `objects` may hold several objects separated
// by commas.
struct Case {
  const char* name;
  std::string objects;  // inside one overlay canvas of 100 x 100 pixels
  std::vector<Probe> probes;
};
// googletest finds this by argument-dependent lookup and prints the case's name with a failing
// test; without it the struct would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderScene : public rendertest::RenderTest {};

class RenderPlacement : public rendertest::RenderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RenderPlacement, PixelsShowWhatTheSceneSays) {
  const Case& c = GetParam();
  load(scene(overlay(c.objects)));
  const render::Picture shot = picture();
  // The probes are absolute pixel positions worked out for a canvas 100 pixels wide, so with
  // another width none of them would mean anything and the test stops here.
  ASSERT_EQ(shot.width, 100);
  for (const Probe& p : c.probes)
    EXPECT_TRUE(near(shot.at(p.x, p.y), p.color))
        << "at (" << p.x << ", " << p.y << "): " << show(shot.at(p.x, p.y)) << ", expected " << show(p.color);
}

// A point at the canvas centre. Cases append a second "sizeDelta" to it, so the JSON object holds
// that key twice, and the expected pixels only come out if the later one counts. Keep overrides
// after this string.
const std::string kCentre = R"("anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [0, 0])";

// Anchors count y upwards while probes count it downwards, so a lower anchor half is picture rows
// 50 to 100. "StretchedWithOffsets" spans the full width less 20, x 10 to 90, which puts x 5 and
// 95 outside. "Scaled" is 10 x 3 = 30 wide, 35 to 65, so 62 is red and 68 black. A quarter fill of
// the 80 wide box covers x 10 to 30. The shadow moves the box at 40 to 60 by 6 right and 6 down,
// to 46 to 66, so (63, 63) shows shadow alone. Nested groups give 0.5 x 0.5 x 255, about 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPlacement,
    ::testing::Values(
        Case{"AnchoredToTheTopLeftCorner",
             box("A", kRed, R"("anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [20, 10])"),
             {{5, 5, R}, {25, 5, K}, {5, 15, K}}},
        Case{"StretchedWithOffsets",
             box("A", kRed, R"("anchorMin": [0, 0], "anchorMax": [1, 0.5], "sizeDelta": [-20, 0])"),
             {{50, 75, R}, {5, 75, K}, {95, 75, K}, {50, 25, K}}},
        Case{"PivotAtTheLowerLeft",
             box("A", kRed, kCentre + R"(, "pivot": [0, 0], "sizeDelta": [20, 20])"),
             {{55, 45, R}, {45, 45, K}, {55, 55, K}}},
        Case{"Scaled",
             R"({"name": "A", "rect": {)" + kCentre + R"(, "sizeDelta": [10, 10]}, "transform": {"scale": [3, 3, 1]},
                 "components": [{"type": "Image", "color": [1, 0, 0, 1]}]})",
             {{62, 50, R}, {68, 50, K}}},
        Case{"RawImageWithoutTextureIsItsColour",
             R"({"name": "A", "rect": {)" + kCentre + R"(, "sizeDelta": [20, 20]},
                 "components": [{"type": "RawImage", "color": [0, 0, 1, 1]}]})",
             {{50, 50, B}, {35, 50, K}}},
        Case{"LaterSiblingsOnTop",
             box("A", kRed, kCentre + R"(, "sizeDelta": [40, 40])") + "," +
                 box("B", kGreen, kCentre + R"(, "sizeDelta": [20, 20])"),
             {{50, 50, G}, {35, 50, R}}},
        Case{"FilledFromTheLeft",
             box("A", kRed, kCentre + R"(, "sizeDelta": [80, 20])",
                 R"(, "imageType": "Filled", "fillMethod": "Horizontal", "fillAmount": 0.25)"),
             {{15, 50, R}, {40, 50, K}}},
        Case{"FilledFromTheTop",
             box("A", kRed, kCentre + R"(, "sizeDelta": [20, 80])",
                 R"(, "imageType": "Filled", "fillMethod": "Vertical", "fillOrigin": 1, "fillAmount": 0.5)"),
             {{50, 20, R}, {50, 80, K}}},
        Case{"RadialQuarterClockwiseFromTheBottom",
             box("A", kRed, kCentre + R"(, "sizeDelta": [80, 80])",
                 R"(, "imageType": "Filled", "fillMethod": "Radial360", "fillAmount": 0.25)"),
             {{30, 70, R}, {70, 70, K}, {30, 30, K}, {70, 30, K}}},
        Case{"GroupAlphaHalves",
             R"({"name": "G", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                 "components": [{"type": "CanvasGroup", "alpha": 0.5}], "children": [)" +
                 box("A", kWhite, kCentre + R"(, "sizeDelta": [40, 40])") + "]}",
             {{50, 50, {128, 128, 128, 255}}}},
        Case{"NestedGroupsMultiplyUnlessTheyIgnoreTheirParents",
             R"({"name": "G", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                 "components": [{"type": "CanvasGroup", "alpha": 0.5}], "children": [
                 {"name": "H", "rect": {"anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]},
                  "components": [{"type": "CanvasGroup", "alpha": 0.5}], "children": [)" +
                 box("A", kWhite, R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])") + R"(]},
                 {"name": "I", "rect": {"anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                  "components": [{"type": "CanvasGroup", "alpha": 1, "ignoreParentGroups": true}], "children": [)" +
                 box("A", kWhite, R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])") + "]}]}",
             {{25, 50, {64, 64, 64, 255}}, {75, 50, W}}},
        Case{"RectMaskClipsChildren",
             R"({"name": "M", "rect": {)" + kCentre + R"(, "sizeDelta": [20, 20]},
                 "components": [{"type": "RectMask2D"}], "children": [)" +
                 box("A", kRed, kCentre + R"(, "sizeDelta": [80, 80])") + "]}",
             {{50, 50, R}, {20, 50, K}}},
        Case{"MaskWithoutItsGraphic",
             R"({"name": "M", "rect": {)" + kCentre + R"(, "sizeDelta": [40, 40]},
                 "components": [{"type": "Image", "color": [0, 0, 1, 1]}, {"type": "Mask", "showMaskGraphic": false}],
                 "children": [)" +
                 box("A", kRed, kCentre + R"(, "sizeDelta": [10, 80])") + "]}",
             {{50, 50, R}, {40, 50, K}, {50, 10, K}}},
        Case{"ShadowBehindAndOffset",
             R"({"name": "S", "rect": {)" + kCentre + R"(, "sizeDelta": [20, 20]},
                 "components": [{"type": "Image", "color": [1, 0, 0, 1]},
                                {"type": "Shadow", "effectColor": [0, 0, 1, 1], "effectDistance": [6, -6]}]})",
             {{50, 50, R}, {63, 63, B}, {37, 50, K}, {50, 37, K}}},
        Case{"ToggleOffHidesItsMark",
             R"({"name": "T", "rect": {)" + kCentre + R"(, "sizeDelta": [40, 40]},
                 "components": [{"type": "Image", "color": [0, 0, 1, 1]}, {"type": "Toggle", "isOn": false, "graphic": "Mark"}],
                 "children": [)" +
                 box("Mark", kRed, kCentre + R"(, "sizeDelta": [10, 10])") + "]}",
             {{50, 50, B}}},
        Case{"ToggleOnShowsItsMark",
             R"({"name": "T", "rect": {)" + kCentre + R"(, "sizeDelta": [40, 40]},
                 "components": [{"type": "Image", "color": [0, 0, 1, 1]}, {"type": "Toggle", "isOn": true, "graphic": "Mark"}],
                 "children": [)" +
                 box("Mark", kRed, kCentre + R"(, "sizeDelta": [10, 10])") + "]}",
             {{50, 50, R}}},
        Case{"InputFieldWithTextHidesItsPlaceholder",
             R"({"name": "F", "rect": {)" + kCentre + R"(, "sizeDelta": [80, 40]},
                 "components": [{"type": "InputField", "text": "x", "textComponent": "Text", "placeholder": "Hint"}],
                 "children": [)" +
                 box("Hint", kRed, R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])") + "]}",
             {{50, 50, K}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The bar is 60 x 4 around the canvas centre, x 20 to 80 and y 48 to 52. A quarter turn makes it x
// 48 to 52 and y 20 to 80, so (50, 25) is covered only after the turn and (75, 50) only before it.
TEST_F(RenderScene, RotationTurnsTheRectAroundItsPivot) {
  load(scene(overlay(R"({"name": "A", "rect": {"sizeDelta": [60, 4]}, "transform": {"euler": [0, 0, 90]},
                        "components": [{"type": "Image", "color": [1, 0, 0, 1]}]})")));
  const render::Picture shot = picture();
  EXPECT_TRUE(near(shot.at(50, 25), R)) << show(shot.at(50, 25));  // along the turned bar
  EXPECT_TRUE(near(shot.at(75, 50), K)) << show(shot.at(75, 50));  // where it lay before the turn
}

// Overlays go over every camera's picture, by sorting order whatever their
// place in the scene; a nested canvas that overrides sorting is its own.
TEST_F(RenderScene, CanvasesDrawInSortingOrderOverTheCameras) {
  const std::string full = R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])";
  // Each canvas is set up so that a wrong rule shows. "Hidden" is nearer to the camera and has the
  // highest order, yet its layer is outside the culling mask; if it were drawn, blue would replace
  // the white. "High" stands before "Low" in the scene, so drawing in scene order would put red
  // over green. "Nested" sits inside "Low" but carries order 3, which lifts it above "High" as
  // well.
  const std::string objects =
      R"({"name": "Cam", "layer": "UI", "transform": {"position": [0, 0, -10]}, "components": [{"type": "Camera",
          "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "cullingMask": ["UI"], "orthographic": true}]},)"
      R"({"name": "Seen", "layer": "UI", "rect": {}, "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera",
          "worldCamera": "Cam", "planeDistance": 5}], "children": [)" +
      box("A", kWhite, full) + R"(]},)" +
      R"({"name": "Hidden", "layer": "Default", "rect": {}, "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera",
          "worldCamera": "Cam", "planeDistance": 4, "sortingOrder": 9}], "children": [)" +
      box("A", kBlue, full) + R"(]},)" +
      R"({"name": "High", "layer": "UI", "rect": {}, "components": [{"type": "Canvas", "sortingOrder": 2}], "children": [)" +
      box("A", kGreen, R"("anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0])") + R"(]},)" +
      R"({"name": "Low", "layer": "UI", "rect": {}, "components": [{"type": "Canvas", "sortingOrder": 1}], "children": [)" +
      box("A", kRed, R"("anchorMin": [0, 0], "anchorMax": [0.75, 1], "sizeDelta": [0, 0])") +
      R"(, {"name": "Nested", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 0.25], "sizeDelta": [0, 0]},
            "components": [{"type": "Canvas", "overrideSorting": true, "sortingOrder": 3}], "children": [)" +
      box("A", kBlue, full) + "]}]}";
  load(scene(objects));
  const render::Picture shot = picture();
  // x 90 is right of both overlays, which end at x 50 and x 75, and row 10 is above the nested
  // canvas, so the camera's own picture shows through.
  EXPECT_TRUE(near(shot.at(90, 10), W)) << "the camera's canvas: " << show(shot.at(90, 10));
  // Between x 50 and 75 only "Low" covers the camera's canvas.
  EXPECT_TRUE(near(shot.at(60, 10), R)) << "the overlay over it: " << show(shot.at(60, 10));
  EXPECT_TRUE(near(shot.at(10, 10), G)) << "the higher overlay over the lower: " << show(shot.at(10, 10));
  // The nested canvas takes the bottom quarter of its parent, rows 75 to 100. At x 10 "Low",
  // "High" and "Nested" overlap, with orders 1, 2 and 3.
  EXPECT_TRUE(near(shot.at(10, 90), B)) << "the nested canvas over both: " << show(shot.at(10, 90));
}

// A world-space canvas is drawn by each camera that sees its layer, through
// that camera's projection.
TEST_F(RenderScene, WorldSpaceCanvasesShowThroughTheCamerasThatSeeThem) {
  // The size of 50 x 100 scaled by 0.1 is 5 x 10 world units. Centred on x -2.5 it runs from -5 to
  // 0, with its right edge on the camera's axis. LAYER is a marker that the loop below replaces.
  const std::string canvas = R"({"name": "World", "layer": "LAYER", "rect": {"sizeDelta": [50, 100]},
      "transform": {"position": [-2.5, 0, 5], "scale": [0.1, 0.1, 0.1]},
      "components": [{"type": "Canvas", "renderMode": "WorldSpace"}], "children": [)" +
                             box("A", kRed, R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])") + "]}";
  // The camera stands at z -5 and the canvas at z 5, so the canvas lies in front of it. The mask
  // admits only the UI layer, and that alone decides between the two passes of the loop.
  const std::string camera = R"({"name": "Cam", "transform": {"position": [0, 0, -5]}, "components": [{"type": "Camera",
      "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "cullingMask": ["UI"], "orthographic": true}]})";
  struct Layer {
    const char* name;
    bool seen;
  };
  for (const Layer& layer : {Layer{"UI", true}, Layer{"Default", false}}) {
    SCOPED_TRACE(layer.name);
    // Both passes run inside one test, with no SetUp between them, so the state has to be reset by
    // hand before the second scene is loaded.
    testsupport::resetHostState();
    std::string world = canvas;
    // Works on a fresh copy, so the marker is there in each pass. The 5 is the length of "LAYER",
    // and the search is case-sensitive, so it skips the "layer" key in front of it.
    world.replace(world.find("LAYER"), 5, layer.name);
    load(scene(camera + "," + world));
    const render::Picture shot = picture();
    // Ten world units across the view: the canvas's 5 units on the left half.
    EXPECT_TRUE(near(shot.at(25, 50), layer.seen ? R : K)) << show(shot.at(25, 50));
    // Black in both passes: a visible canvas must also stop at the middle, so one stretched over
    // the whole view would fail here.
    EXPECT_TRUE(near(shot.at(75, 50), K)) << show(shot.at(75, 50));
  }
}

TEST_F(RenderScene, MissingSpriteIsAPlaceholderNamedOnce) {
  // Capturing starts before the scene is loaded, so a message is counted whether it comes from
  // loading or from drawing.
  engine::LogCapture log;
  load(scene(overlay(box("A", kWhite, R"("anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0])", R"(, "sprite": "nowhere/none")"))));
  const render::Picture first = picture();
  // A second picture of the unchanged scene gives the missing sprite a second chance to be
  // reported, and shows that the placeholder does not vary between pictures.
  const render::Picture second = picture();
  // Counts by adding bools. The box is white, so tinting leaves the placeholder's magenta as it
  // is.
  size_t magenta = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) magenta += near(first.at(x, y), {255, 0, 255, 255});
  // More than a fifth of the 10000 pixels is enough, so the placeholder may have a pattern and
  // need not be solid magenta.
  EXPECT_GT(magenta, 2000u);
  EXPECT_EQ(first.rgba, second.rgba);
  EXPECT_EQ(log.count("render: no sprite \"nowhere/none\""), 1u);
}

// Pictures from the bundles still loaded, by asset name or "bundle/asset",
// and the part of a held sprite's texture.
TEST_F(RenderScene, SpritesComeFromBundlesAndHeldSprites) {
  // Two pixels side by side, red then green, so the colour at a probe tells which part of the
  // picture was drawn there.
  render::Picture redGreen(2, 1);
  redGreen.set(0, 0, {255, 0, 0, 255});
  redGreen.set(1, 0, {0, 255, 0, 255});
  const std::vector<uint8_t> png = render::EncodePng(redGreen);
  ASSERT_FALSE(png.empty());
  std::string error;
  // The scene below asks for "icons/pair": the bundle part of a sprite name is this file name
  // without its extension.
  auto bytes = engine::writeBundle("icons.varn3d", {{"pair", engine::BundleAssetType::Sprite, png}}, &error);
  ASSERT_FALSE(bytes.empty()) << error;
  // The bytes are moved into the call, so `bytes` must not be used afterwards. `bundle` stays in
  // scope until the picture has been taken, because the sprites are looked up in bundles that are
  // still loaded.
  auto bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
  ASSERT_TRUE(bundle) << error;
  auto texture = engine::Texture::FromPng(png.data(), png.size());
  ASSERT_TRUE(texture);
  // The rect starts at x 1 and is one pixel wide, which selects the green pixel alone. Nothing
  // passes `held` to the scene; the box finds it by the name "right-half", and this variable keeps
  // it alive until then.
  auto held = engine::Sprite::Create(texture, engine::Rect(1, 0, 1, 1), {0.5f, 0.5f}, "right-half");

  const std::string row = R"("anchorMin": [0, 0], "anchorMax": [0.5, 0.5], "sizeDelta": [0, 0])";
  // The boxes take three quarters of the canvas: "ByName" upper left, "ByBundle" upper right and
  // "Held" lower left. Each two-pixel picture is stretched to 50 pixels, with its red and green
  // halves meeting in the middle of the box.
  load(scene(overlay(box("ByName", kWhite, R"("anchorMin": [0, 0.5], "anchorMax": [0.5, 1], "sizeDelta": [0, 0])", R"(, "sprite": "pair")") +
                     "," + box("ByBundle", kWhite, R"("anchorMin": [0.5, 0.5], "anchorMax": [1, 1], "sizeDelta": [0, 0])",
                               R"(, "sprite": "icons/pair")") +
                     "," + box("Held", kWhite, row, R"(, "sprite": "right-half")"))));
  const render::Picture shot = picture();
  // Probes 5 pixels in from the box edges keep clear of the seam at x 25, where filtering could
  // mix the two colours.
  EXPECT_TRUE(near(shot.at(5, 25), R)) << show(shot.at(5, 25));    // the picture's left half is red
  EXPECT_TRUE(near(shot.at(45, 25), G)) << show(shot.at(45, 25));  // and its right half green
  EXPECT_TRUE(near(shot.at(55, 25), R)) << show(shot.at(55, 25));
  // x 25 is the middle of the box, exactly where the seam would be if the whole texture were
  // drawn, so plain green there means that only the held rect was used.
  EXPECT_TRUE(near(shot.at(25, 75), G)) << show(shot.at(25, 75));  // only the held sprite's part: green
}

TEST_F(RenderScene, AFontFileThatIsNoFontIsAPlaceholderNamedOnce) {
  engine::LogCapture log;
  const std::string garbage = "not a font at all";
  std::string error;
  // The bundle is well formed and only the font's content is bad, so the failure comes when the
  // font is used and not when the bundle is loaded. The span merely views `garbage`, which has to
  // outlive this call.
  auto bytes = engine::writeBundle(
      "fonts.varn3d",
      {{"Broken-Regular", engine::BundleAssetType::Font,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size())}},
      &error);
  auto bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
  ASSERT_TRUE(bundle) << error;
  load(scene(overlay(R"({"name": "L", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                        "components": [{"type": "Text", "text": "Hello", "font": "Broken-Regular", "fontSize": 20}]})")));
  const render::Picture shot = picture();
  // Drawn again for its side effect: a second use of the broken font must not add a second log
  // entry.
  picture();
  // Either of two neighbouring spots may be magenta, so the test does not depend on exactly where
  // the first placeholder mark begins.
  EXPECT_TRUE(near(shot.at(4, 4), {255, 0, 255, 255}) || near(shot.at(12, 4), {255, 0, 255, 255}));
  EXPECT_EQ(log.count("render: no font \"Broken-Regular\""), 1u);
}

// Every script the game's languages write in finds a face that has its
// letters, in the regular and the bold cut, so no label is drawn as boxes.
TEST(RenderFonts, EveryScriptFindsAFaceWithItsLetters) {
  render::Fonts fonts;
  // Sixteen checks: eight characters in two cuts. They stand for plain and accented Latin, Arabic,
  // Thai, Chinese (two), Japanese kana and Korean.
  for (bool bold : {false, true})
    for (char32_t c : {U'A', U'\u00e9', U'\u0628', U'\u0e01', U'\u5f00', U'\u59cb', U'\u3042', U'\ud55c'}) {
      const render::FontChoice choice = fonts.choose(bold ? "Bold" : "Regular", bold);
      const render::FontFace* face = fonts.faceFor(c, choice);
      // Stops the test here, since the next line dereferences the face.
      ASSERT_NE(face, nullptr);
      // Getting some face back is not enough: one without the character would still draw a box.
      EXPECT_TRUE(face->hasGlyph(c)) << "U+" << std::hex << static_cast<uint32_t>(c) << (bold ? " bold" : "");
    }
}

// Ink of a label: the columns and rows where its pixels are not black.
struct Ink {
  // The starting values lie outside any picture, so the first inked pixel replaces all four. If
  // there is no ink, right stays -1, which is what the tests check for a blank label, and left
  // stays at 1 << 30.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  size_t red = 0;
};
Ink inkOf(const render::Picture& p) {
  Ink ink;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Pixel c = p.at(x, y);
      // Drops the faint fringe of smoothed glyph edges: a grey of 19 per channel sums to 57 and is
      // skipped, one of 20 counts. Alpha plays no part.
      if (c.r + c.g + c.b < 60) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      // Only strong red counts. White fails on green and blue, and the dim edges of red letters
      // fail on the red limit.
      if (c.r > 150 && c.g < 60 && c.b < 60) ++ink.red;
    }
  return ink;
}

std::string label(const std::string& text, const std::string& fields) {
  // The label fills its parent less 10 pixels on each side. `fields` comes last and has to start
  // with a comma; it may repeat an earlier key such as "fontSize", which relies on the later value
  // winning. `text` is not escaped, so it must not contain a quote.
  return R"({"name": "L", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20]},
             "components": [{"type": "Text", "font": "Regular", "fontSize": 20, "color": [1, 1, 1, 1], "text": ")" +
         text + "\"" + fields + "}]}";
}

TEST_F(RenderScene, TextSitsWhereItsAlignmentSays) {
  struct Align {
    const char* alignment;
    bool right, bottom;
  };
  // Two letters at size 20 are far narrower than half of the 200 pixel canvas, so their ink lies
  // wholly on one side of its middle.
  for (const Align& a : {Align{"UpperLeft", false, false}, Align{"LowerRight", true, true}}) {
    SCOPED_TRACE(a.alignment);
    testsupport::resetHostState();
    load(scene(overlay(label("ab", R"(, "alignment": ")" + std::string(a.alignment) + "\""))), 200, 100);
    const Ink ink = inkOf(picture());
    // A blank picture has to be ruled out first: its left and top stay at 1 << 30 and would pass
    // for text at the lower right.
    ASSERT_GE(ink.right, 0);
    EXPECT_EQ(ink.left > 100, a.right) << ink.left;
    EXPECT_EQ(ink.top > 50, a.bottom) << ink.top;
  }
}

TEST_F(RenderScene, TextWrapsTruncatesAndColoursItsWords) {
  // Wrapped into two lines at the width; without wrapping one long line.
  load(scene(overlay(label("wrapping words here", ""))), 120, 100);
  const Ink wrapped = inkOf(picture());
  // The label is 120 - 20 = 100 pixels wide, too narrow for the three words at size 20. One line
  // of ink stays below 26 rows, as checked further down, so more than 30 takes at least two lines.
  EXPECT_GT(wrapped.bottom - wrapped.top, 30);
  testsupport::resetHostState();
  load(scene(overlay(label("wrapping words here", R"(, "horizontalOverflow": "Overflow")"))), 120, 100);
  const Ink single = inkOf(picture());
  EXPECT_LT(single.bottom - single.top, 26);
  // A line that does not fit the height is left out.
  testsupport::resetHostState();
  // The size of 90 comes after the label's own 20 and replaces it. The label is 100 - 20 = 80
  // pixels high, less than one such line.
  load(scene(overlay(label("tall", R"(, "fontSize": 90)"))), 120, 100);
  EXPECT_EQ(inkOf(picture()).right, -1);
  // A coloured word; the markup itself is not drawn.
  testsupport::resetHostState();
  // 300 pixels leave room for the tags as well, so if they were drawn as text the ink would run
  // well past x 150 and would not be cut off at the edge.
  load(scene(overlay(label("a <color=#ff0000>red</color> b", R"(, "horizontalOverflow": "Overflow")"))), 300, 100);
  const Ink coloured = inkOf(picture());
  EXPECT_GT(coloured.red, 20u);
  EXPECT_LT(coloured.right, 150);  // "a red b", not the tags
}

// An input field's label shows the field's text, not its own.
TEST_F(RenderScene, InputFieldShowsItsTextInItsLabel) {
  // The field names its child "L" as its text component and has no text of its own, so the first
  // picture must be blank.
  load(scene(overlay(R"({"name": "F", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
      "components": [{"type": "InputField", "textComponent": "L"}], "children": [)" +
                     label("", "") + "]}")),
       200, 100);
  EXPECT_EQ(inkOf(picture()).right, -1);
  // Changed through the component after loading, with no engine step by the test before the next
  // picture, so drawing has to pick up the field's current text.
  engine::GameObject::Find("Canvas/F")->GetComponent<engine::InputField>()->setText("typed");
  // The label starts at x 10 because of its margin, so ink beyond that means letters were drawn in
  // it.
  EXPECT_GT(inkOf(picture()).right, 10);
}

}  // namespace
