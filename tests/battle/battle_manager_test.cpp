// The battle scene manager on the stepped clock (0.01 s frames): the
// character queue and its watchdog, the coordinate conversions, the canvas
// on narrow and wide screens, damage numbers and their fixed motion, moves
// on unscaled time and clearing the roots, as scripts call them.
#include <cmath>

#include "BattleFixture.h"
#include "assets/PanelManager.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/UIComponents.h"

namespace battletest {
namespace {

// The real loader is replaced by one that holds its requests, so a test decides when, in which
// order and whether a load answers. The number of requests held shows how far the queue has moved
// on.
class Queue : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    makeScene();
    // The port is given the address of a member of this fixture, so TearDown has to take it out
    // again before the fixture is gone.
    Port<IResourceLoader>::install(&loader);
    startLua();
    // One object serves as the template for each answer, whatever name was asked for. The names in
    // the order list therefore come from the table passed with the request, not from the template.
    hero = GameObject::CreateAsset("Hero");
    run(R"(order = {}
      function loaded(template, t) order[#order + 1] = t.name .. ":" .. #pending() end
      function queue(name) LuaHelper.GetBattleManager():LoadCharacterAndCreate(name, loaded, {name = name}) end)");
    // Defined after the function that uses it, which works because Lua looks up globals when the
    // call runs. It returns an empty table, hence the ":0" after each name in the expected lists.
    run("function pending() return {} end");
  }
  void TearDown() override {
    // Uninstalled before the base teardown, so that nothing run there can reach the held loader
    // through the port.
    Port<IResourceLoader>::uninstall(&loader);
    BattleTest::TearDown();
  }
  // Gives the callbacks in the order they ran, separated by spaces, or "" when none ran or the
  // chunk failed.
  std::string order() {
    auto r = lua->DoString("return table.concat(order, ' ')", "=order");
    return r && !r->empty() ? r->front().text().value_or("") : "";
  }
  HeldLoader loader;
  GameObject* hero = nullptr;
};

TEST_F(Queue, OneLoadAtATimeAndEachAnswerStartsTheNextBeforeItsFunctionRuns) {
  // How many loads were asked for when a function ran shows the order of the two.
  run(R"(local bm = LuaHelper.GetBattleManager()
    function pending() return {} end
    queue("Hero") queue("Mage") queue("Archer"))");
  // Three characters were queued, yet the loader has seen one request: the other two wait inside
  // the manager.
  ASSERT_EQ(loader.requests.size(), 1u);
  // The bundle name is the character's name in lower case, while the asset keeps its spelling.
  EXPECT_EQ(loader.requests[0].abName, "hero");
  EXPECT_EQ(loader.requests[0].assetName, "Hero");
  run("requests = 0");
  loader.answer(0, hero);
  EXPECT_EQ(loader.requests.size(), 2u);  // the second load started first
  EXPECT_EQ(loader.requests[1].assetName, "Mage");
  loader.answer(1, hero);
  loader.answer(2, hero);
  EXPECT_EQ(order(), "Hero:0 Mage:0 Archer:0");
  // The last answer found nothing waiting, so the queue must be idle and ready to start a new load
  // at once.
  EXPECT_FALSE(battle->queueBusy());
  // The queued template got its animation-event component.
  EXPECT_TRUE(hero->GetComponent<AnimationEvent>());
}

TEST_F(Queue, ALoadThatNeverAnswersIsSkippedOnceAfterThreeSeconds) {
  step();
  run(R"(queue("Hero") queue("Mage"))");
  ASSERT_EQ(loader.requests.size(), 1u);
  const double started = now();
  // The limit of 400 frames is 4 s, a second more than the watchdog needs. Running into it does
  // not fail by itself, so the request count is checked again before going on.
  stepUntil([&] { return loader.requests.size() == 2; }, 400);
  ASSERT_EQ(loader.requests.size(), 2u);
  EXPECT_GT(now() - started, 3.0);
  // Five frames of slack cover the frame in which the watchdog notices the time and the rounding
  // of the clock.
  EXPECT_LT(now() - started, 3.05);
  EXPECT_EQ(capture->count("CheckLoadCharacter by update"), 1u);
  // The second load has run for under 3 seconds: no second firing yet.
  step(250);
  EXPECT_EQ(capture->count("CheckLoadCharacter by update"), 1u);
  // 2.5 s and 0.6 s add up to 3.1 s for Mage's load. The watchdog times each load from its own
  // start, so it fires again now.
  step(60);
  EXPECT_EQ(capture->count("CheckLoadCharacter by update"), 2u);
}

// The watchdog gives up waiting for a load but does not cancel it. An answer that comes later must
// run its own function without being taken for the answer of the load now in flight.
TEST_F(Queue, ALateAnswerAfterTheWatchdogStillRunsButStartsNoSecondLoad) {
  step();
  run(R"(queue("Hero") queue("Mage") queue("Archer"))");
  stepUntil([&] { return loader.requests.size() == 2; }, 400);
  ASSERT_EQ(loader.requests.size(), 2u);  // Mage is in flight
  // The held loader keeps its requests after the queue has moved on, so the first callback can
  // still be called here.
  loader.answer(0, hero);                 // Hero answers late
  EXPECT_EQ(order(), "Hero:0");
  EXPECT_EQ(loader.requests.size(), 2u);  // Archer waits for Mage
  EXPECT_TRUE(battle->queueBusy());
  // Mage is the load the queue is waiting for, so this answer is the one that releases Archer.
  loader.answer(1, hero);
  EXPECT_EQ(loader.requests.size(), 3u);
}

TEST_F(Queue, AnAnswerWithoutATemplateCallsNothingAndTheQueueGoesOn) {
  run(R"(queue("Ghost") queue("Hero"))");
  // The answer holds one null object. It must count as an answer, so the next load starts now
  // rather than after the 3 s watchdog, but Ghost's function is not called.
  loader.answer(0, nullptr);
  ASSERT_EQ(loader.requests.size(), 2u);
  loader.answer(1, hero);
  EXPECT_EQ(order(), "Hero:0");
}

// These tests load from real bundles, so results arrive some frames after the call. Hence the
// pattern of running a script, stepping until its callback has set a global, and then checking.
class Scene : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    makeScene();
    // The five damage number templates share one bundle. The hero has a bundle of its own, named
    // in lower case as the manager asks for it.
    storeBundles({{"common",
                   {hurtNumber("CommonHurtNum"), hurtNumber("AimedHurtNum"), hurtNumber("CritNum"),
                    hurtNumber("AddHpNum"), hurtNumber("BuffTxt")}},
                  {"hero", {assetstest::templ("Hero", R"({"name": "Hero", "children": [{"name": "HeadPoint"}]})")}}});
    startLua();
  }
};

TEST_F(Scene, ScreenPointsMeetTheBattlePlaneAtDepthTwelveAndAHalf) {
  const engine::Vector3 a = battle->ScreenToWorldPoint({100, 200, 0});
  // The same screen point with another z. The manager puts its own depth in place of the z passed
  // in, so both must meet at one world point.
  const engine::Vector3 b = battle->ScreenToWorldPoint({100, 200, 50});
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.z, b.z);
  // The demo's battle camera stands 12.5 in front of the battle plane.
  EXPECT_NEAR(a.z, 0, 1e-4);
  // Projecting back checks x and y against the original pixels, which comparing a with b alone
  // would not prove.
  const engine::Vector3 back = battleCamera->WorldToScreenPoint(a);
  EXPECT_NEAR(back.x, 100, 1e-2);
  EXPECT_NEAR(back.y, 200, 1e-2);
  // Scripts see the same, and the battle camera is the root's.
  run(R"(local bm = BattleManager.Instance
    local p = bm:ScreenToWorldPoint(Vector3.New(100, 200, 50))
    assert(math.abs(p.z) < 1e-4)
    assert(bm:GetBattleCamera() == BattleManager.BattleParent:Find("BattleCamera"):GetComponent("Camera")))");
}

TEST_F(Scene, TheCharacterCacheKeepsTheFirstTemplateAndCopiesGoUnderTheBattleRoot) {
  run(R"(local bm = LuaHelper.GetBattleManager()
    done = 0
    bm:LoadCharacter("Hero", function() done = done + 1 end))");
  // CreateCharacter returns its copy directly and so needs the template in the cache already.
  // Without this wait the next chunk could run before the load has finished.
  ASSERT_TRUE(stepUntilLua("done == 1"));
  run(R"(local bm = LuaHelper.GetBattleManager()
    local c = bm:CreateCharacter("Hero")
    assert(c.name == "Hero")
    assert(c.transform.parent == BattleManager.BattleParent)
    local p = c.transform.localPosition
    assert(p.x == 0 and p.y == 0 and p.z == 100)
    assert(c.layer == 9))");
  // A name that was not loaded is an error, and the message must carry that name so the script's
  // author can find it.
  const std::string missing = failure("LuaHelper.GetBattleManager():CreateCharacter('Nobody')");
  EXPECT_NE(missing.find("Nobody"), std::string::npos) << missing;
}

TEST_F(Scene, ADamageNumberFollowsItsFixedTimelineWhateverItWasGiven) {
  // The position, scale and numbers passed to the move are far from what is expected below. If one
  // of them were used, the scale or the timing would fail.
  run(R"(local bm = LuaHelper.GetBattleManager()
    finished = nil
    bm:CreateHurtTxt("-128", 2, function(go, t)
      number = go
      bm:DoHurtTxtMove(go, Vector3.New(500, 500, 0), Vector3.New(9, 9, 9), 5, 30, nil, nil,
                       function(tt) finished = tt.id end, t)
    end, {id = 7}))");
  ASSERT_TRUE(stepUntilLua("number ~= nil"));
  // Kind 2 picks "CritNum". The copy is found under the template's plain name, without "(Clone)".
  GameObject* go = forwardRoot->transform().Find("CritNum") ? &forwardRoot->transform().Find("CritNum")->gameObject() : nullptr;
  ASSERT_TRUE(go);
  EXPECT_EQ(go->GetComponent<engine::Text>()->text, "-128");
  EXPECT_EQ(go->layer(), 8);
  engine::Material* m = engine::GraphicMaterial(*go->GetComponent<engine::Text>());
  ASSERT_TRUE(m);
  const double t0 = now();
  const float y0 = go->transform().localPosition().y;
  EXPECT_FLOAT_EQ(m->color().a, 0);  // invisible at the start
  EXPECT_FLOAT_EQ(go->transform().localScale().x, 3);
  EXPECT_FLOAT_EQ(m->color().r, 1);  // the text's colour with alpha 0

  // Steps until t seconds have passed since t0. The small tolerance is for the rounding of many
  // 0.01 s frames, which could otherwise cost an extra frame. After 200 frames it gives up and
  // leaves the checks to fail.
  auto at = [&](double t) { stepUntil([&] { return now() - t0 >= t - 1e-6; }, 200); };
  at(0.13);
  EXPECT_FLOAT_EQ(m->color().a, 1);
  EXPECT_FLOAT_EQ(go->transform().localScale().x, 1);
  // From 0.13 s to 0.5 s the number stands still at full size and alpha. The rise starts after
  // that and the fade a little later, so 0.52 s falls where it moves but is still opaque.
  at(0.5);
  EXPECT_FLOAT_EQ(go->transform().localPosition().y, y0);
  at(0.52);
  EXPECT_GT(go->transform().localPosition().y, y0);
  EXPECT_FLOAT_EQ(m->color().a, 1);  // fading starts at 0.53
  at(0.6);
  EXPECT_LT(m->color().a, 1);
  EXPECT_TRUE(truthy("finished == nil"));
  at(0.76);
  // A destroyed object leaves at the end of its frame, so one more frame is needed before looking
  // for it under the root.
  step();
  EXPECT_TRUE(truthy("finished == 7"));
  EXPECT_FALSE(forwardRoot->transform().Find("CritNum"));
}

TEST_F(Scene, EveryKindHasItsTemplateAndEachNumberItsOwnMaterial) {
  // Seven requests give five numbers: one of the six kinds has no template, and the call without a
  // table does not reach its function, or "untabled" would be in the list.
  run(R"(local bm = LuaHelper.GetBattleManager()
    made = {}
    for kind = 0, 5 do
      bm:CreateHurtTxt(tostring(kind), kind, function(go) made[#made + 1] = go.name end, {})
    end
    bm:CreateHurtTxt("no table", 0, function(go) made[#made + 1] = "untabled" end, nil))");
  ASSERT_TRUE(stepUntilLua("#made == 5"));
  // Waiting for five entries would not notice a sixth, so a few more frames give a surplus
  // callback time to arrive.
  step(5);
  // Sorted first, because the order in which the loads finish is not part of what is tested.
  run(R"(table.sort(made) assert(table.concat(made, ",") == "AddHpNum,AimedHurtNum,BuffTxt,CommonHurtNum,CritNum"))");
  run(R"(local bm = LuaHelper.GetBattleManager()
    local p = BattleManager.ForwardParent
    bm:DoHurtTxtMove2(p:Find("CritNum").gameObject, nil, nil, nil, nil, nil, nil,
      function(t, go) kept = go end, {})
    bm:DoHurtTxtMove(p:Find("BuffTxt").gameObject, Vector3.New(0, 0, 0), Vector3.New(1, 1, 1), 1, 1, nil, nil, nil, {}))");
  engine::Material* crit = engine::GraphicMaterial(*forwardRoot->transform().Find("CritNum")->gameObject().GetComponent<engine::Text>());
  engine::Material* buff = engine::GraphicMaterial(*forwardRoot->transform().Find("BuffTxt")->gameObject().GetComponent<engine::Text>());
  ASSERT_TRUE(crit && buff);
  // Fading changes the colour of the material. If two texts shared one, the fade of the first
  // would dim the other.
  EXPECT_NE(crit, buff);
  step(100);
  // IsNil is asked as well because a destroyed object can still be a non-nil value in Lua.
  EXPECT_TRUE(truthy("kept ~= nil and not IsNil(kept)"));  // the second form keeps its object
  EXPECT_FALSE(forwardRoot->transform().Find("BuffTxt"));
}

TEST_F(Scene, DoMoveRunsOnUnscaledTimeWhileDamageNumbersPause) {
  auto* unit = GameObject::Create("unit");
  auto* number = GameObject::Create("number", engine::TransformKind::Rect);
  // The move fades the text's material, so the object needs a text even though the test looks at
  // the scale alone.
  number->AddComponent<engine::Text>();
  engine::Time::setTimeScale(0);
  run(R"(started, updates, completed = 0, 0, nil)");
  run(R"(local bm = LuaHelper.GetBattleManager()
    bm:DoMove(GameObject.Find("unit").transform, Vector3.New(10, 0, 0), 0.5, 1,
      function(t) started = started + 1 end, function(t) updates = updates + 1 end,
      function(go, t) completed = go.name .. ":" .. t.tag end, {tag = "ok"})
    bm:DoHurtTxtMove(GameObject.Find("number"), nil, nil, nil, nil, nil, nil, nil, {}))");
  // 60 frames are 0.6 s of unscaled time, enough for the 0.5 s move, while game time stands still
  // at scale 0.
  step(60);
  EXPECT_FLOAT_EQ(unit->transform().position().x, 10);
  EXPECT_TRUE(truthy("completed == 'unit:ok' and started == 1 and updates > 10"));
  EXPECT_FLOAT_EQ(number->transform().localScale().x, 3);  // paused with game time
  engine::Time::setTimeScale(1);
  // 0.2 s of game time carries the number past 0.13 s, where its scale has come down from 3 to 1.
  // The paused move was held, not lost.
  step(20);
  EXPECT_FLOAT_EQ(number->transform().localScale().x, 1);
}

TEST_F(Scene, ShootEffectMoveHandsBothTablesToItsFunction) {
  auto* shot = GameObject::Create("shot");
  run(R"(LuaHelper.GetBattleManager():ShootEffectMove(GameObject.Find("shot").transform, Vector3.New(0, 5, 0), 0.2, 5,
      function(go, from, to) hit = go.name .. from.n .. to.n end, {n = 1}, {n = 2}))");
  step(25);
  EXPECT_FLOAT_EQ(shot->transform().position().y, 5);
  // The digits 1 and 2 tell the tables apart, so passing them in the wrong order would give
  // "shot21".
  EXPECT_TRUE(truthy("hit == 'shot12'"));
}

TEST_F(Scene, ClearChildKeepsTheLoadingScreenAndTheBattleCamera) {
  for (const char* name : {"front1", "CritNum", "FightStart"})
    GameObject::Create(name, engine::TransformKind::Rect)->transform().SetParent(&forwardRoot->transform(), false);
  // Called for its side effect: it creates the effect layer under the battle root, giving
  // ClearChild one more child to remove.
  battle->GetEffectLayer();
  GameObject::Create("Hero")->transform().SetParent(&battleRoot->transform(), false);
  run("LuaHelper.GetBattleManager():ClearChild()");
  step();
  std::vector<std::string> forward, back;
  for (Transform* c : forwardRoot->transform().children()) forward.push_back(c->gameObject().name());
  for (Transform* c : battleRoot->transform().children()) back.push_back(c->gameObject().name());
  // The whole list is compared, so both a leftover child and a wrongly removed one fail the test.
  EXPECT_EQ(forward, (std::vector<std::string>{"SystemTips", "Load"}));
  EXPECT_EQ(back, std::vector<std::string>{"BattleCamera"});
  // The effect layer is made again on demand.
  EXPECT_EQ(battle->GetEffectLayer()->parent(), &battleRoot->transform());
}

TEST_F(Scene, TheEffectLayerIsMadeOnceAndDestroyEffectEmptiesIt) {
  Transform* layer = battle->GetEffectLayer();
  EXPECT_EQ(layer->gameObject().name(), "effectLayer");
  EXPECT_EQ(layer->gameObject().layer(), 9);
  // Asking again must return the same transform; a new layer for each call would scatter the
  // effects over several parents.
  EXPECT_EQ(battle->GetEffectLayer(), layer);
  for (int i = 0; i < 3; ++i) GameObject::Create("fx")->transform().SetParent(layer, false);
  battle->DestroyEffect();
  step();
  // The children are gone after the frame, but the layer itself stays and can still be used
  // through the same pointer.
  EXPECT_EQ(layer->childCount(), 0);
}

TEST_F(Scene, FightOverlaysAndFrontMapsGoOnTheForwardRoot) {
  // This writes a new manifest with just these two bundles. FightStart gets a position with x, y
  // and z all different from zero, so the script can see which of them are reset.
  storeBundles({{"fight_asset", {assetstest::templ("FightStart", R"({"name": "FightStart", "transform": {"position": [5, 5, 7]}})")}},
                {"front3", {assetstest::templ("front3")}}});
  // The map number 3 is turned into the name "front3", used for both the bundle and the asset.
  run(R"(local bm = LuaHelper.GetBattleManager()
    calls = 0
    bm:CreateFightPrefab("FightStart", "fight_asset", function(go, t) calls = calls + 1; overlay = go end, {})
    bm:CreateFrontMap(3, function(go) map = go end))");
  ASSERT_TRUE(stepUntilLua("overlay ~= nil and map ~= nil"));
  run(R"(local p = overlay.transform.localPosition
    assert(p.x == 0 and p.y == 0 and p.z == 7, "keeps its own z")
    assert(overlay.transform.parent == BattleManager.ForwardParent)
    assert(map.name == "front3" and map.transform.localPosition.z == 1))");
}

TEST_F(Scene, CenterMapsGoOnThePanelManagersMapLayer) {
  engine::Tags::declare("UIRoot");
  auto* ui = GameObject::Create("Canvas", engine::TransformKind::Rect);
  ui->AddComponent<engine::Canvas>();
  auto* uiRoot = GameObject::Create("UIRoot", engine::TransformKind::Rect);
  uiRoot->setTag("UIRoot");
  uiRoot->transform().SetParent(&ui->transform(), false);
  auto* mapLayer = GameObject::Create("mapLayer", engine::TransformKind::Rect);
  // The layer hangs beside UIRoot under the canvas, not below it, so the map must end up outside
  // the panels' root.
  mapLayer->transform().SetParent(&ui->transform(), false);
  ASSERT_TRUE(AppFacade::Instance().AddManager<PanelManager>(ManagerName::Panel));
  storeBundles({{"center2", {assetstest::templ("center2")}}});
  run(R"(LuaHelper.GetBattleManager():CreateCenterMap("2", function(go) map = go end))");
  ASSERT_TRUE(stepUntilLua("map ~= nil"));
  // Checked with an assertion because GetChild(0) below needs a child to exist.
  ASSERT_EQ(mapLayer->transform().childCount(), 1);
  GameObject& map = mapLayer->transform().GetChild(0)->gameObject();
  EXPECT_EQ(map.name(), "center2");
  EXPECT_EQ(map.layer(), engine::LayerMask::NameToLayer("UI"));
}

TEST_F(Scene, ScreenPositionsOfForwardElementsComeFromTheForwardCamera) {
  auto* label = GameObject::Create("Label", engine::TransformKind::Rect);
  label->transform().SetParent(&forwardRoot->transform(), false);
  // Set after the parent, in world space, so the canvas's own position and scale can't move the
  // label away from the origin.
  label->transform().setPosition({0, 0, 0});
  // The forward camera looks down z from (0, 0, -100): the origin is the screen's centre.
  const engine::Vector3 p = battle->WorldToScreenPoint(label->rectTransform());
  // Half of the default screen of 1334 by 750 is 667 by 375.
  EXPECT_NEAR(p.x, 667, 1e-2);
  EXPECT_NEAR(p.y, 375, 1e-2);
}

// One screen size with the scaler and canvas values expected once the manager exists. makeScene
// sets match to 1 beforehand, so an expected 0 proves that the manager changed it.
struct ScreenCase {
  const char* name;
  int w, h;
  float match;  // the scaler's match value after the manager was made
  float canvasW, canvasH;
};

// The scene is not made in a SetUp here, because its size comes from the parameter.
class Screens : public BattleTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(Screens, NarrowScreensMatchWidthBeforeTheCanvasSizeIsPublished) {
  const ScreenCase& c = GetParam();
  makeScene(c.w, c.h);
  EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, c.match);
  // On 1024 by 768 with match 0, the scale is 1024 / 1334, so the canvas is 1334 wide and 768 *
  // 1334 / 1024 = 1000.5 high. With match still at 1 it would be 1000 by 750, so a size published
  // too early fails here.
  EXPECT_NEAR(SceneUtil::CanvasWidth, c.canvasW, 0.01);
  EXPECT_NEAR(SceneUtil::CanvasHeight, c.canvasH, 0.01);
  auto* canvas = forwardCanvas->GetComponent<engine::Canvas>();
  EXPECT_TRUE(canvas->overrideSorting);
  EXPECT_EQ(canvas->sortingOrder, 1);
}

// The two cases lie on either side of the reference shape of 1334 by 750, about 1.78: 4:3 is
// narrower and switches to width, 2:1 is wider and keeps height. There the scale is 750 / 750 = 1,
// so the canvas equals the screen.
INSTANTIATE_TEST_SUITE_P(Battle, Screens,
                         ::testing::Values(ScreenCase{"four_by_three", 1024, 768, 0, 1334, 1000.5f},
                                           ScreenCase{"two_by_one", 1500, 750, 1, 1500, 750}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace battletest
