// The effect manager through the real resource manager and object pools:
// pool names and reuse, the 10-second release of pooled battle effects,
// replays after a loop delay, plain effects that destroy themselves, and
// user-interface effects sorted and sized for their panel.
#include "BattleFixture.h"
#include "assets/LoadManager.h"
#include "battle/EffectComponents.h"
#include "engine/ParticleSystem.h"

namespace battletest {
namespace {

// An effect: a burst of particles that live `life` seconds (loop: forever).
std::string effectJson(const std::string& name, float life, bool loop, const std::string& extra = "") {
  // The text is pieced together from raw strings, and `extra` goes in right after the renderer
  // object, so it must bring its own leading comma. The rate over time is 0, so the only particles
  // are the four of the burst at time 0. The child "glow" never loops, whatever `loop` says for
  // the root.
  return R"({"name": ")" + name + R"(", "components": [
      {"type": "ParticleSystem", "duration": 0.5, "loop": )" + (loop ? "true" : "false") +
         R"(, "startLifetime": )" + std::to_string(life) + R"(, "startSize": [2, 4], "rateOverTime": 0, "bursts": [[0, 4]]},
      {"type": "ParticleSystemRenderer"})" + extra + R"(],
    "children": [{"name": "glow", "components": [{"type": "ParticleSystem", "startSize": 1, "loop": false,
       "duration": 0.2, "startLifetime": 0.2}, {"type": "ParticleSystemRenderer"}]}]})";
}

// Scripts ask for effects through `em`, and the answers collect in the Lua table `got`, which the
// C++ side reads back with calls() and instance().
class Effects : public BattleTest {
 protected:
  // `keep` appends one entry per callback, so #got counts the answers as well as storing them. The
  // bundles are stored before any script can ask for one.
  void SetUp() override {
    BattleTest::SetUp();
    makeScene();
    storeBundles({{"fx_hit", {assetstest::templ("Fx_Hit", effectJson("Fx_Hit", 0.3f, false))}},
                  {"fx_aura", {assetstest::templ("Fx_Aura", effectJson("Fx_Aura", 1, true))}},
                  {"fx_loop", {assetstest::templ("Fx_Loop", effectJson("Fx_Loop", 0.3f, false,
                                                                       R"(, {"type": "ParticleAutoDestruction", "loopDelay": 2})"))}},
                  {"uifx", {assetstest::templ("UIFx", effectJson("UIFx", 0.3f, false))}}});
    startLua();
    run(R"(got = {}
      function keep(list, t) got[#got + 1] = {list = list, t = t} end
      em = LuaHelper.GetEffectManager())");
  }
  // A result that is not a number becomes -1, which can't equal any expected count of answers.
  int calls() { return lua->DoString("return #got", "=n")->front().number().value_or(-1); }
  // Both numbers count from 1, as in Lua. An index past the list, a value that is no object and an
  // object that is no GameObject all give nullptr, so tests check the result before using it. The
  // pointer does not keep the object alive.
  GameObject* instance(int call, int index) {
    auto r = lua->DoString("return got[" + std::to_string(call) + "].list[" + std::to_string(index) + "]", "=i");
    if (!r || r->empty()) return nullptr;
    auto* handle = r->front().get<lua::Value::Object>();
    return handle ? dynamic_cast<GameObject*>(handle->get()) : nullptr;
  }
};

// The pool's name joins the lower-case bundle name and the asset name as written: "fx_hit" and
// "Fx_Hit" give "fx_hit_Fx_Hit".
TEST_F(Effects, APooledEffectLoadsOnceAndComesBackFromItsPoolNamedSo) {
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, {wave = 1}, 2))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  ASSERT_TRUE(pools->GetPoolWithType("Battle", "fx_hit_Fx_Hit"));
  EXPECT_TRUE(truthy("#got[1].list == 2 and got[1].t.wave == 1"));
  GameObject* first = instance(1, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "Fx_Hit");
  EXPECT_EQ(first->layer(), 9);
  auto* end = first->GetComponent<ParticleAutoDestruction>();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->poolType, "Battle");
  EXPECT_EQ(end->poolName, "fx_hit_Fx_Hit");
  // This is the time limit that ends a looping battle effect. Here the burst dies out long before
  // it.
  EXPECT_FLOAT_EQ(end->duration, 10);

  // The burst dies out: both go back into the pool.
  step(60);
  // Reading through the old pointer is fine only because a pooled copy is switched off, not
  // destroyed.
  EXPECT_FALSE(first->activeSelf());
  // Counted before the second request, so an equal count afterwards shows that the pool answered
  // without asking for the bundle again.
  const size_t loads = requestsFor("fx_hit");
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, nil, 2))");
  ASSERT_EQ(calls(), 2);  // at once, from the pool
  EXPECT_EQ(requestsFor("fx_hit"), loads);
  EXPECT_TRUE(truthy("#got[2].list == 2 and got[2].t == nil"));
  for (int i = 1; i <= 2; ++i) {
    GameObject* again = instance(2, i);
    ASSERT_TRUE(again);
    // A fresh copy carries the plain asset name, as checked above, so the "-pool" ending tells
    // that these came out of the pool.
    EXPECT_EQ(again->name(), "Fx_Hit-pool");
    EXPECT_TRUE(again->activeSelf());
    // The end flag must be clear on a copy taken again; one carried over from the first run would
    // mark it as ended before it has played.
    EXPECT_FALSE(again->GetComponent<ParticleAutoDestruction>()->allStopped);
  }
}

TEST_F(Effects, APooledBattleEffectThatLoopsForeverIsReleasedAfterTenSeconds) {
  // The looping system never dies out, so only the time limit can end this effect. The callback
  // reads its number out of the table given to AddCallback, so `released` becomes 1 only if that
  // table is passed along.
  run(R"(released = 0
    em:CreateEffectWithType("Battle", "fx_aura", "Fx_Aura", function(list)
      got[1] = {list = list}
      list[1]:GetComponent("ParticleAutoDestruction"):AddCallback(function(t) released = t.n end, {n = 1})
    end, nil, 1))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  GameObject* aura = instance(1, 1);
  ASSERT_TRUE(aura);
  const double start = now();
  // A frame is 0.01 seconds, so 1100 frames are 11 seconds: enough for the release at 10, and a
  // bound if it never comes.
  stepUntil([&] { return !aura->activeSelf(); }, 1100);
  EXPECT_NEAR(now() - start, 10, 0.02);
  EXPECT_TRUE(truthy("released == 1"));
  // Lying under the pool root shows that the copy was parked for reuse, not merely switched off.
  EXPECT_EQ(aura->transform().parent(), pools->PoolRootObject());
}

TEST_F(Effects, AnEffectWithALoopDelayReplaysAndNeverCallsItsScript) {
  // The callback is added as soon as the copy exists, before its first burst can end, so a call at
  // any of the ends would be counted.
  run(R"(ended = 0
    em:CreateEffect("fx_loop", "Fx_Loop", function(list)
      got[1] = {list = list}
      list[1]:GetComponent("ParticleAutoDestruction"):AddCallback(function() ended = ended + 1 end, nil)
    end, nil, 1))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  GameObject* fx = instance(1, 1);
  ASSERT_TRUE(fx);
  auto* ps = fx->GetComponent<engine::ParticleSystem>();
  auto* end = fx->GetComponent<ParticleAutoDestruction>();
  stepUntil([&] { return end->allStopped; }, 200);
  ASSERT_TRUE(end->allStopped);
  const double stoppedAt = now();
  // The replay is planned from the moment the particles stopped, not from the start of the effect:
  // stop time plus the loopDelay of 2.
  EXPECT_NEAR(end->replayTime, stoppedAt + 2, 0.02);
  // The flag clears when the replay begins, so the time passed since the stop is the delay itself,
  // give or take two frames.
  stepUntil([&] { return !end->allStopped; }, 300);
  EXPECT_NEAR(now() - stoppedAt, 2, 0.02);
  EXPECT_TRUE(ps->isPlaying());
  step(400);  // several cycles
  EXPECT_TRUE(truthy("ended == 0"));
  // An effect with a loop delay stays in the scene between its bursts; it is neither parked nor
  // destroyed.
  EXPECT_TRUE(fx->activeInHierarchy());
}

TEST_F(Effects, APlainEffectDestroysItselfAndReleasesItsBundle) {
  // The bundle name is given in capitals, yet the copy below records "fx_hit": names are lowered
  // before they are looked up.
  run(R"(em:CreateEffect("FX_HIT", "Fx_Hit", keep, {}, 1))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  // The object dies during the steps below. A handle turns false when that happens, where a raw
  // pointer would be left dangling.
  engine::Handle<GameObject> fx(instance(1, 1));
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->GetComponent<ParticleAutoDestruction>()->poolType, "");
  EXPECT_EQ(fx->GetComponent<ResGCBehaviour>()->abName, "fx_hit");
  step(60);
  EXPECT_FALSE(fx);
}

// Disposing an effect gives back one reference on its bundle: a plain copy
// releases its own when destroyed, so DisposeEffect adds none; an object
// without such a release still gets the one of DisposeEffect.
TEST_F(Effects, DisposingAnEffectReleasesItsBundleOnce) {
  run(R"(em:CreateEffect("FX_HIT", "Fx_Hit", keep, {}, 2))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  auto task = LoadManager::loadTaskDict.find(ResourceManager::RealAssetPath("fx_hit"));
  ASSERT_NE(task, LoadManager::loadTaskDict.end());
  // A reference into the task dictionary, good only while the task stays there. The added users
  // below also see to that.
  LoadTask& info = *task->second;
  info.useCount += 5;  // other users, so the bundle stays while counting
  const int before = info.useCount;
  run(R"(em:DisposeEffect("Fx_Hit", got[1].list[1]))");
  // The copy gives its reference back when it is destroyed, so a frame passes before the count is
  // read.
  step();
  EXPECT_EQ(info.useCount, before - 1) << "one disposed copy, one release";
  // The marker was made by hand and holds no reference of its own, so the bundle name passed here
  // decides which count goes down. The expected value adds up: one for the copy above and one for
  // this.
  run(R"(plain = GameObject.New("marker"); em:DisposeEffect("FX_HIT", plain))");
  step();
  EXPECT_EQ(info.useCount, before - 2) << "an object without its own release: DisposeEffect's";
}

// A pooled copy's bundle reference is its pool's: disposing the copy leaves
// it to the pool, which gives it back once when the pool goes.
TEST_F(Effects, DisposingAPooledCopyLeavesTheBundleToItsPool) {
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, nil, 2))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  auto task = LoadManager::loadTaskDict.find(ResourceManager::RealAssetPath("fx_hit"));
  ASSERT_NE(task, LoadManager::loadTaskDict.end());
  LoadTask& info = *task->second;
  // Read with both copies out of the pool, so disposing one must leave exactly this number.
  const int before = info.useCount;
  run(R"(em:DisposeEffect("Fx_Hit", got[1].list[1]))");
  step();
  EXPECT_EQ(info.useCount, before) << "the pool still holds its reference";
  ASSERT_TRUE(pools->GetPoolWithType("Battle", "fx_hit_Fx_Hit"));
}

// A pooled copy that goes back twice (it ended, then a script ended it
// again) waits in its pool once: two takes hand out two different copies.
TEST_F(Effects, APooledCopyReleasedTwiceIsHandedOutOnce) {
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, nil, 1))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  GameObject* fx = instance(1, 1);
  ASSERT_TRUE(fx);
  step(60);  // the burst dies out: back into the pool
  ASSERT_FALSE(fx->activeSelf());
  auto pool = pools->GetPoolWithType("Battle", "fx_hit_Fx_Hit");
  // Taken after the copy has gone back by itself, so it already counts that copy once.
  const size_t stored = pool->availableObjStack.size();
  // Ends the same copy a second time by hand, as a script might. The stack must not grow.
  run(R"(got[1].list[1]:GetComponent("ParticleAutoDestruction"):StopHandler())");
  EXPECT_EQ(pool->availableObjStack.size(), stored);
  // Asks for two at once: had the copy been stored twice, both takes would return the same object.
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, nil, 2))");
  ASSERT_EQ(calls(), 2);
  ASSERT_TRUE(instance(2, 1) && instance(2, 2));
  EXPECT_NE(instance(2, 1), instance(2, 2));
}

TEST_F(Effects, NoEffectIsMadeWhileTheEffectLayerIsOff) {
  // Both ways of creating an effect look at this layer, so one request of each kind follows.
  battle->GetEffectLayer()->gameObject().SetActive(false);
  run(R"(em:CreateEffectWithType("Battle", "Fx_Hit", "", keep, {}, 1)
    em:CreateEffect("fx_aura", "Fx_Aura", keep, {}, 1))");
  // Thirty frames give a wrongly started load time to answer. The callback stays silent
  // altogether; it does not get an empty list.
  step(30);
  EXPECT_EQ(calls(), 0);
  EXPECT_FALSE(pools->GetPoolWithType("Battle", "fx_hit_Fx_Hit"));
}

TEST_F(Effects, AUserInterfaceEffectIsSortedAboveItsPanelAndSizedForTheCanvas) {
  // At this canvas height the sizes are halved: the template's [2, 4] is expected as [1, 2] below.
  SceneUtil::CanvasHeight = 1500;
  auto* panel = GameObject::Create("BagPanel", engine::TransformKind::Rect);
  panel->setLayer(engine::LayerMask::NameToLayer("UI"));
  // The second request asks for no copies. It must still call back, with an empty list and its own
  // table, so that a waiting script can go on.
  run(R"(em:CreateUIEffect("UIFx", GameObject.Find("BagPanel"), keep, nil, 1)
    em:CreateUIEffect("UIFx", GameObject.Find("BagPanel"), keep, {n = 0}, 0))");
  ASSERT_TRUE(stepUntilLua("#got == 2"));
  EXPECT_TRUE(truthy("#got[2].list == 0 and got[2].t.n == 0"));  // count 0 still answers
  GameObject* fx = instance(1, 1);
  ASSERT_TRUE(fx);
  EXPECT_EQ(fx->transform().parent(), &panel->transform());
  EXPECT_EQ(fx->layer(), panel->layer());
  // The search takes in the child "glow" too, so the order has to reach the whole tree, not only
  // the root.
  for (auto* r : fx->GetComponentsInChildren<engine::ParticleSystemRenderer>(true)) EXPECT_EQ(r->sortingOrder, 2);
  auto* ps = fx->GetComponent<engine::ParticleSystem>();
  EXPECT_FLOAT_EQ(ps->main.startSize.constantMin, 1);
  EXPECT_FLOAT_EQ(ps->main.startSize.constantMax, 2);
  EXPECT_TRUE(fx->GetComponent<ParticleAutoDestruction>());
  EXPECT_EQ(fx->GetComponent<ResGCBehaviour>()->abName, "uifx");
}

TEST_F(Effects, SortOrderSizeAndSpeedReachEverySystemOfTheTree) {
  run(R"(em:CreateEffect("fx_aura", "Fx_Aura", keep, {}, 1))");
  ASSERT_TRUE(stepUntilLua("#got == 1"));
  GameObject* fx = instance(1, 1);
  // No frame passes between these calls and the checks, so each one has to take effect at once.
  run(R"(local fx = got[1].list[1]
    em:SetParticleSystemSortLayer(fx, 4)
    em:ResetSize(fx, 3)
    em:ResetSpeed(fx, 0.4))");
  for (auto* r : fx->GetComponentsInChildren<engine::ParticleSystemRenderer>(true)) EXPECT_EQ(r->sortingOrder, 4);
  auto* ps = fx->GetComponent<engine::ParticleSystem>();
  // The size is multiplied, not replaced: the template's maximum of 4 times 3 is 12.
  EXPECT_FLOAT_EQ(ps->main.startSize.constantMax, 12);
  // The value shows up as the system's time: playback is moved on to 0.4 seconds and goes on from
  // there.
  EXPECT_NEAR(ps->time(), 0.4f, 1e-3);
  EXPECT_TRUE(ps->isPlaying());
}

TEST_F(Effects, APooledCopyWithATimedReleaseRunsItsWholeTimeWhenTakenAgain) {
  // The pool path resets only the particle end; the timer starts when the copy is active again.
  auto* ctrl = GameObject::CreateAsset("Timed");
  ctrl->AddComponent<ParticleAutoDestruction>()->loopDelay = 1;  // never releases by itself
  auto* timed = ctrl->AddComponent<AnimtorTimeCtrl>();
  timed->poolType = "Battle";
  timed->poolName = "timed";
  timed->duration = 0.5f;
  pools->CreatePoolWithType("Battle", "timed", "", 1, 10, ctrl);
  GameObject* go = pools->GetWithType("Battle", "timed");
  // 60 frames are 0.6 seconds, just past the 0.5 of the timer.
  step(60);
  ASSERT_FALSE(go->activeSelf());
  step(100);  // parked for a second
  // The pool holds a single copy, so the same object comes back. A timer still counting from the
  // first run, or through the parked second, would end it at once.
  GameObject* again = pools->GetWithType("Battle", "timed");
  ASSERT_EQ(again, go);
  // Checked on both sides of the 0.5 seconds: still active after 0.4, gone after 0.6.
  step(40);
  EXPECT_TRUE(again->activeSelf());
  step(20);
  EXPECT_FALSE(again->activeSelf());
}

TEST_F(Effects, ALoopDelayBesideADurationIsLoggedAndTheEffectStillRuns) {
  auto made = engine::LoadTemplate(R"({"name": "Both", "components": [
      {"type": "ParticleAutoDestruction", "duration": 1, "loopDelay": 2, "poolType": "Battle", "poolName": "both"}]})",
                                   "both.prefab.json");
  ASSERT_TRUE(made.ok) << made.error;
  GameObject* go = engine::Instantiate(*made.root);
  // Gives the copy the name that the script searches for below.
  go->setName("Both");
  // The clash is only reported: both values stay as they were read, as the script checks.
  EXPECT_TRUE(capture->containsExact("loopDelay与duration不能同时大于0", engine::LogLevel::Error));
  // The variable is `end_` because `end` is a keyword in Lua.
  run(R"(local end_ = GameObject.Find("Both"):GetComponent("ParticleAutoDestruction")
    assert(end_.poolType == "Battle" and end_.poolName == "both")
    assert(end_.duration == 1 and end_.loopDelay == 2)
    assert(end_:CheckPlayEnd() == true, "no particle systems: all stopped"))");
}

}  // namespace
}  // namespace battletest
