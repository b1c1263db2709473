// Layout groups, layout elements and the content size fitter: the sizes a
// group reports from its children (padding, spacing, elements, texts) and
// where it puts them; grids by constraint and start corner; the fitter's
// min and preferred modes; the rebuilder's immediate rebuild and the frame's
// layout pass; the components as scene files declare them.
#include <string>

#include "engine/GameObject.h"
#include "engine/Layout.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/UIComponents.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

// Builds on EngineTest, which resets the engine before and after each test, so objects created
// here need no clean-up of their own. The tests build a small tree with these helpers, run a
// layout, then compare each child's rect in top-left coordinates.
class LayoutTest : public EngineTest {
 protected:
  // A null parent leaves the object at the root. The size is only a starting value: a group that
  // controls an axis overwrites it, while an ignored child or an uncontrolled axis keeps it.
  static GameObject* rectObject(const std::string& name, GameObject* parent, Vector2 size) {
    GameObject* g = GameObject::Create(name, TransformKind::Rect);
    if (parent) g->transform().SetParent(&parent->transform(), false);
    g->rectTransform()->setSizeDelta(size);
    return g;
  }
  // The tests count on 10 units per character and 20 per line at the default font size, so "abcd"
  // measures 40 by 20.
  static Text* label(GameObject* parent, const std::string& text, int fontSize = 20) {
    GameObject* g = rectObject("Label", parent, {10, 10});
    auto* t = g->AddComponent<Text>();
    t->text = text;
    t->fontSize = fontSize;
    return t;
  }
  static LayoutElement* element(GameObject* parent, const std::string& name) {
    return rectObject(name, parent, {10, 10})->AddComponent<LayoutElement>();
  }
  // The child's rect in its parent's space, measured from the parent's top-left corner (y down).
  static Rect placed(const GameObject* child) {
    // The child must have a RectTransform as its parent, because the cast below is unchecked.
    const RectTransform* r = child->rectTransform();
    const auto* parent = static_cast<const RectTransform*>(r->parent());
    const Rect own = r->rect(), outer = parent->rect();
    const Vector3 at = r->localPosition();
    // Local y points up, so the child's top edge is subtracted from the parent's top edge. With
    // centred pivots, a 40x20 child at (-120, 85) in a 300x200 parent gives x = -120 - 20 + 150 =
    // 10 and y = 100 - 95 = 5.
    return {at.x + own.x - outer.x, (outer.y + outer.height) - (at.y + own.y + own.height), own.width, own.height};
  }
};

TEST_F(LayoutTest, VerticalGroupSumsPaddingSpacingAndElements) {
  GameObject* root = rectObject("Root", nullptr, {300, 200});
  auto* group = root->AddComponent<VerticalLayoutGroup>();
  group->padding = {10, 20, 5, 15};
  group->spacing = 4;
  // With expansion off, the 106 units left over (200 - 94) stay empty and the children keep their
  // preferred heights.
  group->childForceExpandWidth = group->childForceExpandHeight = false;
  Text* text = label(root, "abcd");
  LayoutElement* box = element(root, "Box");
  box->minHeight = 30;
  box->preferredHeight = 50;
  // The large heights of Hidden and Loose would show at once in the sums if either were counted.
  // Neither may add a gap, so a single spacing of 4 is expected.
  element(root, "Hidden")->preferredHeight = 500;
  root->transform().Find("Hidden")->gameObject().SetActive(false);
  LayoutElement* loose = element(root, "Loose");
  loose->preferredHeight = 700;
  loose->ignoreLayout = true;

  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());

  EXPECT_FLOAT_EQ(group->preferredHeight(), 5 + 20 + 4 + 50 + 15);
  // The text contributes a minimum of 0, yet the gap beside it still counts.
  EXPECT_FLOAT_EQ(group->minHeight(), 5 + 0 + 4 + 30 + 15);
  EXPECT_FLOAT_EQ(group->preferredWidth(), 10 + 40 + 20) << "the widest child plus the padding";
  EXPECT_EQ(placed(&text->gameObject()), Rect(10, 5, 40, 20));
  // Box starts below the text at 5 + 20 + 4 = 29. It declares no preferred width, so the group,
  // which controls widths, shrinks it from 10 to 0.
  EXPECT_EQ(placed(&box->gameObject()), Rect(10, 29, 0, 50));
  EXPECT_EQ(loose->gameObject().rectTransform()->sizeDelta(), Vector2(10, 10)) << "an ignored child is left alone";
}

TEST_F(LayoutTest, HorizontalGroupGivesTheSurplusToFlexibleChildren) {
  GameObject* root = rectObject("Root", nullptr, {400, 60});
  auto* group = root->AddComponent<HorizontalLayoutGroup>();
  group->padding = {8, 12, 0, 0};
  group->spacing = 10;
  group->childAlignment = TextAnchor::MiddleLeft;
  group->childForceExpandWidth = group->childForceExpandHeight = false;
  // The group then only positions the children vertically: each keeps its height of 30 and sits at
  // (60 - 30) / 2 = 15.
  group->childControlHeight = false;
  LayoutElement* fixed = element(root, "Fixed");
  fixed->preferredWidth = 100;
  LayoutElement* stretch = element(root, "Stretch");
  stretch->preferredWidth = 50;
  stretch->flexibleWidth = 1;
  Text* text = label(root, "ab");
  // Replaces the helpers' 10x10 with a height worth centring; the width of 10 is overwritten by
  // the group.
  for (GameObject* g : {&fixed->gameObject(), &stretch->gameObject(), &text->gameObject()})
    g->rectTransform()->setSizeDelta({10, 30});

  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());

  EXPECT_FLOAT_EQ(group->preferredWidth(), 8 + 100 + 10 + 50 + 10 + 20 + 12);
  EXPECT_FLOAT_EQ(group->flexibleWidth(), 1);
  // Heights are the children's own, centred by the alignment.
  EXPECT_EQ(placed(&fixed->gameObject()), Rect(8, 15, 100, 30));
  // The preferred widths sum to 210, so 190 of the 400 are left over and all go to the one
  // flexible child. The text after it therefore starts at 118 + 240 + 10 = 368.
  EXPECT_EQ(placed(&stretch->gameObject()), Rect(118, 15, 50 + 190, 30));
  EXPECT_EQ(placed(&text->gameObject()), Rect(368, 15, 20, 30));
}

// Widths have to be settled before heights are asked for: 300 units of text squeezed into 100 wrap
// to three lines, 60 high. Measured at its unwrapped width, the text would report only 20.
TEST_F(LayoutTest, VerticalGroupMeasuresTextsAtTheWidthItGaveThem) {
  GameObject* root = rectObject("Root", nullptr, {100, 10});
  auto* group = root->AddComponent<VerticalLayoutGroup>();
  group->childForceExpandHeight = false;
  Text* text = label(root, std::string(30, 'x'));  // 300 wide on one line
  // The fitter shares the object with the group and takes the group's preferred height as the
  // root's own, growing it from 10 to 60. The width is left unfitted, so it stays the 100 that
  // forces the wrapping.
  auto* fitter = root->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;

  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());

  EXPECT_FLOAT_EQ(text->gameObject().rectTransform()->rect().width, 100);
  EXPECT_FLOAT_EQ(text->gameObject().rectTransform()->rect().height, 60) << "three wrapped lines";
  EXPECT_FLOAT_EQ(root->rectTransform()->rect().height, 60);
}

// One row of the grid table: the constraint, the number of cells and the size expected. The name
// also becomes the test's suffix, so it must be unique and a valid identifier.
struct GridCase {
  const char* name;
  GridLayoutGroup::Constraint constraint;
  int count;
  float preferredWidth, preferredHeight;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in GridCase's namespace;
// without it a failure prints the struct's raw bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// LayoutTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GridSizeTest : public LayoutTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridSizeTest, PreferredSizeFollowsTheConstraint) {
  const GridCase& c = GetParam();
  // Less 20 of padding, 330 remain across: enough for three cells (310) but not four (415). Seven
  // flexible cells therefore need three rows.
  GameObject* root = rectObject("Grid", nullptr, {350, 100});
  auto* grid = root->AddComponent<GridLayoutGroup>();
  grid->padding = {10, 10, 20, 30};
  grid->cellSize = {100, 50};
  grid->spacing = {5, 8};
  grid->constraint = c.constraint;
  // Set for each case, but the flexible one is expected to ignore it and still put three in a row.
  grid->constraintCount = 2;
  for (int i = 0; i < c.count; ++i) rectObject("Cell" + std::to_string(i), root, {1, 1});

  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());

  EXPECT_FLOAT_EQ(grid->preferredWidth(), c.preferredWidth);
  // Seven cells in two columns round up to four rows, 50 + 232 - 8 = 274. An empty grid reports
  // its padding alone, with no spacing taken off.
  EXPECT_FLOAT_EQ(grid->preferredHeight(), c.preferredHeight);
}

using C = GridLayoutGroup::Constraint;
// Cells 105 across and 58 down with spacing; padding 20 across, 50 down.
INSTANTIATE_TEST_SUITE_P(Grid, GridSizeTest,
                         ::testing::Values(GridCase{"flexible_three_per_row", C::Flexible, 7, 20 + 3 * 105 - 5, 50 + 3 * 58 - 8},
                                           GridCase{"two_columns", C::FixedColumnCount, 7, 20 + 2 * 105 - 5, 50 + 4 * 58 - 8},
                                           GridCase{"two_rows", C::FixedRowCount, 7, 20 + 4 * 105 - 5, 50 + 2 * 58 - 8},
                                           GridCase{"empty", C::Flexible, 0, 20, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, GridPlacesCellsFromTheStartCorner) {
  // The height is exactly what three rows need (50 + 174 - 8), so there is no vertical slack to
  // shift the cells. The 20 spare units across stay on the right.
  GameObject* root = rectObject("Grid", nullptr, {350, 216});
  auto* grid = root->AddComponent<GridLayoutGroup>();
  grid->padding = {10, 10, 20, 30};
  grid->cellSize = {100, 50};
  grid->spacing = {5, 8};
  for (int i = 0; i < 7; ++i) rectObject("Cell" + std::to_string(i), root, {1, 1});
  // Reads the rect afresh at each call, so it serves after both rebuilds; the index is the child's
  // order under the root.
  auto cell = [&](int i) { return placed(&root->transform().GetChild(i)->gameObject()); };

  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());
  EXPECT_EQ(cell(0), Rect(10, 20, 100, 50));
  // Index 4 is the second column of the second row: 10 + 105 across, 20 + 58 down.
  EXPECT_EQ(cell(4), Rect(115, 78, 100, 50));
  EXPECT_EQ(cell(6), Rect(10, 136, 100, 50));

  grid->startCorner = GridLayoutGroup::Corner::LowerRight;
  LayoutRebuilder::ForceRebuildLayoutImmediate(root->rectTransform());
  // The block of cells stays where it was and only the filling order is mirrored. Cell 0 takes the
  // last column and row (10 + 210, 20 + 116), and cell 6, alone in its row, ends at the top right.
  EXPECT_EQ(cell(0), Rect(220, 136, 100, 50));
  EXPECT_EQ(cell(6), Rect(220, 20, 100, 50));
}

TEST_F(LayoutTest, ContentSizeFitterTakesTheMinOrPreferredSize) {
  GameObject* holder = rectObject("Holder", nullptr, {500, 500});
  Text* text = label(holder, "hello\nab");
  auto* fitText = text->gameObject().AddComponent<ContentSizeFitter>();
  fitText->horizontalFit = fitText->verticalFit = ContentSizeFitter::FitMode::PreferredSize;

  LayoutElement* boxElement = element(holder, "Box");
  boxElement->minWidth = 30;
  boxElement->preferredWidth = 80;
  auto* fitBox = boxElement->gameObject().AddComponent<ContentSizeFitter>();
  fitBox->horizontalFit = ContentSizeFitter::FitMode::MinSize;

  // The holder has no layout component itself; a rebuild started there must still reach the
  // fitters on its children.
  LayoutRebuilder::ForceRebuildLayoutImmediate(holder->rectTransform());

  EXPECT_EQ(text->gameObject().rectTransform()->rect().size(), Vector2(50, 40)) << "widest line, two lines";
  // The minimum of 30 is used although 80 is preferred.
  EXPECT_EQ(boxElement->gameObject().rectTransform()->rect().size(), Vector2(30, 10)) << "height unconstrained";
}

TEST_F(LayoutTest, MarkedRectsWaitForTheFramesLayoutPass) {
  GameObject* root = rectObject("Root", nullptr, {200, 10});
  auto* group = root->AddComponent<VerticalLayoutGroup>();
  auto* fitter = root->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  GameObject* row = rectObject("Row", root, {10, 10});
  LayoutElement* inner = row->AddComponent<LayoutElement>();
  inner->preferredHeight = 40;
  step();
  ASSERT_FLOAT_EQ(root->rectTransform()->rect().height, 40) << "enabled groups are laid out in their first frame";

  inner->preferredHeight = 70;
  // The mark is put on the row, but the root's group decides the row's place, so the root is what
  // gets queued.
  LayoutRebuilder::MarkLayoutForRebuild(row->rectTransform());
  EXPECT_TRUE(LayoutRebuilder::isQueued(root->rectTransform())) << "the outermost group around the rect is queued";
  EXPECT_FLOAT_EQ(root->rectTransform()->rect().height, 40) << "nothing moves before the pass";
  step();
  EXPECT_FLOAT_EQ(root->rectTransform()->rect().height, 70);
  EXPECT_FALSE(LayoutRebuilder::isQueued(root->rectTransform()));

  // A child added, or a label changed, is picked up by the next pass unasked.
  element(root, "Added")->preferredHeight = 5;
  step();
  EXPECT_FLOAT_EQ(root->rectTransform()->rect().height, 75);
  Text* text = label(root, "");
  step();
  // Taken as a baseline because an empty label has a height too. The three lines need 60, so
  // growth of 40 means the empty text already took one line of 20.
  const float withEmpty = root->rectTransform()->rect().height;
  text->text = "one\ntwo\nthree";
  step();
  EXPECT_FLOAT_EQ(root->rectTransform()->rect().height, withEmpty + 40);
  (void)group;
}

TEST_F(LayoutTest, SceneFilesDeclareTheLayoutComponents) {
  const char* scene = R"({"objects": [
    {"name": "List", "rect": {"sizeDelta": [300, 10]},
     "components": [
       {"type": "VerticalLayoutGroup", "padding": [4, 6, 10, 20], "spacing": 3, "childAlignment": "UpperCenter",
        "childControlWidth": false, "childControlHeight": true,
        "childForceExpandWidth": false, "childForceExpandHeight": false},
       {"type": "ContentSizeFitter", "verticalFit": "PreferredSize"}],
     "children": [
       {"name": "A", "rect": {"sizeDelta": [50, 5]}, "components": [{"type": "LayoutElement", "preferredHeight": 30}]},
       {"name": "B", "rect": {"sizeDelta": [60, 5]}, "components": [{"type": "LayoutElement", "ignoreLayout": true}]},
       {"name": "C", "rect": {"sizeDelta": [70, 5]},
        "components": [{"type": "GridLayoutGroup", "cellSize": [20, 20], "spacing": [2, 2],
                        "constraint": "FixedColumnCount", "constraintCount": 3, "startCorner": "UpperRight"}],
        "children": [{"name": "c1", "rect": {}}, {"name": "c2", "rect": {}}, {"name": "c3", "rect": {}},
                     {"name": "c4", "rect": {}}]}]}]})";
  auto loaded = SceneManager::LoadSceneFromText(scene, "layout.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  // Loading alone does not lay anything out; the sizes below exist only after a frame's layout
  // pass.
  step();
  GameObject* list = GameObject::Find("List");
  ASSERT_NE(list, nullptr);
  // Padding 30 down, A 30, spacing 3, the grid's two rows 42.
  EXPECT_FLOAT_EQ(list->rectTransform()->rect().height, 30 + 30 + 3 + 42);
  const Rect a = placed(&list->transform().Find("A")->gameObject());
  // Padding leaves 300 - 4 - 6 = 290 across, so A starts at 4 + 120 = 124. Its height of 30 comes
  // from the element, not from the 5 in its rect.
  EXPECT_EQ(a, Rect(4 + (290 - 50) * 0.5f, 10, 50, 30)) << "own width, centred";

  // The key differs from "cellSize" only in case: an unknown key must fail the load and be named
  // in the error, not be skipped.
  const char* bad = R"({"objects": [{"name": "G", "rect": {}, "components": [{"type": "GridLayoutGroup", "cellsize": [1, 1]}]}]})";
  auto refused = SceneManager::LoadSceneFromText(bad, "bad.scene.json");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("cellsize"), std::string::npos) << refused.error;
}

}  // namespace
