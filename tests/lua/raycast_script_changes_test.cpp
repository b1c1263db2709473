// What a script changes between two raycasts of one frame shows in the
// second: a control moved, hidden, reordered, no longer a raycast target,
// or put under a canvas group that lets points through.
#include <string>
#include <utility>

#include "engine/Canvas.h"
#include "engine/EventSystem.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/UIComponents.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

class RaycastScripts : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    engine::Screen::setSize(1334, 750);
    auto* canvas = engine::GameObject::Create("Canvas", engine::TransformKind::Rect);
    canvas->AddComponent<engine::Canvas>()->UpdateLayout();
    // Two 100 x 100 images, B drawn over A: A at pixels 567..667, B at 617..717 (y 325..425).
    for (const auto& [name, x] : {std::pair{"A", -50.0f}, std::pair{"B", 0.0f}}) {
      auto* g = engine::GameObject::Create(name, engine::TransformKind::Rect);
      g->transform().SetParent(&canvas->transform(), false);
      g->rectTransform()->setSizeDelta({100, 100});
      g->rectTransform()->setAnchoredPosition({x, 0});
      g->AddComponent<engine::Image>();
      lua::PushObject(state->L(), g);
      lua_setglobal(state->L(), name);
    }
  }

  static std::string at(engine::Vector2 p) {
    engine::GameObject* g = engine::EventSystem::ObjectAt(p);
    return g ? g->name() : "";
  }
};

TEST_F(RaycastScripts, AScriptsChangeShowsInTheNextRaycast) {
  const struct {
    const char* what;
    const char* code;
    std::string after;
  } cases[] = {
      {"moved", "B.transform.anchoredPosition = Vector2.New(300, 0)", "A"},
      {"deactivated", "B:SetActive(false)", "A"},
      {"reordered", "B.transform:SetAsFirstSibling()", "A"},
      {"no raycast target", "B:GetComponent('Image').raycastTarget = false", "A"},
      {"a canvas group that lets points through", "B:AddComponent('CanvasGroup').blocksRaycasts = false", "A"},
      {"both hidden", "A:SetActive(false); B.gameObject:SetActive(false)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    step();
    ASSERT_EQ(at({640, 375}), "B");
    run(c.code);
    EXPECT_EQ(at({640, 375}), c.after);
  }
}

}  // namespace
