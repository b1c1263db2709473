// The small widgets on real frames and taps: state images, the press-to-
// shrink button, group fades, outline and shadow switches, the text
// gradient, sorting orders, the dropdown's options, the image that never
// catches pointers and the polygon button.
#include <string>
#include <vector>

#include "UiFixture.h"
#include "engine/Application.h"
#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/Clock.h"
#include "engine/Collider2D.h"
#include "engine/Input.h"
#include "engine/Lifetime.h"
#include "engine/MaterialRenderer.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/UIEffects.h"
#include "engine/UIMesh.h"
#include "ui/CustomButtonArea.h"
#include "ui/Widgets.h"

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// Builds each widget on a bare control under a screen canvas, then drives it with frames, pointer
// input or direct calls and reads the result from the engine components it steers. Every test gets
// its canvas from SetUp, and most place their widgets with control, whose fixed rect makes (667,
// 375) the centre to press. Pointer input takes effect on the following step, so tests step before
// they read scales or clicks. Where timing matters, expected values are given frame by frame.
class WidgetsTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    canvas = screenCanvas();
  }
  // A 200 x 100 image at the centre (pixels 567..767 x 325..425).
  GameObject* control(const std::string& name) {
    GameObject* g = child(name, canvas);
    g->rectTransform()->setSizeDelta({200, 100});
    return g;
  }
  GameObject* canvas = nullptr;
};

TEST_F(WidgetsTest, CustomImageShowsTheSpriteOfKnownStatesOnly) {
  GameObject* g = control("Icon");
  // The object stays inactive while its fields are filled, because the widget builds its
  // dictionary and applies m_state when it is created. Were it active, that would happen before
  // stateList was set.
  g->SetActive(false);
  auto* image = g->AddComponent<engine::Image>();
  image->sprite = "ui/plain";
  auto* custom = g->AddComponent<CustomImage>();
  custom->stateList = {{"on", "ui/on"}, {"off", "ui/off"}, {"on", "ui/other"}};
  custom->m_state = "off";
  g->SetActive(true);  // created now
  EXPECT_EQ(image->sprite, "ui/off");
  EXPECT_EQ(custom->spriteDict.at("on"), "ui/on");  // the first of a duplicate stays, logged
  EXPECT_TRUE(log.contains("\"on\" is listed twice"));
  custom->setState("on");
  EXPECT_EQ(image->sprite, "ui/on");
  // An unknown state is remembered as the current one, but the image keeps its last sprite instead
  // of going blank.
  custom->setState("lost");
  EXPECT_EQ(custom->state(), "lost");
  EXPECT_EQ(image->sprite, "ui/on");
  // Enabling and disabling the widget is passed on to the image it controls.
  custom->setEnabled(false);
  EXPECT_FALSE(image->enabled());
  custom->setEnabled(true);
  EXPECT_TRUE(image->enabled());
}

TEST_F(WidgetsTest, ElasticButtonShrinksOverThreeFramesWhilePressedAndSnapsBack) {
  struct Case {
    const char* what;
    bool interactable;
    std::vector<float> scales;  // after each of four frames with the finger down, then one after release
  };
  // The scale drops by 0.1 a frame and is held at 0.75: 1, 0.9, 0.8, and then 0.7 is raised to
  // 0.75. The release brings it back to 1 in a single frame. A button that is not interactable
  // keeps its scale throughout.
  const Case cases[] = {{"interactable", true, {0.9f, 0.8f, 0.75f, 0.75f, 1}},
                        {"not interactable", false, {1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is rebuilt for each case so that no button or held pointer carries over. SetUp
    // also replaces canvas, which control uses as its parent.
    TearDown();
    SetUp();
    GameObject* g = control("Btn");
    g->AddComponent<engine::Image>();
    g->AddComponent<engine::UIButton>()->interactable = c.interactable;
    g->AddComponent<ElasticButton>();
    step();
    engine::Input::pointerDown({667, 375});
    std::vector<float> scales;
    for (int i = 0; i < 4; ++i) {
      step();
      scales.push_back(g->transform().localScale().x);
    }
    engine::Input::pointerUp({667, 375});
    step();
    scales.push_back(g->transform().localScale().x);
    // Stops the test on a length mismatch, since the loop below indexes both lists.
    ASSERT_EQ(scales.size(), c.scales.size());
    for (size_t i = 0; i < scales.size(); ++i) EXPECT_NEAR(scales[i], c.scales[i], 1e-5) << "frame " << i;
    EXPECT_EQ(g->transform().localScale().z, 1);
  }
}

// Dragged off while held, the button is left: it snaps back at once and the
// release away from it clicks nothing; with a finger and with the mouse.
TEST_F(WidgetsTest, ElasticButtonSnapsBackWhenThePointerIsDraggedOffIt) {
  for (engine::Platform platform : {engine::Platform::Android, engine::Platform::Desktop}) {
    SCOPED_TRACE(platform == engine::Platform::Android ? "finger" : "mouse");
    TearDown();
    SetUp();
    engine::Application::setPlatform(platform);
    GameObject* g = control("Btn");
    g->AddComponent<engine::Image>();
    int clicks = 0;
    g->AddComponent<engine::UIButton>()->onClick.AddListener([&clicks] { ++clicks; });
    g->AddComponent<ElasticButton>();
    step();
    engine::Input::pointerDown({667, 375});
    step(2);
    // Two frames of shrinking, so the button is part of the way down when the pointer leaves it.
    EXPECT_NEAR(g->transform().localScale().x, 0.8f, 1e-5);
    // The rect ends at x = 767, so 1000 is well off the button.
    engine::Input::pointerMove({1000, 375});
    step();
    EXPECT_NEAR(g->transform().localScale().x, 1, 1e-5);
    // The pointer is still down here. A second frame shows that the button does not begin to
    // shrink again.
    step();
    EXPECT_NEAR(g->transform().localScale().x, 1, 1e-5);
    engine::Input::pointerUp({1000, 375});
    step();
    EXPECT_NEAR(g->transform().localScale().x, 1, 1e-5);
    EXPECT_EQ(clicks, 0);
  }
}

TEST_F(WidgetsTest, CanvasGroupEffectFadesInAndStopsOrDestroysItsObjectTheFrameAfter) {
  // A quarter of a second per frame turns the default one-second fade into exactly four steps of
  // 0.25, values that floats hold exactly, so they can be compared for equality.
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.25));
  for (bool doKill : {false, true}) {
    SCOPED_TRACE(doKill ? "with doKill" : "without doKill");
    GameObject* g = control(doKill ? "Killed" : "Kept");
    auto* effect = g->AddComponent<CanvasGroupEffect>();
    // control adds no CanvasGroup, so the effect must have brought its own.
    engine::CanvasGroup* group = g->GetComponent<engine::CanvasGroup>();
    ASSERT_NE(group, nullptr);
    // The handle tests false once its object is destroyed. The plain pointer g could not be used
    // to find that out.
    const engine::Handle<GameObject> held(g);
    step();
    // A duration of 0 selects the default of one second, as alphalifetime shows. UP sets alpha to
    // 0 at once, without waiting for a frame.
    effect->OpenAlphaEffect(AlphaEffType::UP, 0, doKill);
    EXPECT_EQ(group->alpha(), 0);
    EXPECT_EQ(effect->alphalifetime, 1);
    std::vector<float> alphas;
    for (int i = 0; i < 4; ++i) {
      step();
      alphas.push_back(group->alpha());
    }
    EXPECT_EQ(alphas, (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    // The frame that reaches 1 leaves the effect running. Only the next one sees the finished fade
    // and acts on it, so full alpha lasts a frame before the object goes.
    EXPECT_TRUE(effect->alphaSwitch);
    step();  // alpha has reached 1: stop, or go
    if (doKill) {
      EXPECT_FALSE(held);
    } else {
      // effect and group belong to the object, so they may be read only on this branch, where it
      // still exists.
      ASSERT_TRUE(held);
      EXPECT_FALSE(effect->alphaSwitch);
      step(2);
      EXPECT_EQ(group->alpha(), 1);
    }
  }
  // DOWN over half a second, and None switches it off.
  GameObject* g = control("Down");
  auto* effect = g->AddComponent<CanvasGroupEffect>();
  effect->OpenAlphaEffect(AlphaEffType::DOWN, 0.5f, false);
  // Half a second is two frames here, so alpha goes from 1 to 0.5 to 0.
  step(2);
  EXPECT_EQ(effect->canvasGroup->alpha(), 0);
  effect->OpenAlphaEffect(AlphaEffType::None, 3, false);
  EXPECT_FALSE(effect->alphaSwitch);
}

TEST_F(WidgetsTest, OutlineAndShadowSwitchesStartOff) {
  GameObject* g = control("Label");
  g->AddComponent<engine::Text>();
  g->AddComponent<engine::Outline>();  // an outline is a shadow too
  g->AddComponent<TextOutLine>();
  g->AddComponent<TextShadow>();
  auto* outline = g->GetComponent<engine::Outline>();
  // TextOutLine takes over the outline already present instead of adding a second.
  EXPECT_EQ(g->GetComponents<engine::Outline>().size(), 1u);
  EXPECT_EQ(outline->effectDistance, Vector2(2, 2));
  EXPECT_FALSE(outline->enabled());
  engine::Shadow* shadow = nullptr;
  // Outline derives from Shadow, so this query returns both. The cast filters the outline out and
  // leaves the plain shadow that TextShadow works on.
  for (engine::Shadow* s : g->GetComponents<engine::Shadow>())
    if (!dynamic_cast<engine::Outline*>(s)) shadow = s;
  ASSERT_NE(shadow, nullptr);  // its own shadow, not the outline
  EXPECT_EQ(shadow->effectDistance, Vector2(2, -2));
  EXPECT_FALSE(shadow->enabled());
}

TEST_F(WidgetsTest, GradientRunsEachGlyphFromTopToBottomColour) {
  GameObject* g = control("Title");
  auto* text = g->AddComponent<engine::Text>();
  text->text = "ab";
  auto* gradient = g->AddComponent<Gradient>();
  gradient->topColor = Color(1, 0.8f, 0, 1);
  gradient->bottomColor = Color(0.6f, 0, 0, 1);
  std::vector<engine::UIVertex> stream;
  text->mesh().GetUIVertexStream(stream);
  // Two glyphs of two triangles each give 2 * 6 = 12 vertices.
  ASSERT_EQ(stream.size(), 12u);
  for (size_t quad = 0; quad < 2; ++quad)
    for (size_t k = 0; k < 6; ++k) {
      // Each quad lists its corners as two triangles, with 0, 1 and 5 on the top edge and 2, 3 and
      // 4 on the bottom. The top edge is at y = 50, the upper edge of the 100-high rect measured
      // from its centre.
      const bool top = k == 0 || k == 1 || k == 5;
      EXPECT_EQ(stream[quad * 6 + k].color, top ? gradient->topColor : gradient->bottomColor) << quad << "/" << k;
      // The top vertices are the quad's top edge: the colours follow the glyph.
      EXPECT_EQ(stream[quad * 6 + k].position.y, top ? 50 : 36);
    }
  // Switched off, the text keeps its own colour.
  gradient->setEnabled(false);
  // The stream is fetched again because the earlier copy still holds the gradient's colours.
  text->mesh().GetUIVertexStream(stream);
  EXPECT_EQ(stream[0].color, text->color);
}

TEST_F(WidgetsTest, UIDepthSortsItsCanvasOrItsRenderers) {
  GameObject* ui = control("Popup");
  auto* depth = ui->AddComponent<UIDepth>();
  depth->order = 7;
  // With isUI set, the widget sorts through a Canvas on its own object, which it adds if needed.
  // Left unset, as on Fx below, it sets the order on renderers instead and adds no Canvas.
  depth->isUI = true;
  GameObject* fx = child("Fx", nullptr);
  // The renderer sits on a child, so the order must reach below the object that holds the UIDepth.
  auto* renderer = child("Sparks", fx)->AddComponent<engine::Renderer>();
  auto* fxDepth = fx->AddComponent<UIDepth>();
  fxDepth->order = 12;
  step();
  auto* canvasOfPopup = ui->GetComponent<engine::Canvas>();
  ASSERT_NE(canvasOfPopup, nullptr);
  EXPECT_TRUE(canvasOfPopup->overrideSorting);
  EXPECT_EQ(canvasOfPopup->sortingOrder, 7);
  EXPECT_EQ(renderer->sortingOrder, 12);
  EXPECT_EQ(fx->GetComponent<engine::Canvas>(), nullptr);
}

TEST_F(WidgetsTest, ZDropdownTakesItsOptionsInOrder) {
  auto* dropdown = control("Pick")->AddComponent<ZDropdown>();
  // Each string becomes the text of one option, in the order given.
  dropdown->AddOptions({"one", "two", "three"});
  ASSERT_EQ(dropdown->options.size(), 3u);
  EXPECT_EQ(dropdown->options[2].text, "three");
}

TEST_F(WidgetsTest, ImageMouseDisableNeverCatchesATap) {
  GameObject* g = control("Btn");
  g->AddComponent<engine::Image>();
  int clicks = 0;
  g->AddComponent<engine::UIButton>()->onClick.AddListener([&] { ++clicks; });
  // Created last with the same rect, it covers the whole button and would take the tap if it could
  // catch pointers.
  control("Glow")->AddComponent<ImageMouseDisable>();  // on top of the button
  engine::Input::tap({667, 375});
  step(3);
  EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsTest, APolygonButtonTakesTapsOnlyInsideItsConcaveOutline) {
  // An L: the left column and the bottom row of the 200 x 100 rect.
  GameObject* g = control("LButton");
  auto* collider = g->AddComponent<engine::PolygonCollider2D>();
  // The points are measured from the rect's centre, x from -100 to 100 and y from -50 to 50. The
  // corner at (0, 0) turns inwards and cuts the upper right quarter out.
  collider->points = {{-100, -50}, {100, -50}, {100, 0}, {0, 0}, {0, 50}, {-100, 50}};
  g->AddComponent<CustomButtonArea>();
  int clicks = 0;
  g->AddComponent<engine::UIButton>()->onClick.AddListener([&] { ++clicks; });
  struct Case {
    const char* what;
    Vector2 at;
    int clicks;
  };
  // Less the centre (667, 375), the taps land at (-67, 25) in the column, (73, -35) in the row,
  // (73, 25) in the notch and (233, 0) past the right edge. The notch is the telling case, because
  // it lies inside the rect but outside the outline.
  const Case cases[] = {{"the column", {600, 400}, 1},
                        {"the row", {740, 340}, 1},
                        {"the notch", {740, 400}, 0},
                        {"outside the rect", {900, 375}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clicks = 0;
    log.clear();
    engine::Input::tap(c.at);
    step(3);
    EXPECT_EQ(clicks, c.clicks);
  }
  // The even-odd test over a point array, logged with its run of dots.
  auto* area = g->GetComponent<CustomButtonArea>();
  const std::vector<Vector2> l = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
  // Cleared so that the lines read below come from these three calls alone, one line for each.
  log.clear();
  // A ray to the right from (0.5, 3) crosses only the edge at x = 1, and one crossing is odd, so
  // the point is inside. From (3, 3) there is nothing to cross, and zero is even, so that point is
  // outside.
  EXPECT_TRUE(area->ContainsPoint(l, {0.5f, 3}));
  EXPECT_FALSE(area->ContainsPoint(l, {3, 3}));
  EXPECT_TRUE(area->ContainsPoint(l, {0, 0.5f}));  // on the left edge: the crossing lies to the right
  const std::vector<std::string> lines = infoTexts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "LButton" + std::string(70, '.') + "True");
  EXPECT_EQ(lines[1], "LButton" + std::string(70, '.') + "False");
}

}  // namespace
