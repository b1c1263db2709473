// Drag and drop of an item between slots in the shipped first scene: the
// item and the slots open under the panel manager's UI root, the scripts
// give each DragBehaviour its table, and a drag fed to Input ends with the
// slot under the finger hearing "AcceptDrag" and the item "EndDrag" once
// for every other slot.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "assets/PanelManager.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIComponents.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "launcher/LauncherComponents.h"
#include "lua_fixture.h"
#include "ui/DragBehaviour.h"

namespace {

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

std::string firstScene() {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/content/package/main.scene.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DragBehaviourTest : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    registerLauncherComponents();
    // The status query never answers: the launcher stays on its loading screen.
    transport = std::make_shared<engine::ScriptedWebTransport>();
    transport->setHandler([](const engine::WebRequestInfo&) -> std::optional<engine::ScriptedResponse> {
      engine::ScriptedResponse never;
      never.delayFrames = -1;
      return never;
    });
    engine::WebRequest::setTransportForTests(transport);
    engine::Screen::setSize(2668, 1500);
    auto loaded = engine::SceneManager::LoadSceneFromText(firstScene(), "main.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    step();  // Main starts: the UI root exists
    // The game is on screen: the loading screen over the canvas is gone.
    GameObject::Find("ForwardCanvas")->SetActive(false);
    panels = GameObject::Find("GameManager")->AddComponent<PanelManager>();
    ASSERT_NE(panels->Parent(), nullptr);
    run(R"(
      heard = {}
      function Slot(name)
        local t = {name = name}
        function t:StartDrag() heard[#heard + 1] = self.name .. ':StartDrag' end
        function t:AcceptDrag(item) heard[#heard + 1] = self.name .. ':AcceptDrag:' .. item.name end
        function t:EndDrag() heard[#heard + 1] = self.name .. ':EndDrag' end
        return t
      end
    )");
  }
  void TearDown() override {
    engine::WebRequest::setTransportForTests(nullptr);
    LuaFixture::TearDown();
  }
  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }

  // A 100 x 100 slot under the UI root at `at` (canvas units from the centre).
  GameObject* slot(const std::string& name, Vector2 at) {
    GameObject* g = GameObject::Create(name, engine::TransformKind::Rect);
    g->setLayer(engine::LayerMask::NameToLayer("UI"));
    g->transform().SetParent(panels->Parent(), false);
    g->rectTransform()->setSizeDelta({100, 100});
    g->rectTransform()->setAnchoredPosition(at);
    g->AddComponent<engine::Image>();
    g->AddComponent<DragBehaviour>();
    lua_State* L = state->L();
    lua::PushObject(L, g->GetComponent<DragBehaviour>());
    lua_setglobal(L, "drag");
    run("drag.isOpen = 1; drag.luat = Slot('" + name + "')");
    return g;
  }
  std::vector<std::string> heard() {
    auto results = state->DoString("return table.concat(heard, ' ')", "=heard");
    std::vector<std::string> out;
    if (!results || results->empty()) return out;
    std::stringstream words(results->front().text().value_or(""));
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  // Canvas units from the centre to screen pixels on the 2668 x 1500 screen.
  static Vector2 pixel(Vector2 at) { return {1334 + at.x * 2, 750 + at.y * 2}; }

  std::shared_ptr<engine::ScriptedWebTransport> transport;
  PanelManager* panels = nullptr;
};

TEST_F(DragBehaviourTest, ADropOnOneOfThreeSlotsGivesOneAcceptAndTwoEnds) {
  GameObject* item = slot("item", {-400, 0});
  slot("a", {-100, 200});
  slot("b", {100, 200});
  slot("c", {400, 0});
  engine::Input::drag(pixel({-400, 0}), pixel({400, 10}), 3);
  step(6);
  EXPECT_EQ(heard(), (std::vector<std::string>{"item:StartDrag", "item:StartDrag", "item:StartDrag",
                                               "item:EndDrag", "item:EndDrag", "c:AcceptDrag:item"}));
  // The copy went at the end of that frame; the item stayed.
  step();
  EXPECT_EQ(panels->Parent()->childCount(), 4);
  EXPECT_EQ(item->rectTransform()->anchoredPosition(), Vector2(-400, 0));
}

TEST_F(DragBehaviourTest, ADropOutsideEverySlotEndsOncePerSlot) {
  slot("item", {-400, 0});
  slot("a", {0, 0});
  slot("b", {400, 0});
  engine::Input::drag(pixel({-400, 0}), pixel({0, -300}), 2);
  step(5);
  EXPECT_EQ(heard(), (std::vector<std::string>{"item:StartDrag", "item:StartDrag", "item:EndDrag", "item:EndDrag"}));
}

TEST_F(DragBehaviourTest, TheCopyFollowsThePointerInDesignUnitsUnderTheUIRoot) {
  GameObject* item = slot("item", {-400, 0});
  item->rectTransform()->setSizeDelta({120, 80});
  auto* drag = item->GetComponent<DragBehaviour>();
  engine::PointerEventData centre;
  centre.position = {1334, 750};  // the centre of 2668 x 1500
  drag->OnDrag(centre);
  GameObject* copy = drag->dragCopy.get();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->transform().parent(), panels->Parent());
  EXPECT_EQ(copy->layer(), item->layer());
  EXPECT_EQ(copy->rectTransform()->anchoredPosition3D(), Vector3(-60, 40, 10));
  EXPECT_EQ(copy->rectTransform()->anchorMin(), Vector2(0.5f, 0.5f));
  // Odd sizes halve in whole pixels.
  EXPECT_EQ(DragBehaviour::DragPosition({0, 0}, 1335, 751, {0, 0}), Vector3(-667 * 1334 / 1335.0f, -375 * 750 / 751.0f, 10));

  // Closed, nothing moves and nothing is called.
  run("drag.isOpen = 0");
  lua_State* L = state->L();
  lua::PushObject(L, drag);
  lua_setglobal(L, "drag");
  run("drag.isOpen = 0; heard = {}");
  engine::PointerEventData away;
  away.position = {10, 10};
  drag->OnDrag(away);
  drag->OnEndDrag(away);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(copy->rectTransform()->anchoredPosition3D(), Vector3(-60, 40, 10));
}

}  // namespace
