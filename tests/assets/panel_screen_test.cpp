// Screen positions of UI elements in the shipped first scene: the launcher
// builds its scene nodes, the managers sit on the scene's "GameManager", a
// panel opens from a bundle, and its elements project through the GUI camera
// (and the loading screen's through the forward camera) onto the pixels the
// canvas shows them at, whatever the screen size and the scaler's match.
#include <string>
#include <vector>

#include "assets/AssetsFixture.h"
#include "assets/PanelManager.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "launcher/LauncherComponents.h"
#include "launcher/LauncherFixture.h"
#include "assets/SceneUtil.h"

namespace assetstest {
namespace {

using engine::GameObject;
using engine::Vector3;

struct ScreenCase {
  const char* name;
  int width, height;
  Vector3 button;  // pixel of the button 200 units left of the panel's centre
  Vector3 slider;  // pixel of the loading slider, 80 units above the bottom centre
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// A full-screen panel "ShopPanel" with a button left of its centre and a
// marker in its upper-right corner.
constexpr const char* kShopPanel = R"({"name": "ShopPanel",
  "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "children": [
    {"name": "Btn", "rect": {"sizeDelta": [220, 72], "anchoredPosition": [-200, 0, 0]}},
    {"name": "Corner", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1], "sizeDelta": [10, 10]}}
  ]})";

class PanelScreenTest : public AssetsTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    registerLauncherComponents();
    // The status query never answers: the launcher stays on its loading screen.
    transport->setHandler([](const engine::WebRequestInfo& info) -> std::optional<engine::ScriptedResponse> {
      if (info.url.rfind("http", 0) != 0) return std::nullopt;
      return engine::ScriptedResponse{.delayFrames = -1};
    });
    engine::Screen::setSize(GetParam().width, GetParam().height);

    // The scene replaces the fixture's objects; the managers go where the
    // start-up puts them, on the scene's "GameManager".
    auto loaded = engine::SceneManager::LoadSceneFromText(launchertest::firstSceneText(), "main.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    step();  // Main starts: UIRoot and ForwardRoot exist, the cameras are at the origin
    host = GameObject::Find("GameManager");
    ASSERT_NE(host, nullptr);
    host->AddComponent<TickDriver>();
    resources = host->AddComponent<ResourceManager>();
    panels = host->AddComponent<PanelManager>();

    storeManifest({{"shop.varn3d", {}}});
    storeBundle("shop.varn3d", {templ("ShopPanel", kShopPanel)});
    ASSERT_TRUE(initialize());
  }

  GameObject* openShop() {
    panels->CreatePanel("Shop", {});
    engine::Transform* root = panels->Parent();
    engine::Transform* panel = nullptr;
    stepUntil([&] { return (panel = root ? root->Find("ShopPanel") : nullptr) != nullptr; });
    return panel ? &panel->gameObject() : nullptr;
  }

  PanelManager* panels = nullptr;
};

void expectPixel(Vector3 actual, Vector3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 0.05) << "x";
  EXPECT_NEAR(actual.y, expected.y, 0.05) << "y";
  EXPECT_NEAR(actual.z, expected.z, 0.05) << "z";
}

TEST_P(PanelScreenTest, ElementsLandOnTheirPixels) {
  const ScreenCase& c = GetParam();
  GameObject* shop = openShop();
  ASSERT_NE(shop, nullptr);

  expectPixel(panels->WorldToScreenPoint(shop->transform().Find("Btn")->gameObject().rectTransform()), c.button);
  // The canvas covers the whole screen: the panel's corner is the screen's.
  expectPixel(panels->WorldToScreenPoint(shop->transform().Find("Corner")->gameObject().rectTransform()),
              Vector3(float(c.width), float(c.height), 0));

  // The loading screen is drawn by the forward camera over its own canvas.
  GameObject* forwardRoot = GameObject::FindWithTag("ForwardRoot");
  ASSERT_NE(forwardRoot, nullptr);
  engine::Transform* slider = forwardRoot->transform().Find("Load/Slider");
  ASSERT_NE(slider, nullptr);
  engine::Camera* forward = SceneUtil::GetForwardCamera();
  ASSERT_NE(forward, nullptr);
  Vector3 sliderPixel = forward->WorldToScreenPoint(slider->position());
  sliderPixel.z = 0;
  expectPixel(sliderPixel, c.slider);
}

// Both canvases match height at the design aspect and wider, and width on
// narrower screens (the launcher and the panel manager switch them).
INSTANTIATE_TEST_SUITE_P(
    Screens, PanelScreenTest,
    ::testing::Values(ScreenCase{"design", 1334, 750, {467, 375, 0}, {667, 80, 0}},
                      ScreenCase{"doubled", 2668, 1500, {934, 750, 0}, {1334, 160, 0}},
                      ScreenCase{"wide", 2000, 750, {800, 375, 0}, {1000, 80, 0}},
                      ScreenCase{"narrow", 1000, 750, {500 - 200 * 1000.0f / 1334, 375, 0}, {500, 80 * 1000.0f / 1334, 0}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace assetstest
