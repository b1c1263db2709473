// Canvas layout: a root canvas covers the screen, in pixels for an overlay,
// in front of its world camera for screen-space-camera, so an element's
// corner lands on the screen's corner and a point 200 units left of the
// centre lands 200 x scale pixels left of the middle, for every scaler mode;
// world-space and nested canvases stay as laid out; scene files name the
// world camera by its object.
#include <cmath>
#include <string>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// The camera of one layout case; the flag decides which camera field the size goes into.
struct CameraSetup {
  bool orthographic;
  float size;  // orthographic size or field of view
  Vector3 position, euler;
};

// The rows of the case table fill this by position, so the order of the fields must match them.
// The name also becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
struct LayoutCase {
  const char* name;
  int width, height;
  float dpi;
  RenderMode mode;
  bool hasCamera;
  CameraSetup camera;
  float planeDistance;
  bool hasScaler;
  ScaleMode scaleMode;
  ScreenMatchMode matchMode;
  float match;
  float constantFactor;
  float scale;  // canvas units to pixels expected
};

// GoogleTest finds this function by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

constexpr CameraSetup kSceneEye{true, 5, {0, 0, -50}, {0, 0, 0}};
// Moved off the axes and turned about two of them, so the canvas has to follow the camera's
// rotation as well as its position.
constexpr CameraSetup kTurnedEye{false, 60, {10, 5, -20}, {10, 30, 0}};
// Fills the camera column of cases without a camera; build() does not read it then.
constexpr CameraSetup kNoEye{true, 5, {}, {}};

// Each case calls build() once and then step(), because the canvas takes its size and place during
// a frame.
class CanvasLayoutTest : public EngineTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // A canvas with three markers: the lower-left and upper-right corners and
  // a point 200 units left of the centre.
  void build(const LayoutCase& c) {
    Screen::setSize(c.width, c.height);
    Screen::setDpi(c.dpi);
    if (c.hasCamera) {
      GameObject* eye = GameObject::Create("Eye");
      eye->transform().setPosition(c.camera.position);
      eye->transform().setEulerAngles(c.camera.euler);
      camera = eye->AddComponent<Camera>();
      camera->orthographic = c.camera.orthographic;
      if (c.camera.orthographic) camera->orthographicSize = c.camera.size;
      else camera->fieldOfView = c.camera.size;
    }
    GameObject* root = GameObject::Create("Canvas", TransformKind::Rect);
    if (c.hasScaler) {
      auto* scaler = root->AddComponent<CanvasScaler>();
      scaler->uiScaleMode = c.scaleMode;
      // The scales expected in the case table are worked out against this size.
      scaler->referenceResolution = {1334, 750};
      scaler->screenMatchMode = c.matchMode;
      scaler->matchWidthOrHeight = c.match;
      scaler->scaleFactor = c.constantFactor;
    }
    canvas = root->AddComponent<Canvas>();
    canvas->renderMode = c.mode;
    canvas->planeDistance = c.planeDistance;
    // Without a camera the canvas keeps its mode but has no world camera, which is what the
    // missing-camera case tests.
    if (camera) canvas->setWorldCamera(camera);
    lowerLeft = marker(root, {0, 0}, {0, 0});
    upperRight = marker(root, {1, 1}, {0, 0});
    leftOfCentre = marker(root, {0.5f, 0.5f}, {-200, 0});
  }

  // Both anchors and the pivot share one point, so the marker's position is exactly that point of
  // the parent plus the offset, and its 10 x 10 size does not shift it.
  static Transform* marker(GameObject* parent, Vector2 anchor, Vector2 offset) {
    GameObject* g = GameObject::Create("Marker", TransformKind::Rect);
    g->transform().SetParent(&parent->transform(), false);
    RectTransform* r = g->rectTransform();
    r->setAnchorMin(anchor);
    r->setAnchorMax(anchor);
    r->setPivot(anchor);
    r->setSizeDelta({10, 10});
    r->setAnchoredPosition(offset);
    return r;
  }

  // Where the screen shows a canvas point: through the world camera, or the
  // world position itself for an overlay.
  Vector3 pixel(const Transform* t) const {
    // The condition mirrors the canvas's own fallback: in camera mode without a camera it is laid
    // out as an overlay, where world positions already are pixels.
    if (GetParam().mode == RenderMode::ScreenSpaceCamera && camera) return camera->WorldToScreenPoint(t->position());
    return t->position();
  }

  // Stays null in cases without a camera; both build() and pixel() branch on it.
  Camera* camera = nullptr;
  Canvas* canvas = nullptr;
  Transform* lowerLeft = nullptr;
  Transform* upperRight = nullptr;
  Transform* leftOfCentre = nullptr;
};

// Checks x and y to a twentieth of a pixel. Depth is left to the caller because it means something
// only with a camera.
void expectAt(Vector3 actual, float x, float y) {
  EXPECT_NEAR(actual.x, x, 0.05f) << "x";
  EXPECT_NEAR(actual.y, y, 0.05f) << "y";
}

TEST_P(CanvasLayoutTest, TheCanvasCoversTheScreen) {
  const LayoutCase& c = GetParam();
  build(c);
  // One frame has to be enough for the scale, the size and the position to settle.
  step();
  EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f);
  const Rect r = canvas->gameObject().rectTransform()->rect();
  // The rect is in canvas units: a screen 2668 pixels wide at scale 2 gives a canvas 1334 wide.
  EXPECT_NEAR(r.width, c.width / c.scale, 0.01f);
  EXPECT_NEAR(r.height, c.height / c.scale, 0.01f);

  const float w = float(c.width), h = float(c.height);
  expectAt(pixel(lowerLeft), 0, 0);
  expectAt(pixel(upperRight), w, h);
  // In the same case the marker lands at 1334 - 200 x 2 = 934 pixels from the left edge.
  expectAt(pixel(leftOfCentre), w / 2 - 200 * c.scale, h / 2);
  // In front of the camera at the plane distance.
  if (c.mode == RenderMode::ScreenSpaceCamera && camera) {
    // The z of a screen point is its distance in front of the camera, not a world coordinate.
    EXPECT_NEAR(pixel(leftOfCentre).z, c.planeDistance, 1e-3f);
  }
}

constexpr auto kOverlay = RenderMode::ScreenSpaceOverlay;
constexpr auto kOnCamera = RenderMode::ScreenSpaceCamera;
constexpr auto kBySize = ScaleMode::ScaleWithScreenSize;
constexpr auto kMatch = ScreenMatchMode::MatchWidthOrHeight;

// Expected scales compare the screen with 1334 x 750. Matching height gives 1500 / 750 = 2, and
// matching width gives 2000 / 1334. Halfway between ratios 2 and 1 is their geometric mean, the
// square root of 2, not 1.5. Expand takes the smaller ratio, 1000 / 1334, and shrink the larger,
// 750 / 750 = 1. Constant pixel size uses the factor 2 directly, and constant physical size turns
// 144 dpi into 2, which is 72 dots per unit.
INSTANTIATE_TEST_SUITE_P(
    Modes, CanvasLayoutTest,
    ::testing::Values(
        LayoutCase{"overlay_pixels", 1334, 750, 320, kOverlay, false, kNoEye, 100, false, kBySize, kMatch, 0, 1, 1},
        LayoutCase{"overlay_match_height", 2668, 1500, 320, kOverlay, false, kNoEye, 100, true, kBySize, kMatch, 1, 1,
                   2},
        LayoutCase{"camera_as_in_the_first_scene", 1334, 750, 320, kOnCamera, true, kSceneEye, 100, true, kBySize,
                   kMatch, 1, 1, 1},
        LayoutCase{"camera_turned_perspective", 2000, 750, 320, kOnCamera, true, kTurnedEye, 40, true, kBySize, kMatch,
                   0, 1, 2000.0f / 1334},
        LayoutCase{"camera_missing_is_an_overlay", 1334, 750, 320, kOnCamera, false, kNoEye, 100, true, kBySize,
                   kMatch, 1, 1, 1},
        LayoutCase{"match_halfway", 2668, 750, 320, kOverlay, false, kNoEye, 100, true, kBySize, kMatch, 0.5f, 1,
                   std::sqrt(2.0f)},
        LayoutCase{"expand", 1000, 750, 320, kOverlay, false, kNoEye, 100, true, kBySize, ScreenMatchMode::Expand, 0,
                   1, 1000.0f / 1334},
        LayoutCase{"shrink", 1000, 750, 320, kOnCamera, true, kSceneEye, 100, true, kBySize, ScreenMatchMode::Shrink,
                   0, 1, 1},
        LayoutCase{"constant_pixel_size", 1334, 750, 320, kOnCamera, true, kSceneEye, 100, true,
                   ScaleMode::ConstantPixelSize, kMatch, 0, 2, 2},
        LayoutCase{"constant_physical_size", 1334, 750, 144, kOverlay, false, kNoEye, 100, true,
                   ScaleMode::ConstantPhysicalSize, kMatch, 0, 1, 2}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// These tests build their own scenes, so they need no case parameters.
class CanvasPlacementTest : public EngineTest {};

TEST_F(CanvasPlacementTest, FollowsTheScreenAndTheCameraFrameByFrame) {
  Screen::setSize(1334, 750);
  GameObject* eye = GameObject::Create("Eye");
  auto* camera = eye->AddComponent<Camera>();
  camera->orthographic = true;
  GameObject* root = GameObject::Create("Canvas", TransformKind::Rect);
  auto* canvas = root->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::ScreenSpaceCamera;
  canvas->setWorldCamera(camera);
  // Lays the canvas out once for the old screen and camera, so the second step has to replace an
  // existing layout.
  step();

  // Camera and screen both change between frames without touching the canvas, which must pick up
  // both by itself.
  eye->transform().setPosition({3, -4, 0});
  Screen::setSize(1000, 800);
  step();
  // There is no scaler, so canvas units equal pixels.
  EXPECT_EQ(root->rectTransform()->rect().size(), Vector2(1000, 800));
  const Vector3 centre = camera->WorldToScreenPoint(root->transform().position());
  EXPECT_NEAR(centre.x, 500, 0.05f);
  EXPECT_NEAR(centre.y, 400, 0.05f);
  // The plane distance is not set in this test, so 100 is the default.
  EXPECT_NEAR(centre.z, 100, 1e-3f);
}

TEST_F(CanvasPlacementTest, WorldSpaceAndNestedCanvasesStayAsLaidOut) {
  GameObject* world = GameObject::Create("World", TransformKind::Rect);
  world->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  // A root canvas on the screen would have its size and position overwritten by the layout; in
  // world space both must survive.
  world->rectTransform()->setSizeDelta({40, 30});
  world->transform().setPosition({1, 2, 3});

  GameObject* screen = GameObject::Create("Screen", TransformKind::Rect);
  screen->AddComponent<Canvas>();
  GameObject* nested = GameObject::Create("Sorted", TransformKind::Rect);
  // Having a canvas above it is what makes this one nested, so it keeps its own rect instead of
  // covering the screen.
  nested->transform().SetParent(&screen->transform(), false);
  nested->rectTransform()->setSizeDelta({50, 60});
  nested->rectTransform()->setAnchoredPosition({7, 8});
  nested->AddComponent<Canvas>()->overrideSorting = true;
  // Two frames also catch a layout that would leave these canvases alone at first and move them on
  // a later pass.
  step(2);

  EXPECT_EQ(world->transform().position(), Vector3(1, 2, 3));
  EXPECT_EQ(world->rectTransform()->rect().size(), Vector2(40, 30));
  EXPECT_EQ(nested->rectTransform()->rect().size(), Vector2(50, 60));
  EXPECT_EQ(nested->rectTransform()->anchoredPosition(), Vector2(7, 8));
  // The root canvas did move: its centre is the screen's.
  EXPECT_EQ(screen->transform().position(), Vector3(667, 375, 0));
}

TEST_F(CanvasPlacementTest, ASceneFileNamesTheWorldCameraByItsObject) {
  Screen::setSize(1334, 750);
  // The canvas names "Eye" before that object appears in the file, so the reference can be
  // resolved only after the objects exist.
  auto loaded = SceneManager::LoadSceneFromText(R"({"objects": [
    {"name": "Canvas", "rect": {"sizeDelta": [10, 10]},
     "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera", "planeDistance": 30, "worldCamera": "Eye"}],
     "children": [{"name": "Btn", "rect": {"anchoredPosition": [-200, 0, 0]}}]},
    {"name": "Eye", "transform": {"position": [0, 0, -50]},
     "components": [{"type": "Camera", "orthographic": true}]}]})",
                                                "eye.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  step();
  auto* camera = GameObject::Find("Eye")->GetComponent<Camera>();
  // The name must resolve to the camera component on that object.
  EXPECT_EQ(GameObject::Find("Canvas")->GetComponent<Canvas>()->worldCamera(), camera);
  const Vector3 p = camera->WorldToScreenPoint(GameObject::Find("Canvas/Btn")->transform().position());
  // The button sits 200 units left of the centre at scale 1, so x is 1334 / 2 - 200 = 467 and y is
  // 750 / 2 = 375.
  EXPECT_NEAR(p.x, 467, 0.05f);
  EXPECT_NEAR(p.y, 375, 0.05f);
  // The depth is the plane distance from the file, measured from the camera at z = -50.
  EXPECT_NEAR(p.z, 30, 1e-3f);
}

}  // namespace
