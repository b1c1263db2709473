// UIHelper as scripts call it, on a panel read from a template file: the
// auto-size operations against grid, vertical and horizontal groups with
// padding, spacing and layout elements; slider and dropdown filling; rect
// placement and anchors; showing and hiding children.
#include <string>

#include "engine/GameObject.h"
#include "engine/Layout.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "lua_fixture.h"

namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;
using luatest::LuaFixture;

// A panel as a template declares it: a grid of six cells, a list of two
// texts and a sized element, a bar of three buttons, a slider with its
// label, a dropdown with its caption.
constexpr const char* kPanel = R"({"objects": [
  {"name": "Panel", "rect": {"sizeDelta": [800, 600]}, "children": [
    {"name": "Grid", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "sizeDelta": [340, 10]},
     "components": [{"type": "GridLayoutGroup", "cellSize": [100, 40], "spacing": [10, 6]}],
     "children": [{"name": "g1", "rect": {}}, {"name": "g2", "rect": {}}, {"name": "g3", "rect": {}},
                  {"name": "g4", "rect": {}}, {"name": "g5", "rect": {}}, {"name": "g6", "rect": {}},
                  {"name": "g7", "rect": {}}]},
    {"name": "List", "rect": {"sizeDelta": [200, 10]},
     "components": [{"type": "VerticalLayoutGroup", "padding": [5, 5, 8, 12], "spacing": 4,
                     "childForceExpandHeight": false}],
     "children": [
       {"name": "Title", "rect": {}, "components": [{"type": "Text", "text": "Heroes", "fontSize": 24}]},
       {"name": "Row", "rect": {}, "components": [{"type": "LayoutElement", "preferredHeight": 50}]},
       {"name": "Off", "active": false, "rect": {}, "components": [{"type": "LayoutElement", "preferredHeight": 300}]},
       {"name": "Note", "rect": {}, "components": [{"type": "Text", "text": "ok", "fontSize": 20}]}]},
    {"name": "Bar", "rect": {"sizeDelta": [10, 40]},
     "components": [{"type": "HorizontalLayoutGroup", "padding": [6, 6, 0, 0], "spacing": 8,
                     "childForceExpandWidth": false}],
     "children": [
       {"name": "B1", "rect": {}, "components": [{"type": "LayoutElement", "preferredWidth": 80}]},
       {"name": "B2", "rect": {}, "components": [{"type": "LayoutElement", "minWidth": 60, "preferredWidth": 40}]},
       {"name": "B3", "rect": {}, "components": [{"type": "LayoutElement", "preferredWidth": 30, "ignoreLayout": true}]}]},
    {"name": "Progress", "rect": {"sizeDelta": [300, 20]},
     "components": [{"type": "Slider", "fillRect": "Fill Area/Fill"}],
     "children": [{"name": "Fill Area", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                   "children": [{"name": "Fill", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "sizeDelta": [0, 0]}}]},
                  {"name": "SliderValue", "rect": {}, "components": [{"type": "Text", "text": ""}]}]},
    {"name": "Choice", "rect": {}, "components": [{"type": "Dropdown", "captionText": "Label", "options": ["old"]}],
     "children": [{"name": "Label", "rect": {}, "components": [{"type": "Text", "text": "old"}]}]},
    {"name": "Box", "rect": {"anchoredPosition": [7, 8, 9], "sizeDelta": [50, 50]}},
    {"name": "Plain", "transform": {"position": [1, 2, 3]}}]}]})";

// Reads a new panel for each test and makes its seven children script globals under their own
// names, so a script can write Grid or Box for the GameObject.
class UIHelperScripts : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    auto loaded = engine::SceneManager::LoadSceneFromText(kPanel, "panel.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    panel = GameObject::Find("Panel");
    ASSERT_NE(panel, nullptr);
    for (const char* name : {"Grid", "List", "Bar", "Progress", "Choice", "Box", "Plain"}) {
      lua::PushObject(state->L(), &child(name));
      lua_setglobal(state->L(), name);
    }
    // Level 2 makes the error name the line that called check, not this helper.
    run("function check(ok, what) if not ok then error(what or 'check failed', 2) end end");
  }

  // The path starts below Panel and may have several parts, such as "Progress/SliderValue". It
  // must exist, because the result of Find is used unchecked; rect() also needs an object with a
  // rect transform, which Plain lacks.
  GameObject& child(const std::string& path) { return panel->transform().Find(path)->gameObject(); }
  RectTransform& rect(const std::string& path) { return *child(path).rectTransform(); }

  GameObject* panel = nullptr;
};

TEST_F(UIHelperScripts, AutoSizesFollowTheGroupsPreferredSizes) {
  // Grid: 340 wide fits three 100-wide cells with 10 between; seven cells make three rows.
  run("UIHelper.SetGridLayoutGroupAutoHeight(Grid)");
  EXPECT_FLOAT_EQ(rect("Grid").rect().height, 3 * 40 + 2 * 6);
  // The first two paddings count towards the width, the last two towards the height. 340 - 30
  // leaves 310, and three cells would need 3 * 100 + 2 * 10 = 320, so two fit and seven cells take
  // four rows: 70 + 160 + 18 = 248.
  run("UIHelper.FindAndSetGridLayoutGroupPadding(Grid, 10, 20, 30, 40); UIHelper.SetGridLayoutGroupAutoHeight(Grid)");
  EXPECT_FLOAT_EQ(rect("Grid").rect().height, 30 + 40 + 4 * 40 + 3 * 6) << "310 inside the padding fits two per row";
  // The automatic width does not start from the present width. It takes the columns from the
  // number of cells, the root of 7 (about 2.65) rounded up to 3, which gives 30 + 150 + 20 plus
  // the offset 5, 205 in all.
  run("UIHelper.FindAndSetGridLayoutGroupCell(Grid, Vector2.New(50, 20)); UIHelper.SetGridLayoutGroupAutoWidth(Grid, 5)");
  EXPECT_FLOAT_EQ(rect("Grid").rect().width, 10 + 20 + 3 * 50 + 2 * 10 + 5) << "ceil(sqrt 7) columns, plus the offset";
  EXPECT_EQ(rect("Grid").sizeDelta().x, rect("Grid").rect().width) << "point anchors: the width is the size";

  // List: padding 20 down, "Heroes" 24, spacing 4, the row 50, spacing 4, "ok" 20; the inactive row is left out.
  run("UIHelper.SetVerticalLayoutGroupAutoHeight(List)");
  // The sum is 122. Each text's preferred height equals its font size here, and the inactive `Off`
  // adds neither its 300 nor a gap.
  EXPECT_FLOAT_EQ(rect("List").rect().height, 8 + 24 + 4 + 50 + 4 + 20 + 12);
  run("UIHelper.SetVerticalLayoutGroupAutoHeight(List.transform, -10)");
  // The offset is added to a newly computed 122, not to the current size, so repeated calls do not
  // pile up.
  EXPECT_FLOAT_EQ(rect("List").rect().height, 8 + 24 + 4 + 50 + 4 + 20 + 12 - 10) << "a transform serves, with an offset";

  // Bar: padding 12, B1 80, spacing 8, B2 60 (its minimum wins over a smaller preferred); B3 ignores layout.
  run("UIHelper.SetHorizontalLayoutGroupAutoWidth(Bar)");
  // The sum is 160: B3 adds neither its 30 nor a second gap of 8.
  EXPECT_FLOAT_EQ(rect("Bar").rect().width, 6 + 80 + 8 + 60 + 6);
  EXPECT_FLOAT_EQ(rect("Bar/B2").rect().width, 60) << "children are placed by the same rebuild";

  // Content added in the same frame counts: the rebuild is immediate.
  auto* extra = GameObject::Create("Extra", engine::TransformKind::Rect);
  extra->transform().SetParent(&child("List").transform(), false);
  extra->AddComponent<engine::LayoutElement>()->preferredHeight = 10;
  run("UIHelper.SetVerticalLayoutGroupAutoHeight(List)");
  // 136 is the earlier 122 plus one more gap of 4 and the new 10; the offset of -10 has left no
  // trace.
  EXPECT_FLOAT_EQ(rect("List").rect().height, 8 + 24 + 4 + 50 + 4 + 20 + 4 + 10 + 12);

  // Objects without the group are left alone.
  const Vector2 before = rect("Box").sizeDelta();
  // The offset of 3 must not be applied on its own when the group is missing, and nil must raise
  // no error.
  run("UIHelper.SetGridLayoutGroupAutoHeight(Box); UIHelper.SetVerticalLayoutGroupAutoHeight(Box); "
      "UIHelper.SetHorizontalLayoutGroupAutoWidth(Box, 3); UIHelper.SetGridLayoutGroupAutoHeight(nil)");
  EXPECT_EQ(rect("Box").sizeDelta(), before);
}

TEST_F(UIHelperScripts, SliderShowsTheRangeAndTheValueSurvivesIt) {
  run("UIHelper.FindAndSetSliderValue(Progress, 30, 10, 110)");
  auto* slider = child("Progress").GetComponent<engine::Slider>();
  // Both numbers are counted from the minimum: 30 - 10 = 20 out of 110 - 10 = 100. The fill's
  // anchor below is the same ratio, 0.2.
  EXPECT_EQ(child("Progress/SliderValue").GetComponent<engine::Text>()->text, "20 / 100");
  // A fresh slider runs 0..1: the value set before the range would end at the minimum.
  EXPECT_FLOAT_EQ(slider->value(), 30);
  EXPECT_FLOAT_EQ(slider->minValue(), 10);
  EXPECT_FLOAT_EQ(slider->maxValue(), 110);
  EXPECT_FLOAT_EQ(rect("Progress/Fill Area/Fill").anchorMax().x, 0.2f) << "the bar shows the value";

  // The snippets share one slider and one label, so their order counts. The one with fractions
  // writes 2.75 - 0.5 and 10 - 0.5, and the Box call after it must leave that text alone.
  const Snippet cases[] = {
      {"getters", "local s = Progress:GetComponent('Slider'); check(UIHelper.GetSliderCurValue(s) == 30 and "
                  "UIHelper.GetSliderMinValue(s) == 10 and UIHelper.GetSliderMaxValue(s) == 110)"},
      {"no slider reads 0", "check(UIHelper.GetSliderCurValue(nil) == 0 and UIHelper.GetSliderMaxValue(nil) == 0)"},
      {"a range narrower than the old value", "local s = Progress:GetComponent('Slider'); UIHelper.SetSliderValue(s, 2, 1, 3); "
                                              "check(s.value == 2 and s.minValue == 1 and s.maxValue == 3)"},
      {"fractions as floats print", "UIHelper.FindAndSetSliderValue(Progress, 2.75, 0.5, 10)"},
      {"an object without a slider still writes nothing", "UIHelper.FindAndSetSliderValue(Box, 1, 0, 2)"},
  };
  runAll(cases);
  EXPECT_EQ(child("Progress/SliderValue").GetComponent<engine::Text>()->text, "2.25 / 9.5");

  struct Shown {
    const char* call;
    const char* label;
  };
  // Numbers print as floats with up to seven significant digits: 1/3 is cut to 0.3333333, 1234567
  // stays whole and 100000000 takes the exponent form. Floats near 5 lie 2^-21 apart, so 5.00001
  // is stored 21 such steps above 5, and the difference prints as 1.001358E-05. In the last row
  // the maximum lies below the minimum, and the label still shows the plain differences, -3 and
  // -0.5.
  const Shown shown[] = {{"1/3, 0, 100000000", "0.3333333 / 1E+08"},
                         {"0.1 + 0.2, 0, 1234567", "0.3 / 1234567"},
                         {"5, 5, 5.00001", "0 / 1.001358E-05"},
                         {"-3, 0, -0.5", "-3 / -0.5"}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.call);
    run(std::string("UIHelper.FindAndSetSliderValue(Progress, ") + s.call + ")");
    EXPECT_EQ(child("Progress/SliderValue").GetComponent<engine::Text>()->text, s.label);
  }
}

TEST_F(UIHelperScripts, DropdownTakesOneOptionPerPart) {
  auto* dropdown = child("Choice").GetComponent<engine::Dropdown>();
  auto* caption = child("Choice/Label").GetComponent<engine::Text>();
  struct Case {
    const char* list;
    std::vector<std::string> options;
    const char* caption;
  };
  // The list is cut at each "|" and replaces the options there were, so "old" is gone after the
  // first case. Neighbouring separators count too: "a||b" gives three options, the middle one
  // without text.
  const Case cases[] = {{"Easy|Normal|Hard", {"Easy", "Normal", "Hard"}, "Easy"},
                        {"", {""}, ""},
                        {"a||b", {"a", "", "b"}, "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    run(std::string("UIHelper.FindAndSetDropdownData(Choice, '") + c.list + "')");
    std::vector<std::string> got;
    for (const auto& o : dropdown->options) got.push_back(o.text);
    EXPECT_EQ(got, c.options);
    // Caption and value together show that each filling selects the first option.
    EXPECT_EQ(caption->text, c.caption);
    EXPECT_EQ(dropdown->value(), 0);
  }
}

// A single-axis call changes its own coordinate and keeps the other two: (7, 8, 9) with y set to
// -40 becomes (7, -40, 9). Scripts may pass the object or its transform.
TEST_F(UIHelperScripts, PlacementKeepsWhatItDoesNotSet) {
  run("UIHelper.SetObjAnchoredPositionY(Box, -40)");
  EXPECT_EQ(rect("Box").anchoredPosition3D(), Vector3(7, -40, 9));
  run("UIHelper.SetObjAnchoredPositionX(Box, 1); UIHelper.SetObjAnchoredPositionZ(Box.transform, 2)");
  EXPECT_EQ(rect("Box").anchoredPosition3D(), Vector3(1, -40, 2));
  run("UIHelper.SetObjAnchoredPosition3D(Box, 4, 5, 6); UIHelper.SetObjAnchoredRotation3D(Box, 0, 0, 90); "
      "UIHelper.SetObjLocalScale(Box, 1, 2, 1)");
  EXPECT_EQ(rect("Box").anchoredPosition3D(), Vector3(4, 5, 6));
  // Compared with a tolerance because the angle is worked out from a quaternion.
  EXPECT_NEAR(rect("Box").localEulerAngles().z, 90, 1e-3);
  EXPECT_EQ(rect("Box").localScale(), Vector3(1, 2, 1));
  run("UIHelper.ResetObjectZero(Box)");
  EXPECT_EQ(rect("Box").anchoredPosition3D(), Vector3(0, 0, 0));
  EXPECT_EQ(rect("Box").localScale(), Vector3::one());
  EXPECT_EQ(rect("Box").localRotation(), engine::Quaternion());

  // A plain transform takes scale and rotation but no anchored position.
  engine::Transform& plain = child("Plain").transform();
  // The scale is set to 3 so that the reset to 1 can be seen. The position must stay (1, 2, 3)
  // even through ResetObjectZero, which clears the anchored position that Plain does not have.
  plain.setLocalScale({3, 3, 3});
  run("UIHelper.SetObjAnchoredPositionY(Plain, 50); UIHelper.SetObjAnchoredPosition3D(Plain, 9, 9, 9); "
      "UIHelper.SetPivot(Plain, Vector2.New(0, 0)); UIHelper.ResetObjectZero(Plain)");
  EXPECT_EQ(plain.localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(plain.localScale(), Vector3::one());
}

TEST_F(UIHelperScripts, AnchorsMoveBothCorners) {
  struct Case {
    const char* op;
    Vector2 anchor;
  };
  const Case cases[] = {{"SetAnchorTopLeft", {0, 1}},       {"SetAnchorTopRight", {1, 1}},
                        {"SetAnchorBottomLeft", {0, 0}},    {"SetAnchorBottomRight", {1, 0}},
                        {"SetAnchorTopCenter", {0.5f, 1}},  {"SetAnchorBottomCenter", {0.5f, 0}},
                        {"SetAnchorLeftCenter", {0, 0.5f}}, {"SetAnchorRightCenter", {1, 0.5f}},
                        {"SetAnchorMidCenter", {0.5f, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    run(std::string("UIHelper.") + c.op + "(Box.transform)");
    // Both anchors end at one point, so the parent's size no longer counts and sizeDelta is the
    // size itself; that is why 50 by 50 must survive each move.
    EXPECT_EQ(rect("Box").anchorMin(), c.anchor);
    EXPECT_EQ(rect("Box").anchorMax(), c.anchor);
    EXPECT_EQ(rect("Box").sizeDelta(), Vector2(50, 50)) << "the size stays";
  }
  // Covering spreads the anchors over the whole parent and sets the offsets to zero. The size then
  // comes from the panel alone, so the pivot change that follows moves no edge.
  run("UIHelper.SetAnchorCovered(Box.transform); UIHelper.SetPivot(Box, Vector2.New(0, 1))");
  EXPECT_EQ(rect("Box").rect().size(), Vector2(800, 600)) << "stretched over the panel";
  EXPECT_EQ(rect("Box").offsetMin(), Vector2(0, 0));
  EXPECT_EQ(rect("Box").pivot(), Vector2(0, 1));
}

TEST_F(UIHelperScripts, ChildrenShowHideAndOrder) {
  run("UIHelper.HideChild(List.transform)");
  for (engine::Transform* c : child("List").transform().children()) EXPECT_FALSE(c->gameObject().activeSelf()) << c->name();
  // ShowChild switches on `Off` as well, though the template declares it inactive: the state
  // before HideChild is not restored.
  run("UIHelper.ShowChild(List)");
  for (engine::Transform* c : child("List").transform().children()) EXPECT_TRUE(c->gameObject().activeSelf()) << c->name();
  run("UIHelper.SetObjLastSibling(Grid)");
  EXPECT_EQ(panel->transform().GetChild(panel->transform().childCount() - 1)->name(), "Grid");
}

TEST_F(UIHelperScripts, RebuildsNowOrAtTheLayoutPass) {
  engine::LayoutElement* row = child("List/Row").GetComponent<engine::LayoutElement>();
  rect("List").setSizeDelta({200, 400});  // room for every child at its preferred height
  run("UIHelper.RebuildRecttransformImmediate(List.transform)");
  // Despite its name, rowTop holds the y of the row's centre, the point that anchoredPosition
  // follows here.
  const float rowTop = rect("List/Row").anchoredPosition().y;
  row->preferredHeight = 80;
  // The row itself is passed, but List's group sets its height, so the mark has to reach the group
  // above it. The height stays 50 until step() runs the layout pass.
  run("UIHelper.RebuildRecttransform(List.transform:Find('Row'))");
  EXPECT_FLOAT_EQ(rect("List/Row").rect().height, 50) << "marked, not yet rebuilt";
  step();
  EXPECT_FLOAT_EQ(rect("List/Row").rect().height, 80);
  // The title above holds the row's top edge in place, so the growth of 80 - 50 = 30 goes
  // downwards and takes the centre along by 15.
  EXPECT_FLOAT_EQ(rect("List/Row").anchoredPosition().y, rowTop - 15) << "its centre moves down by half the growth";
}

TEST_F(UIHelperScripts, ScriptsReachTheLayoutComponents) {
  // In the grid snippet, constraint 1 fixes the columns at constraintCount, so the width of 340 no
  // longer decides: seven cells in two columns take four rows, 160 + 18 = 178. In the bar, the
  // wider B1 brings the sum to 200. The fitter's horizontalFit 2 takes the preferred width, so Box
  // shrinks from 50 to 33. These scripts pass GetComponent a name as text, but AddComponent the
  // class itself.
  const Snippet cases[] = {
      {"grid fields", "local g = Grid:GetComponent('GridLayoutGroup'); check(g.cellSize == Vector2.New(100, 40)); "
                      "g.constraint = 1; g.constraintCount = 2; UIHelper.SetGridLayoutGroupAutoHeight(Grid); "
                      "check(Grid.transform.rect.height == 4 * 40 + 3 * 6, 'two columns: four rows')"},
      {"group sizes", "LayoutRebuilder.ForceRebuildLayoutImmediate(List.transform); "
                      "local v = List:GetComponent('VerticalLayoutGroup'); check(v.spacing == 4 and v.childForceExpandHeight == false); "
                      "check(v.preferredHeight == 8 + 24 + 4 + 50 + 4 + 20 + 12); "
                      "check(LayoutUtility.GetPreferredHeight(List.transform) == v.preferredHeight)"},
      {"an element added by a script", "local e = Bar.transform:Find('B1').gameObject:GetComponent('LayoutElement'); "
                                       "e.preferredWidth = 120; UIHelper.SetHorizontalLayoutGroupAutoWidth(Bar); "
                                       "check(Bar.transform.rect.width == 6 + 120 + 8 + 60 + 6)"},
      {"a fitter", "local f = Box:AddComponent(ContentSizeFitter); f.horizontalFit = 2; "
                   "local e = Box:AddComponent(LayoutElement); e.preferredWidth = 33; "
                   "LayoutRebuilder.ForceRebuildLayoutImmediate(Box.transform); check(Box.transform.rect.width == 33)"},
  };
  runAll(cases);
}

}  // namespace
