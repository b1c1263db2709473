// Animation events reaching the character's Lua table through the
// animator's clip events, sprite-sheet ends, the throttled material offset,
// and the lightning, shake and distortion components with the numbers
// their templates leave to the defaults.
#include "BattleFixture.h"
#include "battle/AnimationEvent.h"
#include "battle/VisualEffects.h"
#include "engine/Animator.h"
#include "engine/ImageEffect.h"
#include "engine/LineRenderer.h"
#include "engine/Material.h"
#include "engine/Shader.h"
#include "engine/UVTextureAnimator.h"

namespace battletest {
namespace {

// Each test starts with a "Hero" in the scene carrying an animator and an AnimationEvent but no
// bound character. The Lua side logs the events it receives into a global list, and the tests
// compare that list as one string.
class Events : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    makeScene();
    auto made = engine::LoadTemplate(R"({"name": "Hero", "components": [
        {"type": "Animator", "clips": [
          {"name": "attack", "length": 0.5, "events": [{"time": 0.1, "function": "OnAttackTrigger"},
                                                       {"time": 0.5, "function": "OnEnd"}]},
          {"name": "dead", "length": 0.3, "events": [{"time": 0.3, "function": "OnDeadEnd", "parameter": "x"}]}]},
        {"type": "AnimationEvent"}]})", "hero.prefab.json");
    ASSERT_TRUE(made.ok) << made.error;
    hero = engine::Instantiate(*made.root);
    // Instantiate names its copy with "(Clone)" at the end, so without this rename the script's
    // Find("Hero") would come back empty.
    hero->setName("Hero");
    startLua();
    // A character's functions write "name.event" into heard, so an entry tells both which table
    // was called and which event reached it. "End" is given a function too: if OnEnd were passed
    // on, it would show up as an extra entry instead of being lost silently.
    run(R"(heard = {}
      function character(name)
        local c = {name = name}
        for _, m in ipairs({"AttackTrigger", "DeadEnd", "End"}) do
          c[m] = function(self) heard[#heard + 1] = self.name .. "." .. m end
        end
        return c
      end
      hero = GameObject.Find("Hero"))");
  }
  // A chunk that fails, returns nothing or returns no text gives "", the same as an empty list, so
  // a test expecting "" can't tell these apart.
  std::string heard() {
    auto r = lua->DoString("return table.concat(heard, ' ')", "=heard");
    return r && !r->empty() ? r->front().text().value_or("") : "";
  }
  GameObject* hero = nullptr;
};

TEST_F(Events, ClipEventsReachTheBoundTableAndOnEndNeverDoes) {
  // Two characters are bound to the same component in turn. The second replaces the first, which
  // is why no "first." entry is expected below.
  run(R"(local e = Util.GetAnimationEvent(hero)
    Util.AndAnimationEventCharacter(e, character("first"))
    Util.AndAnimationEventCharacter(e, character("second"))
    Util.AnimPlay(Util.getAnimator(hero), "attack"))");
  // 60 frames are 0.6 s, past both events of the 0.5 s attack clip, so OnEnd's moment has gone by
  // before the list is read.
  step(60);
  run(R"(Util.AnimPlay(Util.getAnimator(hero), "dead"))");
  step(40);
  EXPECT_EQ(heard(), "second.AttackTrigger second.DeadEnd");
  // Scripts may fire an event themselves.
  run(R"(Util.GetAnimationEvent(hero):OnDeadEnd("") Util.GetAnimationEvent(hero):OnEnd())");
  // Two events were fired by hand but one entry was added: OnDeadEnd goes through to the table,
  // while OnEnd is dropped on this path as well.
  EXPECT_EQ(heard(), "second.AttackTrigger second.DeadEnd second.DeadEnd");
}

TEST_F(Events, AModelWithoutACharacterDropsItsEvents) {
  run(R"(Util.AnimPlay(Util.getAnimator(hero), "dead"))");
  // 0.4 s covers the event at 0.3 s, so it does fire, with no table to receive it.
  step(40);
  EXPECT_EQ(heard(), "");
  // Asking a plain object for its AnimationEvent gives nil; the lookup does not add the component.
  EXPECT_TRUE(truthy("Util.GetAnimationEvent(GameObject.New('plain')) == nil"));
}

TEST_F(Events, ASpriteSheetEndCallsItsFunctionWithItsTableOnce) {
  auto* fx = GameObject::Create("sheet");
  auto* uv = fx->AddComponent<engine::UVTextureAnimator>();
  // Two rows of two columns are 4 pictures, which at 20 per second last 0.2 s. The 50 frames below
  // are 0.5 s, long enough for a second call to show if the end were reported again.
  uv->rows = 2;
  uv->columns = 2;
  uv->fps = 20;
  uv->isLoop = false;
  run(R"(ends = {}
    Util.AddUVAnimatorCtrl(GameObject.Find("sheet"):GetComponent("UVTextureAnimator"),
      function(t) ends[#ends + 1] = t and t.n or "none" end, {n = 5}))");
  step(50);
  // The value 5 shows that the table given at registration came back; a call without it would have
  // stored "none".
  EXPECT_TRUE(truthy("#ends == 1 and ends[1] == 5"));
}

TEST_F(Events, AThrottledMaterialMovesItsOffsetOncePerInterval) {
  MaterialInfo info;
  info.material = std::make_shared<engine::Material>(engine::Shader::Find("Standard"));
  // The least time in seconds between two accepted offsets. An offset set sooner is dropped.
  info.deltaFps = 0.1f;
  step();
  info.SetTextureOffset("_Any", {0.25f, 0});
  step(5);  // 0.05 s later
  info.SetTextureOffset("_Any", {0.5f, 0});
  // The second offset came 0.05 s after the first, under the 0.1 s interval, so 0.25 still stands.
  // The value is read from "_MainTex" although it was set under "_Any": the name passed in does
  // not choose the texture.
  EXPECT_FLOAT_EQ(info.material->GetTextureOffset("_MainTex").x, 0.25f);
  // Six more frames make 0.11 s since the accepted offset, one frame beyond the interval, so
  // rounding in the summed clock can't decide the result.
  step(6);
  info.SetTextureOffset("_Any", {0.75f, 0});
  EXPECT_FLOAT_EQ(info.material->GetTextureOffset("_MainTex").x, 0.75f);
}

class Visuals : public BattleTest {
 protected:
  void SetUp() override {
    BattleTest::SetUp();
    makeScene();
    startLua();
  }
};

TEST_F(Visuals, LightningWithTheTemplateDefaultsMakesSeventeenPointsAndStopsWithAnAnchor) {
  auto made = engine::LoadTemplateFile(std::string(VELMOR_SOURCE_DIR) + "/content/demo/bundles/fx_lightning/Lightning.prefab.json");
  ASSERT_TRUE(made.ok) << made.error;
  GameObject* bolt = engine::Instantiate(*made.root);
  auto* chain = bolt->GetComponent<ChainLighting>();
  auto* line = bolt->GetComponent<engine::LineRenderer>();
  ASSERT_TRUE(chain && line);
  EXPECT_FLOAT_EQ(chain->detail, 1);
  EXPECT_FLOAT_EQ(chain->displacement, 15);
  EXPECT_FLOAT_EQ(chain->yoffset2, 0.3f);
  EXPECT_FLOAT_EQ(line->startWidth, 0);  // unseen until played
  GameObject::Create("a");
  auto* b = GameObject::Create("b");
  b->transform().setPosition({10, 0, 0});
  // The raw string needs its own delimiter because the name "Lightning(Clone)" followed by a quote
  // would end a plain one. The first Play lacks its second anchor and must leave the bolt idle;
  // the next has both and starts it.
  run(R"LUA(local bolt = GameObject.Find("Lightning(Clone)"):GetComponent("ChainLighting")
    bolt:Play(GameObject.Find("a").transform, nil)
    assert(not bolt.isPlaying)
    bolt:Play(GameObject.Find("a").transform, GameObject.Find("b").transform))LUA");
  step();
  // Halving the displacement of 15 until it is below the detail of 1 takes four steps (7.5, 3.75,
  // 1.875, 0.9375). Four splits turn one segment into 16, which have 17 points.
  EXPECT_EQ(line->positionCount(), 17);
  EXPECT_GT(line->startWidth, 0);
  EXPECT_FLOAT_EQ(line->GetPosition(16).x, 10);
  // The inner points may stray by up to 0.6 in y, plus a little for rounding. Points 0 and 16 are
  // left out because they belong to the anchors.
  for (int i = 1; i < 16; ++i) EXPECT_LE(std::fabs(line->GetPosition(i).y), 0.15f * 4 + 1e-4f);
  engine::Destroy(b);
  step();  // gone at the end of this frame
  // Taken after the frame in which the anchor goes, since the bolt may still be redrawn during
  // that frame.
  const engine::Vector3 before = line->GetPosition(8);
  step(3);
  EXPECT_FLOAT_EQ(line->GetPosition(8).y, before.y);  // keeps its last shape
}

TEST_F(Visuals, AShakeLastsItsTimeRestoresTheViewportsAndIsNotExtended) {
  auto* shake = battleCamera->GetComponent<ZShakeCamera>();
  ASSERT_TRUE(shake);
  EXPECT_FLOAT_EQ(shake->stime, 0.3f);
  ASSERT_EQ(shake->cams.size(), 1u);
  run(R"(BattleManager.Instance:GetBattleCamera():GetComponent("ZShakeCamera"):StartShake())");
  const double start = now();
  bool moved = false;
  step(10);
  // A second start 0.1 s into the shake. If it restarted the time, the shake would end near 0.4 s
  // and miss the tolerance around 0.3 s below.
  run(R"(BattleManager.Instance:GetBattleCamera():GetComponent("ZShakeCamera"):StartShake())");
  // The 2 s limit turns a shake that doesn't end into a failed time check instead of an endless
  // loop.
  while (shake->isshakeCamera && now() - start < 2) {
    step();
    moved = moved || battleCamera->rect.x != 0;
  }
  EXPECT_TRUE(moved);
  EXPECT_NEAR(now() - start, 0.3, 0.015);
  EXPECT_EQ(battleCamera->rect, engine::Rect(0, 0, 1, 1));
}

TEST_F(Visuals, ShakingNoCamerasLogsTheLineOfOnesOnceWhenItsTimeRunsOut) {
  auto* shaker = GameObject::Create("shaker")->AddComponent<ZShakeCamera>();
  shaker->SetCams({});
  shaker->StartShake();
  // One second is well past the 0.3 s of the battle camera's shake, so a line logged per frame or
  // per restart would push the count above one.
  step(100);
  EXPECT_EQ(capture->count("1111111111111111111111111111111"), 1u);
  EXPECT_FALSE(shaker->isshakeCamera);
}

TEST_F(Visuals, WithoutADistortionShaderThePictureIsUnchanged) {
  auto* distort = battleCamera->GetComponent<PostEffectDistort>();
  ASSERT_TRUE(distort);
  EXPECT_FLOAT_EQ(distort->distortFactor, 2);
  // drawnWith stays empty until an effect draws the picture with a material, so the same picture
  // can serve the stages below until one of them draws.
  engine::RenderImage picture(2, 2, engine::Color::red());
  engine::ApplyImageEffects(*battleCamera, picture);
  EXPECT_FALSE(picture.drawnWith);
  EXPECT_EQ(picture.pixels[0].r, 1);

  auto unsupported = engine::Shader::Create("Posteffect_Distort");
  // A shader that is set but not supported must be treated like no shader at all.
  unsupported->isSupported = false;
  distort->shader = unsupported;
  engine::ApplyImageEffects(*battleCamera, picture);
  EXPECT_FALSE(picture.drawnWith);

  // Scripts set the shader and the numbers.
  engine::Shader::Register(engine::Shader::Create("Posteffect_Distort"));
  run(R"(local d = BattleManager.Instance:GetBattleCamera():GetComponent("PostEffectDistort")
    d.shader = Shader.Find("Posteffect_Distort")
    d.distortStrength = 0.4
    assert(d.shader.name == "Posteffect_Distort"))");
  engine::ApplyImageEffects(*battleCamera, picture);
  ASSERT_TRUE(picture.drawnWith);
  // The script set just the strength, so the factor and the centre reaching the material are the
  // component's own defaults.
  EXPECT_FLOAT_EQ(picture.drawnWith->GetFloat("_DistortFactor"), 2);
  EXPECT_FLOAT_EQ(picture.drawnWith->GetFloat("_DistortStrength"), 0.4f);
  EXPECT_FLOAT_EQ(picture.drawnWith->GetVector("_DistortCenter")[0], 0.5f);
}

}  // namespace
}  // namespace battletest
