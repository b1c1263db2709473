// The guide mask: its hole's mesh, and taps that reach the target only
// through the target's own rectangle, with and without the frame image,
// set up as scripts do it (Util.SetMaskFilterForObj).
#include <string>
#include <vector>

#include "UiFixture.h"
#include "engine/Canvas.h"
#include "engine/Input.h"
#include "engine/Lifetime.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/UIButton.h"
#include "engine/UIMesh.h"
#include "ui/MaskImage.h"

namespace {

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// Taps are given in screen pixels counted from the lower-left corner, while mesh positions count
// from the middle of the overlay. The canvas is 1334 x 750, so the tap {667, 375} hits mesh
// position (0, 0).
class MaskImageTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    canvas = screenCanvas();
    // A 100 x 50 button at the centre: pixels 617..717 x 350..400.
    button = child("Button", canvas);
    button->rectTransform()->setSizeDelta({100, 50});
    button->AddComponent<engine::Image>();
    button->AddComponent<engine::UIButton>()->onClick.AddListener([this] { ++clicks; });
    // The overlay over the whole canvas, drawn after the button.
    overlay = child("Guide", canvas);
    // Anchors at opposite corners with a size delta of zero stretch the overlay to exactly the
    // size of the canvas.
    overlay->rectTransform()->setAnchorMin({0, 0});
    overlay->rectTransform()->setAnchorMax({1, 1});
    overlay->rectTransform()->setSizeDelta({0, 0});
  }

  // A frame image under the overlay, as the guide templates carry it.
  engine::Image* addFrame() {
    // Tests add the frame before they call SetMaskFilterForObj, because that call sizes and
    // colours it.
    GameObject* frame = child("MaskImage", overlay);
    return frame->AddComponent<engine::Image>();
  }

  // The counter starts again at zero, so the result covers these points only. Each tap gets three
  // frames to be handled before the next one begins.
  int tapsThrough(const std::vector<Vector2>& points) {
    clicks = 0;
    for (Vector2 p : points) {
      engine::Input::tap(p);
      step(3);
    }
    return clicks;
  }

  GameObject* canvas = nullptr;
  GameObject* button = nullptr;
  GameObject* overlay = nullptr;
  int clicks = 0;
};

TEST_F(MaskImageTest, WithoutATargetTheMaskIsAWholeRectangleThatSwallowsEveryTap) {
  MaskImage* mask = overlay->AddComponent<MaskImage>();
  mask->SetTarget(nullptr, false);
  const engine::VertexHelper& mesh = mask->mesh();
  // Four corners and six indices make two triangles, a full rectangle without a hole. Both taps
  // below lie on the button, so the zero shows that the mask took them.
  EXPECT_EQ(mesh.currentVertCount(), 4);
  EXPECT_EQ(mesh.currentIndexCount(), 6);
  EXPECT_EQ(tapsThrough({{667, 375}, {620, 355}}), 0);
}

TEST_F(MaskImageTest, TheHoleIsTheTargetGrownByTheOffsetsWhileTapsPassOnlyOverTheTarget) {
  for (bool withFrame : {false, true}) {
    SCOPED_TRACE(withFrame ? "with the frame image" : "without a frame image");
    // The fixture is taken down and set up again by hand, so the second pass starts with a fresh
    // scene and without the mask of the first.
    TearDown();
    SetUp();
    engine::Image* frame = withFrame ? addFrame() : nullptr;
    // The offsets apply to each side: the 100 x 50 button gives a hole of 120 x 70.
    SetMaskFilterForObj(overlay, button->rectTransform(), 10, 10, 1, false);
    MaskImage* mask = overlay->GetComponent<MaskImage>();
    ASSERT_NE(mask, nullptr);

    std::vector<engine::UIVertex> stream;
    const engine::VertexHelper& mesh = mask->mesh();
    // Vertices 0 to 3 are the outer corners and 4 to 7 those of the hole. The 24 indices form
    // eight triangles around the opening.
    ASSERT_EQ(mesh.currentVertCount(), 8);
    ASSERT_EQ(mesh.currentIndexCount(), 24);
    const auto& v = mesh.vertices();
    EXPECT_EQ(v[0].position, Vector3(-667, 375, 0));
    EXPECT_EQ(v[2].position, Vector3(667, -375, 0));
    EXPECT_EQ(v[4].position, Vector3(-60, 35, 0));  // a 120 x 70 hole
    EXPECT_EQ(v[6].position, Vector3(60, -35, 0));
    EXPECT_EQ(mesh.indices().front(), 4);
    EXPECT_EQ(v[5].color, engine::Color(0, 0, 0, 0.75f));
    if (frame) {
      // The frame follows the hole and not the button, so it has the grown size and the same
      // centre.
      EXPECT_EQ(frame->gameObject().rectTransform()->sizeDelta(), Vector2(120, 70));
      EXPECT_EQ(frame->gameObject().rectTransform()->anchoredPosition(), Vector2(0, 0));
      EXPECT_EQ(frame->color, engine::Color(0, 0, 0, 0.75f));
    }

    struct Case {
      const char* what;
      Vector2 at;
      int clicks;
    };
    // The button's edges count as part of it, as both corners show. The hole itself starts at x =
    // 607, so 612 is visibly open and still blocked: taps are tested against the target and not
    // against the mesh.
    const Case cases[] = {
        {"the target's centre", {667, 375}, 1},
        {"its lower-left corner", {617, 350}, 1},
        {"its upper-right corner", {717, 400}, 1},
        {"its left edge", {617, 380}, 1},
        {"just left of it", {616.5f, 375}, 0},
        {"just above it", {667, 400.5f}, 0},
        {"inside the hole's margin", {612, 375}, 0},
        {"far outside", {100, 100}, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(tapsThrough({c.at}), c.clicks);
    }
  }
}

TEST_F(MaskImageTest, ASecondSetTargetWithoutAChangeDoesNotRebuildTheMesh) {
  MaskImage* mask = overlay->AddComponent<MaskImage>();
  mask->SetTarget(button->rectTransform(), false);
  // Reading the mesh builds it when it is out of date, so this first read accounts for the single
  // rebuild.
  mask->mesh();
  EXPECT_EQ(mask->meshRebuilds(), 1);
  mask->SetTarget(button->rectTransform(), false);
  EXPECT_FALSE(mask->verticesDirty());
  mask->mesh();
  EXPECT_EQ(mask->meshRebuilds(), 1);
  // A moved target moves the hole.
  button->rectTransform()->setAnchoredPosition({100, 0});
  mask->SetTarget(button->rectTransform(), false);
  // The centre is now at x = 100, and the left edge of the hole is 100 - 50 - 10 = 40. No offsets
  // were passed in this test, so the margin of 10 is the mask's default.
  EXPECT_EQ(mask->mesh().vertices()[4].position, Vector3(40, 35, 0));
  EXPECT_EQ(mask->meshRebuilds(), 2);
}

TEST_F(MaskImageTest, TypeZeroIsInvisibleButStillBlocksOutsideTheTarget) {
  engine::Image* frame = addFrame();
  SetMaskFilterForObj(overlay, button->rectTransform(), 10, 10, 0, false);
  MaskImage* mask = overlay->GetComponent<MaskImage>();
  EXPECT_EQ(mask->color, engine::Color(0, 0, 0, 0));
  EXPECT_EQ(frame->color, engine::Color(0, 0, 0, 0));
  // The first point lies in the margin of the hole and the second far outside. An alpha of zero
  // must not let either of them through.
  EXPECT_EQ(tapsThrough({{612, 375}, {300, 300}}), 0);
  EXPECT_EQ(tapsThrough({{667, 375}}), 1);
  // Nothing for a missing object or target.
  SetMaskFilterForObj(nullptr, button->rectTransform(), 0, 0, 1, false);
  // Type 1 would have darkened the mask to an alpha of 0.75, so the unchanged colour proves that
  // the call did nothing.
  SetMaskFilterForObj(overlay, nullptr, 0, 0, 1, false);
  EXPECT_EQ(mask->color, engine::Color(0, 0, 0, 0));
}

TEST_F(MaskImageTest, AReplacedTargetKeepsTheHoleWhereTheControlWasAndGoesWithTheMask) {
  SetMaskFilterForObj(overlay, button->rectTransform(), 10, 10, 1, true);
  MaskImage* mask = overlay->GetComponent<MaskImage>();
  GameObject* snapshot = mask->clone.get();
  ASSERT_NE(snapshot, nullptr);
  // A handle turns false once its object is destroyed, so it can be tested later, when the raw
  // pointer must no longer be used.
  const engine::Handle<GameObject> first(snapshot);
  // The snapshot hangs under the control's own parent, so it fills the same place on the canvas.
  EXPECT_EQ(snapshot->transform().parent(), &canvas->transform());
  EXPECT_EQ(mask->_target.get(), snapshot->rectTransform());

  button->rectTransform()->setAnchoredPosition({300, 0});  // the control moves away
  EXPECT_EQ(tapsThrough({{667, 375}}), 0);  // the hole stayed; nothing is under it now
  EXPECT_EQ(tapsThrough({{967, 375}}), 0);  // the control's new place is masked

  // A second replacement drops the first snapshot; the mask's end drops the second.
  mask->SetTarget(button->rectTransform(), true);
  const engine::Handle<GameObject> second = mask->clone;
  // Destruction takes effect with the next frame, so the old snapshot is checked only after a
  // step.
  step();
  EXPECT_FALSE(first);
  // The second snapshot was taken after the move, so the hole is now at 667 + 300 = 967 and the
  // button can be reached again.
  EXPECT_EQ(tapsThrough({{967, 375}}), 1);
  engine::Destroy(overlay);
  step();
  EXPECT_FALSE(second);
}

}  // namespace
