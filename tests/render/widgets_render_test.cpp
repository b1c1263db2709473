// What the widgets show and where a sprite's pixels take taps: the guide
// mask's frame around its hole, a gradient text from its top colour to its
// bottom colour, and an image whose transparent half lets taps through.
#include <cmath>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/MaterialRenderer.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Texture.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UISprite.h"
#include "render/Picture.h"
#include "render/RenderFixture.h"
#include "ui/MaskImage.h"
#include "ui/Widgets.h"

namespace {

using engine::GameObject;
using render::Pixel;
using rendertest::overlay;
using rendertest::scene;

class WidgetsRender : public rendertest::RenderTest {
 protected:
  // The widget types have to be registered before a test loads a scene that names them, and the
  // base fixture is set up first.
  void SetUp() override {
    RenderTest::SetUp();
    registerWidgetComponents(engine::ComponentRegistry::instance());
  }
};

// The mean of the channels, rounded down. A pure red or blue pixel gives 255 / 3 = 85, which is
// why the gradient test can use 40 as its limit for ink.
int brightness(Pixel p) { return (p.r + p.g + p.b) / 3; }

TEST_F(WidgetsRender, TheGuideMaskDarkensAllButItsHole) {
  // White ground; a 40 x 20 target at the centre; the mask over everything.
  load(scene(overlay(R"(
      {"name": "Ground", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "Image", "color": [1, 1, 1, 1]}]},
      {"name": "Target", "rect": {"sizeDelta": [40, 20]}},
      {"name": "Guide", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "MaskImage"}]})")));
  GameObject* guide = GameObject::Find("Canvas/Guide");
  GameObject* target = GameObject::Find("Canvas/Target");
  // Both pointers are used on the next line, so a failed lookup has to end the test here.
  ASSERT_TRUE(guide && target);
  // Called after loading, since it needs both objects, and before the picture that shows its
  // effect. The two fives are the margins: the target covers x 30 to 70 and y 40 to 60 and grows
  // by 5 on each side.
  SetMaskFilterForObj(guide, target->rectTransform(), 5, 5, 1, false);
  const render::Picture shot = picture();
  struct Probe {
    const char* what;
    int x, y;
    bool lit;
  };
  // The hole: x 25..75, y 35..65 (the target grown by 5 each way).
  for (const Probe& p : {Probe{"the target", 50, 50, true}, Probe{"the hole's margin", 27, 37, true},
                         Probe{"left of the hole", 20, 50, false}, Probe{"a corner", 3, 3, false},
                         Probe{"below the hole", 50, 70, false}}) {
    SCOPED_TRACE(p.what);
    const int b = brightness(shot.at(p.x, p.y));
    // Inside the hole the white ground must be almost untouched. Outside it a quarter of the light
    // remains, 255 x 0.25 = 63.75, hence 64 with a little room for rounding.
    if (p.lit) EXPECT_GT(b, 250) << b;
    else EXPECT_NEAR(b, 64, 3);  // white under black at 0.75
  }
}

TEST_F(WidgetsRender, GraphicsWithoutADrawerOfTheirOwnDrawTheirMeshButSkeletonsDrawNothing) {
  // Needed on top of the fixture's registration, and before load(), because this scene also names
  // SkeletonGraphic.
  engine::registerMaterialComponents(engine::ComponentRegistry::instance());
  load(scene(overlay(R"(
      {"name": "Guide", "rect": {"anchorMin": [0, 0], "anchorMax": [0.5, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "MaskImage", "color": [1, 1, 1, 1]}]},
      {"name": "Skeleton", "rect": {"anchorMin": [0.5, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "SkeletonGraphic", "color": [1, 1, 1, 1]}]})")));
  const render::Picture shot = picture();
  EXPECT_GT(brightness(shot.at(25, 50)), 250);  // the mask without a target: its whole rect
  EXPECT_LT(brightness(shot.at(75, 50)), 5);    // the skeleton: nothing headless
}

TEST_F(WidgetsRender, AGradientTextRunsFromItsTopColourToItsBottomColour) {
  load(scene(overlay(R"(
      {"name": "L", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "Text", "font": "Regular", "fontSize": 60, "color": [1, 1, 1, 1], "text": "HH"},
                      {"type": "Gradient", "topColor": [1, 0, 0, 1], "bottomColor": [0, 0, 1, 1]}]})")),
       200, 100);
  const render::Picture shot = picture();
  // The ink's upper rows are red, its lower rows blue.
  int top = -1, bottom = -1;
  // Rows are scanned from the top, so `top` is set once, at the first inked row, while `bottom` is
  // overwritten until the last one.
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (brightness(shot.at(x, y)) > 40) {
        if (top < 0) top = y;
        bottom = y;
      }
  ASSERT_GE(top, 0) << "no ink";
  // Judges a row by its first inked pixel from the left. A row without ink gives false for either
  // colour, so it fails the expectation and cannot pass unnoticed.
  auto rowColour = [&](int y, bool wantRed) {
    for (int x = 0; x < shot.width; ++x) {
      const Pixel c = shot.at(x, y);
      if (brightness(c) > 40) return wantRed ? c.r > c.b : c.b > c.r;
    }
    return false;
  };
  // Two rows in from each end avoids the faint edge rows while staying close enough to the ends
  // for one colour to dominate.
  EXPECT_TRUE(rowColour(top + 2, true));
  EXPECT_TRUE(rowColour(bottom - 2, false));
}

TEST_F(WidgetsRender, AnImagesTransparentPixelsLetTapsThroughAboveItsThreshold) {
  // A sprite transparent on its left half, opaque on its right.
  render::Picture halves(2, 1);
  // The left pixel is fully transparent but still red, so only its alpha sets the two halves
  // apart.
  halves.set(0, 0, {255, 0, 0, 0});
  halves.set(1, 0, {255, 0, 0, 255});
  const std::vector<uint8_t> png = render::EncodePng(halves);
  auto texture = engine::Texture::FromPng(png.data(), png.size());
  ASSERT_TRUE(texture);
  auto sprite = engine::Sprite::Create(texture, engine::Rect(0, 0, 2, 1), {0.5f, 0.5f}, "halves");
  // "Cover" comes after "Btn" and fills the same rect, so it lies on top and a tap reaches the
  // button only if the cover lets it through.
  load(scene(overlay(R"(
      {"name": "Btn", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "Image"}, {"type": "Button"}]},
      {"name": "Cover", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [{"type": "Image"}]})")));
  int clicks = 0;
  GameObject::Find("Canvas/Btn")->GetComponent<engine::UIButton>()->onClick.AddListener([&] { ++clicks; });
  auto* cover = GameObject::Find("Canvas/Cover")->GetComponent<engine::Image>();
  cover->setPicture(sprite);
  struct Case {
    float threshold;
    float x;
    int clicks;
  };
  // The cover takes a tap where its alpha is at least the threshold. At 0 even the transparent
  // half does. At 0.5 the left half, alpha 0, lets the tap through and the right half, alpha 1,
  // stops it. At 1 the opaque half still counts, since equal is enough, and at 1.5 no pixel can
  // reach the threshold.
  for (const Case& c : {Case{0, 25, 0}, Case{0.5f, 25, 1}, Case{0.5f, 75, 0}, Case{1, 75, 0}, Case{1.5f, 75, 1}}) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " at x " << c.x);
    cover->alphaHitTestMinimumThreshold = c.threshold;
    // One listener serves all rows, so the count starts again for each tap.
    clicks = 0;
    engine::Input::tap({c.x, 50});
    // A few frames run before counting, so a click that arrives a frame or two after the tap is
    // credited to this row and not to the next.
    for (int i = 0; i < 3; ++i) engine::Engine::instance().step();
    EXPECT_EQ(clicks, c.clicks);
  }
}

}  // namespace
