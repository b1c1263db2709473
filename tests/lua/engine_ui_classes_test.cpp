// The user-interface classes as scripts use them, against the engine's
// semantics: rect layout, cameras and their conversions, images and labels,
// control events with script listeners, values of the controls and canvas
// groups.
#include <memory>
#include <string>

#include "engine/Camera.h"
#include "engine/CanvasGroup.h"
#include "engine/Lifetime.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIButton.h"
#include "engine/UIComponents.h"
#include "engine/UIControls.h"
#include "engine/UISlider.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// Runs short Lua scripts against live engine objects and checks the outcome both inside the script
// and from C++. A test builds its objects in C++, publishes them to Lua as globals, then hands one
// script to run or a table of named snippets to runAll. The globals and the objects behind them
// stay in place between scripts, so a snippet sees what an earlier one left behind and the order
// within a table matters. Refusals are tested with pcall in the script, or with failure, which
// gives the error text back to C++.
class UIScripts : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // Registration needs the state that the base SetUp prepares, and has to be done before a
    // script names Vector2, Camera or another engine class.
    lua::RegisterAll(*state);
    // The helpers are Lua text, so the tolerance of 1e-3 goes in as a string and the result is run
    // like any other script.
    run(luatest::valueHelpers("1e-3"));
  }

  // A user-interface object (rect transform) as the global `name`.
  engine::GameObject* uiObject(const char* name, engine::GameObject* parent = nullptr) {
    // The rect kind is what gives the object's transform sizeDelta, anchors and pivot; an object
    // made without it, like the camera's below, is not laid out this way.
    auto* g = engine::GameObject::Create(name, engine::TransformKind::Rect);
    if (parent) g->transform().SetParent(&parent->transform(), false);
    setGlobal(name, g);
    return g;
  }

  void setGlobal(const char* name, const engine::Object* o) {
    // PushObject leaves the value on the Lua stack and lua_setglobal pops it again, so the stack
    // ends as it began. Taking the base Object lets game objects, components and materials share
    // this one helper.
    lua::PushObject(state->L(), o);
    lua_setglobal(state->L(), name);
  }
};

// The panel is the fixed frame for the numbers below: 400 by 200, so with its default centred
// pivot its local edges lie at -200 and 200 across and at -100 and 100 up.
TEST_F(UIScripts, RectTransformsLayOutAgainstTheirParent) {
  engine::GameObject* panel = uiObject("panel");
  uiObject("item", panel);
  run("P = panel.transform; R = item.transform; P.sizeDelta = Vector2.New(400, 200)");
  // With anchors at the parent's corners, sizeDelta is added to the parent's size: 400 - 20 = 380.
  // Offsets (10, 20) and (-30, -40) leave 400 - 10 - 30 = 360 by 200 - 20 - 40 = 140. Anchors from
  // 0 to 0.5 already span 200 of the 400, so a requested width of 250 is stored as a sizeDelta of
  // 50. The defaults come first because the later cases change the same item.
  const Snippet cases[] = {
      {"defaults", "check(R.anchorMin == Vector2.New(0.5, 0.5) and R.pivot == Vector2.New(0.5, 0.5) and R.sizeDelta == Vector2.New(100, 100))"},
      {"rect from size and pivot", "R.pivot = Vector2.New(0, 1); R.sizeDelta = Vector2.New(40, 20); "
                                   "check(R.rect == Rect.New(0, -20, 40, 20) and getmetatable(R.rect) == Rect)"},
      {"stretched anchors take the parent's size", "R.pivot = Vector2.New(0.5, 0.5); R.anchorMin = Vector2.zero; R.anchorMax = Vector2.one; "
                                                   "R.sizeDelta = Vector2.New(-20, -10); check(R.rect.width == 380 and R.rect.height == 190)"},
      {"offsets", "R.anchorMin = Vector2.zero; R.anchorMax = Vector2.one; R.offsetMin = Vector2.New(10, 20); R.offsetMax = Vector2.New(-30, -40); "
                  "check(R.offsetMin == Vector2.New(10, 20) and R.offsetMax == Vector2.New(-30, -40)); check(R.rect.width == 360 and R.rect.height == 140)"},
      {"anchoredPosition moves the local position", "R.anchorMin = Vector2.New(0.5, 0.5); R.anchorMax = R.anchorMin; R.anchoredPosition = Vector2.New(15, -5); "
                                                    "check(near(R.localPosition, Vector3.New(15, -5, 0)))"},
      {"SetSizeWithCurrentAnchors", "R.anchorMin = Vector2.New(0, 0); R.anchorMax = Vector2.New(0.5, 1); "
                                    "R:SetSizeWithCurrentAnchors(RectTransform.Axis.Horizontal, 250); check(R.rect.width == 250 and R.sizeDelta.x == 50); "
                                    "R:SetSizeWithCurrentAnchors(RectTransform.Axis.Vertical, 150); check(R.rect.height == 150)"},
      {"inset from the left edge", "R.pivot = Vector2.New(0.5, 0.5); R:SetInsetAndSizeFromParentEdge(RectTransform.Edge.Left, 10, 60); "
                                   "check(R.anchorMin.x == 0 and R.anchorMax.x == 0 and R.sizeDelta.x == 60 and R.anchoredPosition.x == 40); "
                                   "check(near(R.localPosition.x, -200 + 10 + 30))"},
      {"inset from the top edge", "R.pivot = Vector2.New(0.5, 0); R:SetInsetAndSizeFromParentEdge(RectTransform.Edge.Top, 5, 30); "
                                  "check(R.anchorMin.y == 1 and R.anchorMax.y == 1 and R.anchoredPosition.y == -35); "
                                  "check(near(R.localPosition.y, 100 - 5 - 30))"},
      {"inset from the right edge", "R.pivot = Vector2.New(1, 0.5); R:SetInsetAndSizeFromParentEdge(RectTransform.Edge.Right, 8, 50); "
                                    "check(R.anchoredPosition.x == -8 and near(R.localPosition.x, 200 - 8))"},
      {"a bad edge is an error", "check(not pcall(function() R:SetInsetAndSizeFromParentEdge(7, 0, 0) end))"},
  };
  // The inset cases place the pivot, not the edge. Left inset 10 with width 60 and a centred pivot
  // gives 10 + 30 = 40 from the edge, or -160 locally. From the top, a pivot at the bottom adds
  // the whole height: -(5 + 30) = -35, or 65 locally. From the right, a pivot on that edge leaves
  // just the inset, -8.
  runAll(cases);
}

TEST_F(UIScripts, CamerasConvertBetweenWorldViewportAndScreen) {
  // The expected pixels rest on this size: the centre is (500, 250) and the aspect ratio 2. It is
  // set on the Screen class rather than on an object, so it is put back at the end of the test.
  engine::Screen::setSize(1000, 500);
  auto* eye = engine::GameObject::Create("Eye");
  // Camera.main finds the camera through this tag, so without it the script's first check would
  // fail.
  eye->setTag("MainCamera");
  eye->AddComponent<engine::Camera>();
  run(R"(
    cam = Camera.main
    check(cam ~= nil and cam.gameObject.name == "Eye", "Camera.main is the tagged camera")
    cam.orthographic = true
    cam.orthographicSize = 5
    cam.transform.position = Vector3.New(0, 0, -10)
  )");
  // An orthographicSize of 5 is half the height, and the aspect of 2 makes the half width 10, so
  // (10, 5, 0) is the top right corner, viewport (1, 1). The z of a converted point is its
  // distance in front of the camera: 10 for the origin seen from z = -10. In perspective with a
  // field of view of 90 the half height equals the distance, so (0, 10, 0) lies on the top edge.
  const Snippet cases[] = {
      {"fields", "cam.depth = 3; cam.cullingMask = 5; cam.fieldOfView = 45; check(cam.depth == 3 and cam.cullingMask == 5 and cam.fieldOfView == 45)"},
      {"the centre of the view", "check(near(cam:WorldToScreenPoint(Vector3.zero), Vector3.New(500, 250, 10)))"},
      {"orthographic edges", "check(near(cam:WorldToViewportPoint(Vector3.New(10, 5, 0)), Vector3.New(1, 1, 10))); "
                             "check(near(cam:ViewportToWorldPoint(Vector3.New(0, 0, 10)), Vector3.New(-10, -5, 0)))"},
      {"screen and back", "local p = Vector3.New(3, -2, 4); check(near(cam:ScreenToWorldPoint(cam:WorldToScreenPoint(p)), p))"},
      {"perspective", "cam.orthographic = false; cam.fieldOfView = 90; "
                      "check(near(cam:WorldToViewportPoint(Vector3.New(0, 10, 0)), Vector3.New(0.5, 1, 10))); "
                      "local p = Vector3.New(-4, 3, 7); check(near(cam:ViewportToWorldPoint(cam:WorldToViewportPoint(p)), p)); "
                      "check(near(cam:ScreenToWorldPoint(Vector3.New(500, 250, 5)), Vector3.New(0, 0, -5))); cam.orthographic = true"},
      {"a camera turned about up", "cam.transform.rotation = Quaternion.Euler(0, 90, 0); cam.transform.position = Vector3.zero; "
                                   "check(near(cam:WorldToScreenPoint(Vector3.New(10, 0, 0)), Vector3.New(500, 250, 10))); "
                                   "check(near(cam:WorldToViewportPoint(Vector3.New(10, 0, -10)).x, 1)); "
                                   "cam.transform.rotation = Quaternion.identity; cam.transform.position = Vector3.New(0, 0, -10)"},
      {"the camera's rect", "cam.rect = Rect.New(0.5, 0, 0.5, 1); check(cam.rect == Rect.New(0.5, 0, 0.5, 1)); "
                            "check(cam.pixelRect == Rect.New(500, 0, 500, 500)); "
                            "check(near(cam:WorldToScreenPoint(Vector3.zero), Vector3.New(750, 250, 10))); "
                            "check(near(cam:WorldToScreenPoint(Vector3.New(5, 5, 0)), Vector3.New(1000, 500, 10))); "
                            "check(near(cam:ViewportToScreenPoint(Vector3.New(0, 0, 1)), Vector3.New(500, 0, 1))); "
                            "check(near(cam:ScreenToViewportPoint(Vector3.New(750, 250, 1)), Vector3.New(0.5, 0.5, 1))); "
                            "cam.rect = Rect.New(0, 0, 1, 1)"},
  };
  // Cases that switch projection, turn the camera or change its rect restore it at their end,
  // since the next ones count on the same view. With the rect on the right half, the view is 500
  // by 500 pixels, the aspect drops to 1 and the half width to 5; (5, 5, 0) then lands on pixel
  // (1000, 500).
  runAll(cases);
  engine::Screen::reset();
}

TEST_F(UIScripts, ImagesAndLabels) {
  uiObject("icon");
  uiObject("label");
  // This material is owned by a shared_ptr, which is what separates it from the one on the stack
  // below: the image accepts this one and raises an error for the other. Both outlive the cases
  // that use them through the globals.
  auto material = std::make_shared<engine::Material>(nullptr);
  material->name = "glow";
  setGlobal("glow", material.get());
  engine::Material loose(nullptr);
  setGlobal("loose", &loose);
  run("img = icon:AddComponent('Image'); txt = label:AddComponent('Text')");
  // Out-of-range numbers are clamped, while out-of-range enum values raise an error: a fillAmount
  // of 3 becomes 1, but a type of 9 or an alignment of 12 is refused.
  const Snippet cases[] = {
      {"image colour and raycast target", "check(img.color == Color.white and img.raycastTarget); img.color = Color.New(1, 0, 0, 0.5); "
                                          "check(img.color == Color.New(1, 0, 0, 0.5)); img.raycastTarget = false; check(not img.raycastTarget)"},
      {"fill amount is kept in 0..1", "img.fillAmount = 0.25; check(img.fillAmount == 0.25); img.fillAmount = 3; check(img.fillAmount == 1); "
                                      "img.fillAmount = -1; check(img.fillAmount == 0)"},
      {"type and fill method", "check(img.type == Image.Type.Simple); img.type = Image.Type.Filled; check(img.type == 3); "
                               "img.fillMethod = Image.FillMethod.Horizontal; check(img.fillMethod == 0); "
                               "check(not pcall(function() img.type = 9 end))"},
      {"sprite by name", "check(img.sprite == nil); img.sprite = 'star'; check(img.sprite.name == 'star'); img.sprite = nil; check(img.sprite == nil)"},
      {"material", "check(img.material == nil); img.material = glow; check(img.material == glow and img.material.name == 'glow'); "
                   "img.material = nil; check(img.material == nil)"},
      {"a material nothing holds is refused", "check(not pcall(function() img.material = loose end))"},
      {"label fields", "check(txt.fontSize == 14 and txt.alignment == TextAnchor.UpperLeft); txt.text = 'hi'; txt.font = 'Arial'; "
                       "txt.fontSize = 20; txt.alignment = TextAnchor.MiddleCenter; txt.color = Color.red; "
                       "check(txt.text == 'hi' and txt.font == 'Arial' and txt.fontSize == 20 and txt.alignment == 4 and txt.color == Color.red); "
                       "check(not pcall(function() txt.alignment = 12 end))"},
      {"preferred width: half an em a character, a whole one for wide ones, the widest line",
       "txt.fontSize = 20; txt.text = 'abcd'; check(txt.preferredWidth == 40); txt.text = '你好'; check(txt.preferredWidth == 40); "
       "txt.text = 'ab\\nabcdef'; check(txt.preferredWidth == 60)"},
      {"rich-text tags take no room unless rich text is off",
       "txt.fontSize = 10; txt.text = '<color=#ff0000>ab</color><b>c</b>'; check(txt.preferredWidth == 15); "
       "txt.text = '<x>'; check(txt.preferredWidth == 15); txt.supportRichText = false; txt.text = '<b>c</b>'; check(txt.preferredWidth == 40)"},
  };
  // At font size 20 a narrow character takes 10, so 'abcd' is 40 wide; two wide ones take 20 each,
  // also 40; of two lines the six-character one decides, 60. At size 10 the tagged text counts
  // just 'abc', 15. '<x>' is not a known tag, so its three characters count. With rich text off,
  // '<b>c</b>' is eight characters, 40.
  runAll(cases);
}

TEST_F(UIScripts, ButtonClicksReachScriptListeners) {
  engine::GameObject* go = uiObject("go");
  auto* button = go->AddComponent<engine::UIButton>();
  setGlobal("btn", button);
  // The failing listener sits between the two good ones on purpose: an error in one must neither
  // stop those after it nor reach the caller of Click. The listeners look up the global calls when
  // they run, so assigning a fresh table later resets the record.
  run(R"(
    calls = {}
    function first() calls[#calls + 1] = "first" end
    function second() calls[#calls + 1] = "second" end
    btn.onClick:AddListener(first)
    btn.onClick:AddListener(function() error("listener failed") end)
    btn.onClick:AddListener(second)
    check(btn:Click(), "clicked")
    check(table.concat(calls, " ") == "first second", "in order, past the failing one")
  )");
  // The error that Click swallowed has to show up in the log, or a broken script would fail
  // silently.
  EXPECT_TRUE(log.contains("listener failed"));
  EXPECT_TRUE(button->Click());  // a click from the engine (a finger) reaches them too
  // Two clicks with two recording listeners make four entries. RemoveListener matches the function
  // value itself, which is why first is a named global and not written inline. The event is kept
  // in ev for use after its button is gone.
  run(R"(
    check(#calls == 4)
    btn.onClick:RemoveListener(first)
    calls = {}
    btn.onClick:Invoke()
    check(table.concat(calls, " ") == "second", "removed by function")
    btn.onClick:RemoveAllListeners()
    calls = {}
    btn:Click()
    check(#calls == 0, "all removed")
    check(not pcall(function() btn.onClick:AddListener(42) end), "a listener is a function")
    ev = btn.onClick
  )");
  // The engine's own count agrees that the list is empty, which also shows that the refused 42
  // left nothing behind.
  EXPECT_EQ(button->onClick.listenerCount(), 0u);
  // The script still holds ev and btn at this point. Using either must end in a Lua error and not
  // in a read of freed memory.
  engine::DestroyImmediate(go);
  step();
  const std::string error = failure("ev:AddListener(function() end)");
  EXPECT_NE(error.find("attempt to use a destroyed object (UIButton)"), std::string::npos) << error;
  EXPECT_NE(failure("local e = btn.onClick").find("attempt to use a destroyed object"), std::string::npos);
}

// Listeners append to one shared list, so a single string comparison covers the order of events,
// their arguments and the absence of extra ones.
TEST_F(UIScripts, ControlValuesAndTheirEvents) {
  engine::GameObject* root = uiObject("root");
  setGlobal("slider", uiObject("s", root)->AddComponent<engine::Slider>());
  setGlobal("toggle", uiObject("t", root)->AddComponent<engine::Toggle>());
  setGlobal("input", uiObject("i", root)->AddComponent<engine::InputField>());
  setGlobal("scroll", uiObject("sc", root)->AddComponent<engine::ScrollRect>());
  setGlobal("dropdown", uiObject("d", root)->AddComponent<engine::Dropdown>());
  // The handlers read the global heard on each call, so they follow it when the second script
  // replaces the table; the local hear does not need to survive this script. Setting the slider's
  // range and adding options to the dropdown happen with listeners attached, to show that these
  // raise no event here.
  run(R"(
    heard = {}
    local function hear(name) return function(v) heard[#heard + 1] = name .. "=" .. tostring(v) end end
    slider.onValueChanged:AddListener(hear("slider"))
    toggle.onValueChanged:AddListener(hear("toggle"))
    input.onValueChanged:AddListener(hear("input"))
    input.onEndEdit:AddListener(hear("end"))
    scroll.onValueChanged:AddListener(function(p) heard[#heard + 1] = "scroll=" .. p.x .. "," .. p.y .. ":" .. tostring(getmetatable(p) == Vector2) end)
    dropdown.onValueChanged:AddListener(hear("dropdown"))

    slider.minValue, slider.maxValue = 0, 10
    slider.value = 4
    slider.value = 40                           -- kept in the range
    toggle.isOn = false
    input.text = "abc"
    input:DeactivateInputField()
    scroll.normalizedPosition = Vector2.New(0.5, 0.25)
    dropdown:AddOptions({"a", "b", "c"})
    dropdown.value = 2
  )");
  // The slider reports the clamped value, 10 for 40. The end-edit listener leaves no entry, as the
  // field was never activated before it was deactivated. The scroll entry ends in true because its
  // argument arrives as a real Vector2, metatable included. Afterwards the silent toggle setter
  // adds nothing, so the single entry comes from Invoke(3).
  run(R"(
    check(slider.value == 10 and slider.normalizedValue == 1)
    check(not toggle.isOn and input.text == "abc" and dropdown.value == 2)
    check(scroll.normalizedPosition == Vector2.New(0.5, 0.25))
    local want = "slider=4 slider=10 toggle=false input=abc scroll=0.5,0.25:true dropdown=2"
    check(table.concat(heard, " ") == want, table.concat(heard, " "))
    heard = {}
    toggle:SetIsOnWithoutNotify(true)
    slider.onValueChanged:Invoke(3)
    check(table.concat(heard, " ") == "slider=3", "Invoke calls the listeners with its arguments")
  )");
}

// The tree is root, inner, b, with a group on the first two. A control's state comes from walking
// up through the groups above it, until one that ignores its parents ends the walk.
TEST_F(UIScripts, CanvasGroupsGateTheirSubtree) {
  engine::GameObject* root = uiObject("root");
  engine::GameObject* inner = uiObject("inner", root);
  auto* button = uiObject("b", inner)->AddComponent<engine::UIButton>();
  setGlobal("btn", button);
  // The script ends with both groups at alpha 0.5, the inner one disabled and not blocking
  // raycasts; the C++ checks below start from that state.
  run(R"(
    outer = root:AddComponent("CanvasGroup")
    clicks = 0
    btn.onClick:AddListener(function() clicks = clicks + 1 end)
    check(outer.alpha == 1 and outer.interactable and outer.blocksRaycasts)
    outer.alpha = 0.5
    outer.alpha = 2
    check(outer.alpha == 1, "alpha is kept in 0..1")
    outer.alpha = 0.5
    outer.interactable = false
    check(not btn:Click() and clicks == 0, "a group that is not interactable refuses its controls")
    group = inner:AddComponent("CanvasGroup")
    group.ignoreParentGroups = true
    group.alpha = 0.5
    check(btn:Click() and clicks == 1, "unless a nearer group ignores the ones above it")
    group.ignoreParentGroups = false
    outer.interactable = true
    group.blocksRaycasts = false
    group.enabled = false
  )");
  EXPECT_TRUE(engine::GroupsAllowInteraction(button->gameObject()));
  EXPECT_FLOAT_EQ(engine::GroupAlpha(button->gameObject()), 0.5f);  // the disabled group does not count
  run("group.enabled = true");
  // Enabled again, the inner group multiplies with the outer one: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(engine::GroupAlpha(button->gameObject()), 0.25f);
  // One group that does not block is enough to let rays through for what lies under it. The root
  // is above that group and keeps its own answer.
  EXPECT_FALSE(engine::GroupsBlockRaycasts(button->gameObject()));
  EXPECT_TRUE(engine::GroupsBlockRaycasts(*root));
}

}  // namespace
