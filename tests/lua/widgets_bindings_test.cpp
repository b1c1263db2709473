// The widgets, the guide mask and the shadow effects as scripts reach them:
// the members the templates' scripts use, read and written from Lua.
#include <string>

#include "engine/Canvas.h"
#include "engine/CanvasGroup.h"
#include "engine/RectTransform.h"
#include "engine/UIComponents.h"
#include "engine/UIEffects.h"
#include "engine_lua_fixture.h"
#include "launcher/LauncherComponents.h"
#include "ui/DragBehaviour.h"
#include "ui/MaskImage.h"
#include "ui/Widgets.h"

namespace {

using engine::GameObject;

// Builds a canvas with two rect objects under it, target and overlay, and publishes all three as
// Lua globals. The snippets drive widgets on them by name, and the test then reads the same
// objects from C++ to see that what the scripts wrote arrived.
class WidgetBindings : public luatest::EngineLua {
 protected:
  void SetUp() override {
    EngineLua::SetUp();
    // What the launcher registers at start-up: scripts add components by the scene files' names.
    registerLauncherComponents();
    canvas = GameObject::Create("Canvas", engine::TransformKind::Rect);
    canvas->AddComponent<engine::Canvas>();
    target = rect("Target");
    target->rectTransform()->setSizeDelta({100, 50});
    overlay = rect("Overlay");
    expose("canvas", canvas);
    expose("target", target);
    expose("overlay", overlay);
  }
  // Uses canvas as the parent, so it may only be called once SetUp() has created it.
  GameObject* rect(const std::string& name) {
    GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
    g->transform().SetParent(&canvas->transform(), false);
    return g;
  }
  // lua_setglobal takes the pushed object off the stack again, so the stack is left as it was
  // found.
  void expose(const std::string& name, engine::Object* object) {
    lua_State* L = state->L();
    lua::PushObject(L, object);
    lua_setglobal(L, name.c_str());
  }
  // Plain pointers that this class does not delete; they are set anew for each test.
  GameObject* canvas = nullptr;
  GameObject* target = nullptr;
  GameObject* overlay = nullptr;
};

TEST_F(WidgetBindings, ScriptsConfigureTheWidgets) {
  // The snippets share one overlay, and the components they add pile up on it, which the checks
  // after runAll() rely on. Order matters inside a snippet too: the Image is added before the
  // CustomImage that must find it as img, and the mask first points at a clone, then at the real
  // target after SetTarget. In the group fade, a duration of 0 leaves alphaSwitch off, while type
  // 3 is refused with an error that names AlphaEffType.
  const Snippet cases[] = {
      {"the guide mask", R"(
        Util.SetMaskFilterForObj(overlay, target, 12, 8, 1, true)
        local mask = overlay:GetComponent("MaskImage")
        assert(mask.offsetX == 12 and mask.offsetY == 8)
        assert(math.abs(mask.color.a - 0.75) < 1e-6)
        assert(not IsNil(mask.clone) and mask._target ~= target:GetComponent("RectTransform"))
        mask:SetTarget(target)
        assert(mask._target == target:GetComponent("RectTransform"))
        Util.SetMaskFilterForObj(nil, target, 0, 0, 1)
      )"},
      {"a state image", R"(
        local img = Util.AddComponent(overlay, "Image")
        local custom = Util.AddComponent(overlay, "CustomImage")
        assert(custom.img == img)
        custom.state = "gone"
        assert(custom.state == "gone")
        assert(#custom.stateList == 0)
      )"},
      {"the press-to-shrink button", R"(
        local b = overlay:AddComponent(ElasticButton)
        assert(b.PowerMax == 25 and math.abs(b.Friction - 0.6) < 1e-6 and b.Coefficient == 2)
        b.PowerMax = 40
        b:OnPointerDown()
        b:OnPointerUp(nil)
        b:OnPointerExit()
      )"},
      {"a draggable item", R"(
        local d = Util.AddComponent(overlay, "DragBehaviour")
        d.isOpen = 1
        d.luat = {name = "item"}
        assert(d.luat.name == "item")
        d.canvas = canvas:GetComponent("RectTransform")
        assert(d.canvas == canvas:GetComponent("RectTransform"))
        d:OnPointerUp()
      )"},
      {"a group fade", R"(
        local e = Util.AddComponent(overlay, "CanvasGroupEffect")
        e:OpenAlphaEffect(2, 0.5, false)
        assert(e.alphaSwitch and e.alphaType == 2 and e.alphalifetime == 0.5 and not e.suicide)
        assert(e.canvasGroup.alpha == 1)
        e:AlphaEffect()
        e:OpenAlphaEffect(0, 0, true)
        assert(not e.alphaSwitch)
        local ok, err = pcall(function() e:OpenAlphaEffect(3, 1, false) end)
        assert(not ok and tostring(err):find("AlphaEffType"), tostring(err))
      )"},
      {"outline and shadow", R"(
        Util.AddComponent(overlay, "TextOutLine")
        local o = overlay:GetComponent("Outline")
        assert(o.effectDistance.x == 2 and o.effectDistance.y == 2 and not o.enabled)
        o.enabled = true
        o.effectColor = Color.New(1, 0, 0, 1)
        assert(o.enabled and o.effectColor.r == 1)
      )"},
      {"the dropdown of strings", R"(
        local d = overlay:AddComponent(ZDropdown)
        d:AddOptions({"a", "b"})
        assert(#d.options == 2 and d.options[2] == "b")
      )"},
      {"depth and gradient", R"(
        local depth = overlay:AddComponent(UIDepth)
        depth.order = 5
        depth.isUI = true
        assert(depth.order == 5 and depth.isUI)
        local g = overlay:AddComponent(Gradient)
        g.topColor = Color.New(1, 1, 0, 1)
        assert(g.topColor.b == 0)
      )"},
  };
  // Runs before the C++ checks below, which look up components that exist only because the
  // snippets added them.
  runAll(cases);
  // 40 is what the script wrote over the default of 25, so the assignment reached the C++ field
  // and not just a Lua-side copy.
  EXPECT_EQ(overlay->GetComponent<ElasticButton>()->PowerMax, 40);
  // The press was followed by a release and an exit, and no click power may be left over. The
  // release passes nil and the other two calls pass no event at all, so the handlers have to cope
  // without one.
  EXPECT_EQ(overlay->GetComponent<ElasticButton>()->clickPower, 0);
  // The mask still points at the real target, so the later SetMaskFilterForObj call with a nil
  // object did not disturb it.
  EXPECT_EQ(overlay->GetComponent<MaskImage>()->_target.get(), target->rectTransform());
}

}  // namespace
