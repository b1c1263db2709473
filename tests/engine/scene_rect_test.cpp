// Rect transform arithmetic: anchors, pivot, sizeDelta and anchoredPosition
// against the parent's rect, and the offsets derived from them.
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Builds small trees of rect transforms, sets their anchors, pivot, size delta and anchored
// position, and checks the rects and positions that follow from them. The fixture supplies a root
// canvas of known size and children parented to it without keeping their world placement; the
// table of cases and most of the single tests start from those. Layout is read back after the
// setters have run, and in one test after the parent has been resized, so derived values must
// follow the current parent. Rects and vectors are compared by component within 1e-3.
void expectNear(Vector2 actual, Vector2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f);
  EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

void expectRect(const Rect& r, Rect expected) {
  EXPECT_NEAR(r.x, expected.x, 1e-3f);
  EXPECT_NEAR(r.y, expected.y, 1e-3f);
  EXPECT_NEAR(r.width, expected.width, 1e-3f);
  EXPECT_NEAR(r.height, expected.height, 1e-3f);
}

class RectTest : public EngineTest {
 protected:
  // A 1334 x 750 root, centred pivot: its rect is (-667, -375, 1334, 750).
  RectTransform& makeCanvas() {
    RectTransform& canvas = *GameObject::Create("Canvas", TransformKind::Rect)->rectTransform();
    canvas.setSizeDelta({1334, 750});
    return canvas;
  }
  RectTransform& makeChild(RectTransform& parent) {
    RectTransform& child = *GameObject::Create("Child", TransformKind::Rect)->rectTransform();
    child.SetParent(&parent, false);
    return child;
  }
};

struct RectCase {
  const char* name;
  Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
  Rect rect;              // in the child's own space
  Vector2 localPosition;  // in the canvas's space
};

class RectCases : public RectTest, public ::testing::WithParamInterface<RectCase> {};

// The table gives the child's inputs and two results. StretchInset shows the sums: the anchors
// span the whole canvas, so the size is 1334 - 40 by 750 - 60 = 1294 x 690, and the centred pivot
// puts the rect's corner at (-647, -345). For LowerLeft the anchor is the canvas corner (-667,
// -375), and adding (5, 5) gives (-662, -370).
TEST_P(RectCases, RectAndPosition) {
  const RectCase& tc = GetParam();
  RectTransform& child = makeChild(makeCanvas());
  child.setAnchorMin(tc.anchorMin);
  child.setAnchorMax(tc.anchorMax);
  child.setPivot(tc.pivot);
  child.setSizeDelta(tc.sizeDelta);
  child.setAnchoredPosition(tc.anchoredPosition);
  expectRect(child.rect(), tc.rect);
  expectNear(child.localPosition().xy(), tc.localPosition);

  // Writing the local position back leaves the layout as it was.
  child.setLocalPosition(child.localPosition());
  expectNear(child.anchoredPosition(), tc.anchoredPosition);
}

// TopBar mixes both kinds of anchor: x is stretched, so the width is 1334 - 20 = 1314, while y is
// a single line, so the height is the 60 of sizeDelta. Its pivot lies on the top edge, so the rect
// runs from -60 up to 0, and the position is 375 - 5 = 370.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectCases,
    ::testing::Values(
        RectCase{"Stretch", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-667, -375, 1334, 750}, {0, 0}},
        RectCase{"StretchInset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -60}, {-10, -10}, {-647, -345, 1294, 690},
                 {-10, -10}},
        RectCase{"CentredFixed", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {20, 30}, {-50, -25, 100, 50},
                 {20, 30}},
        RectCase{"LowerLeft", {0, 0}, {0, 0}, {0, 0}, {200, 100}, {5, 5}, {0, 0, 200, 100}, {-662, -370}},
        RectCase{"UpperRight", {1, 1}, {1, 1}, {1, 1}, {80, 40}, {-10, -10}, {-80, -40, 80, 40}, {657, 365}},
        RectCase{"TopBar", {0, 1}, {1, 1}, {0.5f, 1}, {-20, 60}, {0, -5}, {-657, -60, 1314, 60}, {0, 370}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RectTest, OffsetsInsetFromTheAnchorCorners) {
  RectTransform& child = makeChild(makeCanvas());
  child.setAnchorMin({0, 0});
  child.setAnchorMax({1, 1});
  child.setSizeDelta({0, 0});
  child.setOffsetMin({10, 20});
  child.setOffsetMax({-30, -40});
  // The size delta is offsetMax - offsetMin, here (-30 - 10, -40 - 20). With the pivot in the
  // middle the anchored position is the midpoint of the two offsets, ((10 - 30) / 2, (20 - 40) /
  // 2).
  expectNear(child.sizeDelta(), {-40, -60});
  expectNear(child.anchoredPosition(), {-10, -10});
  expectNear(child.offsetMin(), {10, 20});
  expectNear(child.offsetMax(), {-30, -40});
  // Corners in the canvas: its own corners moved by the offsets.
  Vector2 lo = child.localPosition().xy() + child.rect().min();
  Vector2 hi = child.localPosition().xy() + child.rect().max();
  expectNear(lo, {-667 + 10, -375 + 20});
  expectNear(hi, {667 - 30, 375 - 40});
}

TEST_F(RectTest, StretchedChildFollowsItsParent) {
  RectTransform& canvas = makeCanvas();
  RectTransform& child = makeChild(canvas);
  child.setAnchorMin({0, 0});
  child.setAnchorMax({1, 1});
  child.setSizeDelta({0, 0});
  RectTransform& grandchild = makeChild(child);
  grandchild.setAnchorMin({1, 0});
  grandchild.setAnchorMax({1, 0});
  grandchild.setSizeDelta({10, 10});

  // The parent is resized after both descendants were set up, and no setter is called on them
  // again. The child must still take the new size, and the grandchild, anchored to the lower right
  // corner, must move to (500, -250).
  canvas.setSizeDelta({1000, 500});
  expectRect(child.rect(), {-500, -250, 1000, 500});
  expectNear(grandchild.position().xy(), {500, -250});
}

TEST_F(RectTest, RootTakesItsSizeFromSizeDelta) {
  RectTransform& root = *GameObject::Create("Root", TransformKind::Rect)->rectTransform();
  // Stretched anchors have no parent rect to span here, so they add nothing: the size is sizeDelta
  // alone and the position is anchoredPosition alone.
  root.setAnchorMin({0, 0});
  root.setAnchorMax({1, 1});
  root.setPivot({0, 0});
  root.setSizeDelta({300, 200});
  root.setAnchoredPosition({7, 8});
  expectRect(root.rect(), {0, 0, 300, 200});
  expectNear(root.localPosition().xy(), {7, 8});
}

TEST_F(RectTest, ReparentingKeepsTheWorldPosition) {
  RectTransform& canvas = makeCanvas();
  RectTransform& left = makeChild(canvas);
  left.setAnchorMin({0, 0});
  left.setAnchorMax({0, 0});
  left.setAnchoredPosition({100, 100});
  RectTransform& item = makeChild(left);
  item.setAnchoredPosition({5, 5});
  // left sits at (-667 + 100, -375 + 100) = (-567, -275), and item is centred in it and moved by
  // (5, 5), so the world position to be kept is (-562, -270).
  const Vector3 world = item.position();

  ASSERT_TRUE(item.SetParent(&canvas, true));
  expectNear(item.position().xy(), world.xy());
  expectNear(item.anchoredPosition(), world.xy());  // centred anchors in a centred canvas at the origin
}

TEST_F(RectTest, SizeWithCurrentAnchors) {
  RectTransform& child = makeChild(makeCanvas());
  child.setAnchorMin({0, 0});
  child.setAnchorMax({0.5f, 1});
  child.SetSizeWithCurrentAnchors(RectAxis::Horizontal, 700);
  child.SetSizeWithCurrentAnchors(RectAxis::Vertical, 700);
  expectNear(child.rect().size(), {700, 700});
  // The anchors already span half the width, 667, and the full height, 750, so a size of 700 needs
  // a delta of 33 across and -50 down.
  expectNear(child.sizeDelta(), {700 - 667, 700 - 750});
}

}  // namespace
