// Util scene-object operations, battle coordinates and the shared UI
// materials, as scripts and host code use them.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/Material.h"
#include "engine/RectTransform.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIComponents.h"
#include "startup/ScriptBindings.h"
#include "lua/LuaBehaviour.h"
#include "lua/UIEventManager.h"
#include "lua/Util.h"
#include "assets/SceneUtil.h"
#include "lua_fixture.h"
#include "ui/DragBehaviour.h"
#include "ui/Widgets.h"

namespace {

using engine::GameObject;

// Fixture with a small tree: Root holds A and B in that order, and A holds Leaf. The expected
// sibling indexes and paths below rest on this shape.
class UtilObjects : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    // Built after the base SetUp, and A before B, which gives A sibling index 0 and B index 1.
    root = GameObject::Create("Root");
    a = child(root, "A");
    b = child(root, "B");
    leaf = child(a, "Leaf");
  }
  void TearDown() override {
    // The camera hook is shared by the whole program, so it is cleared here; otherwise a later
    // test could be handed a camera from a scene that no longer exists.
    SceneUtil::BattleCamera = nullptr;
    LuaFixture::TearDown();
  }

  static GameObject* child(GameObject* parent, const std::string& name) {
    GameObject* g = GameObject::Create(name);
    g->transform().SetParent(&parent->transform(), false);
    return g;
  }
  // Puts the object in the script global `name`.
  void expose(const std::string& name, engine::Object* object) {
    // The push and lua_setglobal balance each other, so the Lua stack is left as it was.
    lua_State* L = state->L();
    lua::PushObject(L, object);
    lua_setglobal(L, name.c_str());
  }
  // Evaluates an expression and returns the object behind it. Nil, a script error and an object of
  // another type all come back as nullptr, so a test expecting nullptr does not tell these apart.
  GameObject* objectOf(const std::string& expr) {
    auto results = state->DoString("return " + expr, "=eval");
    if (!results || results->empty()) return nullptr;
    const auto* handle = (*results)[0].get<lua::Value::Object>();
    return handle ? dynamic_cast<GameObject*>(handle->get()) : nullptr;
  }

  GameObject* root = nullptr;
  GameObject* a = nullptr;
  GameObject* b = nullptr;
  GameObject* leaf = nullptr;
};

TEST_F(UtilObjects, AddComponentUsesTheRegistryAndRefusesOtherNames) {
  expose("obj", a);
  // The last three calls also read a field of the result, which shows that scripts receive the
  // component with its own properties and start values, not just some handle.
  run(R"(
    assert(Util.AddComponent(obj, 'Image') ~= nil)
    assert(Util.AddComponent(obj, 'LuaBehaviour') ~= nil)
    assert(Util.AddComponent(obj, 'EventTriggerBehaviour') ~= nil)
    assert(Util.AddComponent(obj, 'TextOutLine') ~= nil)
    assert(Util.AddComponent(obj, 'DragBehaviour').isOpen == 0)
    assert(Util.AddComponent(obj, 'CustomImage').state == '')
    assert(Util.AddComponent(obj, 'CanvasGroupEffect').alphalifetime == 1)
  )");
  EXPECT_NE(a->GetComponent<TextOutLine>(), nullptr);
  EXPECT_NE(a->GetComponent<DragBehaviour>(), nullptr);
  EXPECT_NE(a->GetComponent<CustomImage>(), nullptr);
  EXPECT_NE(a->GetComponent<CanvasGroupEffect>(), nullptr);
  EXPECT_NE(a->GetComponent<engine::Image>(), nullptr);
  EXPECT_NE(a->GetComponent<LuaBehaviour>(), nullptr);
  EXPECT_NE(a->GetComponent<EventTriggerBehaviour>(), nullptr);

  // Text is a real engine component but is not in the registry, so the name is refused. The
  // message quotes it, and the object must be left without the component.
  const std::string error = failure("Util.AddComponent(obj, 'Text')");
  EXPECT_NE(error.find("\"Text\""), std::string::npos) << error;
  EXPECT_EQ(a->GetComponent<engine::Text>(), nullptr);
  EXPECT_THROW(Util::AddComponent(a, "Button"), std::invalid_argument);
  EXPECT_EQ(Util::types().count("Text"), 0u);
  // A null object is answered with null instead of an exception, even though the name is valid.
  EXPECT_EQ(Util::AddComponent(nullptr, "Image"), nullptr);
}

TEST_F(UtilObjects, AddEmplyJoinsTheParentOnItsLayerAtLocalZero) {
  const int ui = engine::LayerMask::NameToLayer("UI");
  ASSERT_GE(ui, 0);
  a->setLayer(ui);
  // The parent is moved away from the origin, so a child placed at world zero would show a local
  // position other than zero.
  a->transform().setPosition({10, 20, 30});
  expose("parent", a);
  GameObject* made = objectOf("Util.AddEmply(parent)");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parentObject(), a);
  EXPECT_EQ(made->layer(), ui);
  const auto p = made->transform().localPosition();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, 0);
}

TEST_F(UtilObjects, ChildAndPeerLookUpPathsUnderTheObjectAndItsParent) {
  expose("a", a);
  expose("leaf", leaf);
  // Both functions take a game object or its transform. Peer searches under the parent, so from
  // Leaf it looks inside A and finds no B. A nil object gives nil rather than an error.
  const std::vector<std::pair<std::string, GameObject*>> cases = {
      {"Util.Child(a, 'Leaf')", leaf},
      {"Util.Child(a.transform, 'Leaf')", leaf},
      {"Util.Child(a, 'Nope')", nullptr},
      {"Util.Peer(a, 'B')", b},
      {"Util.Peer(a.transform, 'B')", b},
      {"Util.Peer(leaf, 'B')", nullptr},
      {"Util.Child(nil, 'Leaf')", nullptr},
  };
  for (const auto& [expr, expected] : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(objectOf(expr), expected);
  }
  expose("root", root);
  EXPECT_EQ(objectOf("Util.Peer(root, 'A')"), nullptr);  // a root has no parent to look under
}

TEST_F(UtilObjects, SetLayerToTopMovesToTheLastSibling) {
  expose("a", a);
  run("Util.SetLayerToTop(a)");
  // A moves from index 0 to 1 and B slides down to 0, so the last sibling is the top layer.
  EXPECT_EQ(a->transform().GetSiblingIndex(), 1);
  EXPECT_EQ(b->transform().GetSiblingIndex(), 0);
  run("Util.SetLayerToTop(Util.Child(a, 'Leaf').transform)");  // an only child stays where it is
  EXPECT_EQ(leaf->transform().GetSiblingIndex(), 0);
}

TEST_F(UtilObjects, InstantiateMakesCountCopiesOnTheLayerWithScaleOne) {
  GameObject* prefab = GameObject::CreateAsset("Card");
  // The prefab's scale of 2 differs from the expected 1, which shows that the copies have their
  // scale set instead of taking it over.
  prefab->transform().setLocalScale({2, 2, 2});
  expose("prefab", prefab);
  expose("parent", b);
  // A count of 0 gives an empty table, so scripts can take the length without a nil check.
  run(R"(
    local copies = Util.Instantiate(prefab, 'UI', 3, parent.transform)
    assert(#copies == 3, #copies)
    local none = Util.Instantiate(prefab, 'UI', 0, parent.transform)
    assert(#none == 0)
  )");
  const int ui = engine::LayerMask::NameToLayer("UI");
  ASSERT_EQ(b->transform().childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    GameObject& copy = b->transform().GetChild(i)->gameObject();
    EXPECT_EQ(copy.layer(), ui);
    EXPECT_EQ(copy.transform().localScale().x, 1);
    EXPECT_FALSE(copy.isAsset());
  }
  // Without a parent the copies stay at the top of the scene.
  const auto loose = Util::Instantiate(prefab, "UI", 2);
  ASSERT_EQ(loose.size(), 2u);
  EXPECT_EQ(loose[0]->parentObject(), nullptr);
}

TEST_F(UtilObjects, SetChildLayerReachesEveryDescendantIncludingInactiveOnes) {
  // Makes A and the Leaf below it inactive, to catch a walk that visits active objects only.
  a->SetActive(false);
  expose("root", root);
  run("Util.SetChildLayer(root, 'UI')");
  const int ui = engine::LayerMask::NameToLayer("UI");
  for (GameObject* g : {root, a, b, leaf}) EXPECT_EQ(g->layer(), ui) << g->name();
  // The layer can be given by name or by number.
  run("Util.SetChildLayer(root, 0)");
  for (GameObject* g : {root, a, b, leaf}) EXPECT_EQ(g->layer(), 0) << g->name();
}

TEST_F(UtilObjects, SetUIDepthKeepsOneCanvasWithItsOwnSortingOrder) {
  expose("a", a);
  // The second call must reuse the canvas of the first and overwrite 7 with 9; a nil object is
  // ignored. overrideSorting has to be on for the canvas to use its own order instead of its
  // parent's.
  run("Util.SetUIDepth(a, 7) Util.SetUIDepth(a, 9) Util.SetUIDepth(nil, 3)");
  const auto canvases = a->GetComponents<engine::Canvas>();
  ASSERT_EQ(canvases.size(), 1u);
  EXPECT_TRUE(canvases[0]->overrideSorting);
  EXPECT_EQ(canvases[0]->sortingOrder, 9);
}

TEST_F(UtilObjects, DisposeAndClearChildDestroyAtTheEndOfTheFrame) {
  GameObject* keep = child(b, "keep");
  GameObject* x = child(b, "x");
  GameObject* y = child(b, "y");
  // Handles, because the raw pointers dangle once the objects are destroyed; a handle can still be
  // asked whether its target lives.
  engine::Handle<GameObject> hx(x), hy(y), hkeep(keep), ha(a);
  expose("a", a);
  expose("b", b);
  run("Util.ClearChild(b.transform, 'keep') Util.DisposeGameObject(a) Util.DisposeGameObject(nil) Util.ClearChild(nil, 'x')");
  // Destruction is put off to the end of the frame, so the handles are asked only after a step.
  step();
  EXPECT_FALSE(hx.alive());
  EXPECT_FALSE(hy.alive());
  EXPECT_TRUE(hkeep.alive());
  EXPECT_FALSE(ha.alive());
  // Without a name to spare, every child goes.
  run("Util.ClearChild(b.transform)");
  step();
  EXPECT_FALSE(hkeep.alive());
}

TEST_F(UtilObjects, HostSideGetAddAndFindComponent) {
  EXPECT_EQ(Util::Get<engine::Image>(root, "A/Leaf"), nullptr);
  auto* image = leaf->AddComponent<engine::Image>();
  EXPECT_EQ(Util::Get<engine::Image>(root, "A/Leaf"), image);
  EXPECT_EQ(Util::Get<engine::Image>(root, "A/Gone"), nullptr);
  EXPECT_EQ(Util::Get<engine::Image>(nullptr, "A/Leaf"), nullptr);

  // The second argument decides what happens when the component is missing: false returns null,
  // true adds it. With the component present, true returns the existing one and adds no second.
  EXPECT_EQ(Util::FindComponent<engine::Canvas>(a, false), nullptr);
  auto* canvas = Util::FindComponent<engine::Canvas>(a, true);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(Util::FindComponent<engine::Canvas>(a, true), canvas);

  // Add replaces instead of keeping: the old image is destroyed after the step and the fresh one
  // is the only one left. A pointer obtained before such a call must not be used after it.
  engine::Handle<engine::Image> old(image);
  auto* fresh = Util::Add<engine::Image>(leaf);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, image);
  step();
  EXPECT_FALSE(old.alive());
  EXPECT_EQ(leaf->GetComponents<engine::Image>(), std::vector<engine::Image*>{fresh});
}

TEST_F(UtilObjects, BattleCoordinatesFollowTheReferenceScreen) {
  // The reference screen is 1334 by 750. A camera size is half the visible height, so y becomes y
  // * 2 * size / 750: 375 with size 2.7 gives 2.7. The same factor turns x = 667 into 2.7 * 1334 /
  // 750, about 4.80.
  constexpr float aspect = 1334.0f / 750.0f;
  const auto expectNear = [](engine::Vector3 v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5);
    EXPECT_NEAR(v.y, y, 1e-5);
    EXPECT_NEAR(v.z, z, 1e-5);
  };
  // No battle camera, then a perspective one: the default size 2.7.
  expectNear(SceneUtil::ScreenPostionToBattle(667, 375, 0), 2.7f * aspect, 2.7f, 0);
  // Static, so the hook below can return it without capturing anything.
  static engine::Camera* camera = nullptr;
  GameObject* holder = GameObject::Create("BattleCamera");
  camera = holder->AddComponent<engine::Camera>();
  camera->orthographic = false;
  // Must be ignored while the camera is in perspective; if it were used, the next check would give
  // 4 instead of 2.7.
  camera->orthographicSize = 4;
  SceneUtil::BattleCamera = [] { return camera; };
  expectNear(SceneUtil::ScreenPostionToBattle(667, 375, 0), 2.7f * aspect, 2.7f, 0);
  camera->orthographic = true;
  // Now size 4 counts: 750 * 8 / 750 is 8, and -667 * 8 / 750 is about -7.11. Negative values are
  // allowed and z passes through unchanged.
  expectNear(SceneUtil::ScreenPostionToBattle(-667, 750, 3), -4 * aspect, 8, 3);

  AppConst::BATTLE_CAMERA = 2.7f;
  // The way back uses AppConst::BATTLE_CAMERA, not the camera, whose size is still 4 here: 2.7
  // leads to 375.
  expectNear(SceneUtil::BattlePostionToScreen(2.7f * aspect, 2.7f, 1), 667, 375, 1);
  EXPECT_NEAR(SceneUtil::GetModelHeightToCamera(375), 2.7f, 1e-5);

  // The script view: vectors as tables with x, y, z.
  run(R"(
    local v = Util.ScreenPostionToBattle(667, 375, 0)
    assert(math.abs(v.x - 4 * 1334 / 750) < 1e-4 and math.abs(v.y - 4) < 1e-4 and v.z == 0, v.x)
    assert(math.abs(Util.GetModelHeightToCamera(750) - 5.4) < 1e-4)
  )");
}

TEST_F(UtilObjects, DefaultAndGrayMaterialsAreSharedAndOnTheirShaders) {
  auto def = SceneUtil::DefaultMat();
  auto gray = SceneUtil::GrayMat();
  ASSERT_TRUE(def && gray);
  EXPECT_EQ(def->shader()->name(), "UI/Default");
  EXPECT_EQ(gray->shader()->name(), "Velmor/Image");
  // Repeated calls return the same material, so a change made through one holder shows up for the
  // others.
  EXPECT_EQ(SceneUtil::DefaultMat(), def);
  EXPECT_EQ(SceneUtil::GrayMat(), gray);
  run("assert(Util.DefaultMat ~= nil and Util.GrayMat ~= nil and Util.DefaultMat ~= Util.GrayMat)");
  run("assert(Util.CanvasWidth == 1334 and Util.CanvasHeight == 750)");
}

}  // namespace

// Stands after the unnamed namespace, whose fixture can still be used from the rest of the same
// source file.
TEST_F(UtilObjects, AnimatorsArePlayedByStateName) {
  auto* animated = engine::GameObject::Create("hero");
  auto* animator = animated->AddComponent<engine::Animator>();
  // The list of names AnimPlay may choose from; 'fly' is left out on purpose so that it can be
  // refused.
  animator->states = {"idle", "attack"};
  auto* plain = engine::GameObject::Create("plain");
  // An object without an animator gives nil, and AnimPlay accepts nil, so scripts can pass the
  // result on without checking it.
  run(R"(
    local hero, plain = GameObject.Find('hero'), GameObject.Find('plain')
    assert(Util.getAnimator(plain) == nil)
    local animator = Util.getAnimator(hero)
    Util.AnimPlay(animator, 'attack')
    assert(animator.currentState == 'attack')
    Util.AnimPlay(animator, 'fly')            -- not a state: refused, attack goes on
    assert(animator.currentState == 'attack')
    Util.AnimPlay(nil, 'idle')                -- nothing to play
  )");
  step();
  step();
  EXPECT_EQ(animator->currentState(), "attack");
  // Two steps of 0.1 seconds each bring the state's time to 0.2.
  EXPECT_NEAR(animator->stateTime(), 0.2, 1e-5);
  // The refused name raises no Lua error; this log line, with the object and the state in it, is
  // how the mistake shows.
  EXPECT_TRUE(log.contains("Animator on 'hero' has no state 'fly'"));
  (void)plain;
}
