// The engine's effect pieces on the stepped clock: particle systems (play,
// stop, clear, looping, duration, simulate, children), animation clips with
// timed events delivered by method name, sprite-sheet animation, camera
// viewports, line renderers, image effects and per-renderer materials.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/ImageEffect.h"
#include "engine/LineRenderer.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/ParticleSystem.h"
#include "engine/Screen.h"
#include "engine/SceneLoader.h"
#include "engine/Time.h"
#include "engine/UVTextureAnimator.h"
#include "loop_fixture.h"

namespace {

using engine::GameObject;
using engine::ParticleSystem;

// Runs each effect component on a clock of 0.1 s per step and reads its state between steps, so a
// number of steps stands for a known time. Objects come either from GameObject::Create and
// AddComponent or from JSON through make(), which hands back an instantiated copy of the template.
// Particle tests that need a known count start from burstSystem, which sets the fields and then
// replays the system from zero. EventEar, Ender and Tint sit where the engine calls out to other
// code: a named message, the end of a sprite sheet, an image pass.
class Fx : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The step counts and expected times in these tests are worked out for this step; another
    // value moves bursts, clip events and sheet frames to other steps.
    useStep(0.1);
  }
  // A template from scene-file text, copied into the scene.
  GameObject* make(const std::string& json) {
    auto made = engine::LoadTemplate(json, "test.prefab.json");
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
    // pointer. The failure is recorded here, and the caller stops on the null it gets back.
    EXPECT_TRUE(made.ok) << made.error;
    if (!made.ok) return nullptr;
    return engine::Instantiate(*made.root);
  }
};

// Makes a system whose particles come only from a burst of five at the start of a cycle. As long
// as the lifetime is shorter than the cycle, or there is only one cycle, the count is either 0 or
// 5.
ParticleSystem* burstSystem(GameObject& g, bool loop, float duration, float lifetime) {
  auto* ps = g.AddComponent<ParticleSystem>();
  ps->main.loop = loop;
  ps->main.duration = duration;
  ps->main.startLifetime = engine::MinMaxCurve(lifetime);
  // Steady emission would add to the burst and make the counts depend on the number of steps.
  ps->emission.rateOverTime = 0;
  ps->emission.bursts = {{0, 5}};
  // Enabling played it before the fields were set: play again from the start.
  ps->Stop(false, ParticleSystem::StopBehavior::StopEmittingAndClear);
  ps->Play();
  return ps;
}

TEST_F(Fx, ANonLoopingSystemStopsOnceItsDurationIsOverAndItsLastParticleDied) {
  auto* g = GameObject::Create("fx");
  // The particles outlive the duration, which gives three phases: emitting until 1.0 s, playing
  // without emitting until 1.5 s, and stopped after that.
  auto* ps = burstSystem(*g, false, 1.0f, 1.5f);
  step();
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_EQ(ps->particleCount(), 5);
  step(10);  // t = 1.1: no longer emitting, particles still live
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_FALSE(ps->isStopped());
  step(5);  // t = 1.6: the burst's particles died at 1.5
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_TRUE(ps->isStopped());
  EXPECT_FALSE(ps->IsAlive());
}

TEST_F(Fx, ALoopingSystemReplaysItsBurstsEveryCycleAndNeverStopsByItself) {
  auto* g = GameObject::Create("fx");
  auto* ps = burstSystem(*g, true, 0.5f, 0.3f);
  // A burst is counted when the particle count rises above the last frame's. That works because
  // particles live 0.3 s of a 0.5 s cycle, so the count drops to 0 before the next burst; 3 s /
  // 0.5 s gives 6 rises.
  int bursts = 0, last = 0;
  for (int i = 0; i < 30; ++i) {  // 3 s: 6 cycles
    step();
    if (ps->particleCount() > last) ++bursts;
    last = ps->particleCount();
  }
  EXPECT_EQ(bursts, 6);
  EXPECT_FALSE(ps->isStopped());
}

TEST_F(Fx, StopLetsParticlesFadeClearRemovesThemAndPlayRestarts) {
  auto* g = GameObject::Create("fx");
  auto* ps = burstSystem(*g, true, 5, 1);
  step();
  // Stop without arguments ends emission only. The five particles have 1 s to live and stay until
  // Clear takes them away, after which the system counts as stopped.
  ps->Stop();
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_EQ(ps->particleCount(), 5);
  ps->Clear();
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_TRUE(ps->isStopped());
  ps->Play();
  step();
  EXPECT_EQ(ps->particleCount(), 5);
  // One step after Play the time is 0.1 and not 0.2, so the run began again from zero.
  EXPECT_NEAR(ps->time(), 0.1f, 1e-4);
}

TEST_F(Fx, DeactivatingAndReactivatingAnObjectRestartsItsSystems) {
  auto* g = GameObject::Create("fx");
  auto* ps = burstSystem(*g, false, 0.2f, 0.2f);
  // 0.5 s is past both the 0.2 s duration and the 0.2 s lifetime, so the system has stopped by
  // itself before the object is switched off.
  step(5);
  ASSERT_TRUE(ps->isStopped());
  g->SetActive(false);
  g->SetActive(true);
  // Activation alone sets the system playing; the new burst shows up with the next step.
  EXPECT_TRUE(ps->isPlaying());
  step();
  EXPECT_EQ(ps->particleCount(), 5);
}

TEST_F(Fx, SimulateRestartsAndAdvancesTheTreeOnFixedStepsThenPauses) {
  auto* g = GameObject::Create("fx");
  auto* child = GameObject::Create("spark");
  // Simulate is called on the parent's system only, so the child has to be in its transform tree
  // to be carried along.
  child->transform().SetParent(&g->transform(), false);
  auto* ps = g->AddComponent<ParticleSystem>();
  auto* sub = child->AddComponent<ParticleSystem>();
  for (ParticleSystem* p : {ps, sub}) {
    p->main.duration = 2;
    p->emission.rateOverTime = 10;
  }
  // Half a second passes first, so a Simulate that did not restart would end near 1.0 s instead of
  // 0.5 s.
  step(5);
  ps->Simulate(0.5f, true, true, true);
  for (ParticleSystem* p : {ps, sub}) {
    EXPECT_NEAR(p->time(), 0.5f, 1e-3);
    // Each fixed step is 0.02 s and owes 0.2 of a particle. The fraction has to carry over from
    // step to step, or no particle would ever be emitted.
    EXPECT_EQ(p->particleCount(), 5);  // 10 per second over 25 fixed steps
    EXPECT_TRUE(p->isPaused());
  }
  step();
  EXPECT_NEAR(ps->time(), 0.5f, 1e-3);  // paused
  // Play after a pause goes on from 0.5 s, where Play after a stop begins at zero.
  ps->Play();
  step();
  EXPECT_NEAR(ps->time(), 0.6f, 1e-3);
}

TEST_F(Fx, StartSizeKeepsBothConstantsAndCurvesAreReadFromScenes) {
  GameObject* g = make(R"({"name": "fx", "components": [
      {"type": "ParticleSystem", "startSize": [0.5, 1.5], "startLifetime": 2, "rateOverTime": 0,
       "bursts": [[0, 3]], "loop": false, "duration": 1},
      {"type": "ParticleSystemRenderer", "sortingOrder": 3}],
    "children": [{"name": "glow", "components": [
      {"type": "ParticleSystem", "startSize": {"curve": [[0, 1], [1, 3]], "multiplier": 2}}]}]})");
  ASSERT_TRUE(g);
  auto* ps = g->GetComponent<ParticleSystem>();
  // An array of two numbers is read as a range, with the smaller bound first here, and each
  // particle's size must fall inside it.
  EXPECT_EQ(ps->main.startSize.mode, engine::MinMaxCurveMode::TwoConstants);
  EXPECT_FLOAT_EQ(ps->main.startSize.constantMin, 0.5f);
  EXPECT_FLOAT_EQ(ps->main.startSize.constantMax, 1.5f);
  EXPECT_EQ(g->GetComponent<engine::ParticleSystemRenderer>()->sortingOrder, 3);
  step();
  ASSERT_EQ(ps->particleCount(), 3);
  for (const auto& p : ps->particles()) {
    EXPECT_GE(p.size, 0.5f);
    EXPECT_LE(p.size, 1.5f);
  }
  auto* glow = g->transform().GetChild(0)->gameObject().GetComponent<ParticleSystem>();
  // The curve goes from 1 at time 0 to 3 at time 1, so it reads 2 halfway; the multiplier of 2
  // makes that 4.
  EXPECT_FLOAT_EQ(glow->main.startSize.Evaluate(0.5f, 0), 4.0f);
}

TEST_F(Fx, AStoredSystemAllocatesNoParticleStoragePerFrame) {
  auto* g = GameObject::Create("fx");
  auto* ps = g->AddComponent<ParticleSystem>();
  ps->main.maxParticles = 50;
  // At 0.1 s a step this asks for 100 particles a frame, twice the cap, so the system runs against
  // maxParticles.
  ps->emission.rateOverTime = 1000;
  ps->Play();  // stopped and played: the run takes its storage
  ps->Stop(true, ParticleSystem::StopBehavior::StopEmittingAndClear);
  ps->Play();
  // A vector that reallocates moves its elements, so an unchanged address after 20 steps shows
  // that the buffer was kept. It is read after the last Play, which is where the run takes its
  // storage.
  const auto* storage = ps->particles().data();
  step(20);
  EXPECT_EQ(ps->particleCount(), 50);  // capped
  EXPECT_EQ(ps->particles().data(), storage);
}

// Records the animation events that reach its object.
class EventEar : public engine::Component {
 public:
  // Calls in order of arrival, written as name(argument); an event without a parameter reads
  // "OnDeadEnd()".
  std::vector<std::string> heard;
 protected:
  void Awake() override {
    // The handler keeps the pointer itself, which stays valid after the loop because string
    // literals live as long as the program.
    for (const char* name : {"OnAttackTrigger", "OnDeadEnd", "OnLoop"})
      registerMessage(name, [this, name](const std::string& arg) { heard.push_back(std::string(name) + "(" + arg + ")"); });
  }
};

TEST_F(Fx, ClipEventsArriveByMethodNameOnceAtTheirTime) {
  GameObject* g = make(R"({"name": "hero", "components": [{"type": "Animator", "clips": [
      {"name": "attack", "length": 1, "events": [{"time": 0.35, "function": "OnAttackTrigger", "parameter": "hit"}]},
      {"name": "dead", "length": 0.5, "events": [{"time": 0.5, "function": "OnDeadEnd"}]},
      {"name": "idle", "length": 0.3, "loop": true, "events": [{"time": 0, "function": "OnLoop"}]}]}]})");
  ASSERT_TRUE(g);
  auto* ear = g->AddComponent<EventEar>();
  auto* animator = g->GetComponent<engine::Animator>();
  // An unknown state name is refused with false and does not throw.
  EXPECT_FALSE(animator->Play("run"));  // the clips name the states
  ASSERT_TRUE(animator->Play("attack"));
  // Three steps reach 0.3 s, short of the event at 0.35 s; the fourth reaches 0.4 s and passes it.
  step(3);
  EXPECT_TRUE(ear->heard.empty());
  step();
  EXPECT_EQ(ear->heard, std::vector<std::string>{"OnAttackTrigger(hit)"});
  // Two more seconds run well past the clip's 1 s length, so a clip that wrapped round would send
  // the event again.
  step(20);
  EXPECT_EQ(ear->heard.size(), 1u);

  ear->heard.clear();
  animator->Play("dead");
  // The event sits exactly at the clip's length, 0.5 s, so it must still be sent in the step that
  // ends the clip.
  step(10);
  EXPECT_EQ(ear->heard, std::vector<std::string>{"OnDeadEnd()"});

  ear->heard.clear();
  animator->Play("idle");
  step(10);  // 1 s of a 0.3 s loop: cycles start at 0, 0.3, 0.6, 0.9
  EXPECT_EQ(ear->heard.size(), 4u);
}

class Ender : public engine::IUVControl {
 public:
  // A count and not a flag, so that a second call for the same end would show.
  int ends = 0;
  void PlayEnd() override { ++ends; }
};

TEST_F(Fx, ASpriteSheetWalksItsFramesAndTellsItsEndOnce) {
  GameObject* g = make(R"({"name": "fx", "components": [
      {"type": "ParticleSystemRenderer", "materials": [{"shader": "Standard"}]},
      {"type": "UVTextureAnimator", "rows": 2, "columns": 2, "fps": 10, "isLoop": false}]})");
  ASSERT_TRUE(g);
  auto* uv = g->GetComponent<engine::UVTextureAnimator>();
  auto ender = std::make_shared<Ender>();
  uv->SetUVControl(ender);
  // At 10 frames per second one 0.1 s step moves the sheet on by one frame, from 0 to 1.
  step();
  EXPECT_EQ(uv->frame(), 1);
  engine::Material* m = g->GetComponent<engine::ParticleSystemRenderer>()->material();
  // A cell of a 2 by 2 sheet is 0.5 wide and high. Frame 1 is the second cell of the first row, so
  // x is 0.5, and the first row has the offset y = 0.5.
  EXPECT_FLOAT_EQ(m->GetTextureOffset("_MainTex").x, 0.5f);
  EXPECT_FLOAT_EQ(m->GetTextureOffset("_MainTex").y, 0.5f);
  EXPECT_FLOAT_EQ(m->GetTextureScale("_MainTex").x, 0.5f);
  step(10);
  // The four frames are long over after 11 steps; a sheet that does not loop stays on its last
  // frame, 3.
  EXPECT_EQ(uv->frame(), 3);
  EXPECT_EQ(ender->ends, 1);
}

TEST_F(Fx, ViewportsPlaceTheProjectionAndScreenPointsGoBackToTheWorld) {
  engine::Screen::setSize(1000, 500);
  auto* g = GameObject::Create("cam");
  auto* cam = g->AddComponent<engine::Camera>();
  const engine::Vector3 world{1, 2, 12.5f};
  const engine::Vector3 screen = cam->WorldToScreenPoint(world);
  // The way back needs the depth, which the screen point carries in z.
  const engine::Vector3 back = cam->ScreenToWorldPoint(screen);
  EXPECT_NEAR(back.x, world.x, 1e-3);
  EXPECT_NEAR(back.y, world.y, 1e-3);
  EXPECT_NEAR(back.z, world.z, 1e-3);
  // Only x differs from the full screen; the width and height stay 1, so the picture shifts
  // without being scaled.
  cam->rect = engine::Rect(0.01f, 0, 1, 1);
  const engine::Vector3 moved = cam->WorldToScreenPoint(world);
  EXPECT_NEAR(moved.x - screen.x, 10, 1e-3);  // 0.01 of 1000 pixels
  EXPECT_NEAR(moved.y, screen.y, 1e-3);
}

TEST_F(Fx, ALineRendererKeepsItsPointsAndWidths) {
  GameObject* g = make(R"({"name": "bolt", "components": [
      {"type": "LineRenderer", "startWidth": 0.2, "endWidth": 0.1, "positions": [[0, 0, 0], [1, 1, 0]]}]})");
  ASSERT_TRUE(g);
  auto* line = g->GetComponent<engine::LineRenderer>();
  EXPECT_EQ(line->positionCount(), 2);
  EXPECT_FLOAT_EQ(line->GetPosition(1).y, 1);
  EXPECT_FLOAT_EQ(line->startWidth, 0.2f);
  line->SetPosition(5, {9, 9, 9});  // out of range: ignored
  // Index 1 is the last point, and writing to index 5 must not grow the list.
  EXPECT_EQ(line->positionCount(), 2);
}

class Tint : public engine::ImageEffect {
 public:
  // Null means a plain copy; the test sets it between two runs to compare both paths.
  std::shared_ptr<engine::Material> material;
  void OnRenderImage(const engine::RenderImage& source, engine::RenderImage& destination) override {
    if (material) engine::Graphics::Blit(source, destination, *material);
    else engine::Graphics::Blit(source, destination);
  }
};

TEST_F(Fx, ImageEffectsRunInOrderAndRecordTheirMaterial) {
  auto* g = GameObject::Create("cam");
  auto* cam = g->AddComponent<engine::Camera>();
  auto* plain = g->AddComponent<Tint>();
  engine::RenderImage picture(2, 2, engine::Color::red());
  engine::ApplyImageEffects(*cam, picture);
  EXPECT_EQ(picture.pixels.size(), 4u);
  // A blit without a material leaves drawnWith empty, which tells the two runs apart.
  EXPECT_FALSE(picture.drawnWith);
  plain->material = std::make_shared<engine::Material>(engine::Shader::Find("Standard"));
  plain->material->SetFloat("_Strength", 2);
  engine::ApplyImageEffects(*cam, picture);
  ASSERT_TRUE(picture.drawnWith);
  EXPECT_FLOAT_EQ(picture.drawnWith->GetFloat("_Strength"), 2);
  // Drawing through the material still carries the red pixels over, down to the last of the four.
  EXPECT_EQ(picture.pixels[3].r, 1);
}

TEST_F(Fx, CopiesShareRendererMaterialsUntilOneAsksForItsOwn) {
  GameObject* a = make(R"({"name": "fx", "components": [
      {"type": "ParticleSystemRenderer", "materials": [{"shader": "Standard", "color": [1, 1, 1, 1]}]}]})");
  ASSERT_TRUE(a);
  GameObject* b = engine::Instantiate(*a);
  auto* ra = a->GetComponent<engine::ParticleSystemRenderer>();
  auto* rb = b->GetComponent<engine::ParticleSystemRenderer>();
  // This compares pointers: after the copy both renderers refer to one material object.
  EXPECT_EQ(ra->sharedMaterial(), rb->sharedMaterial());
  // Asking through material() gives this renderer a material of its own before the color is
  // written. Written through sharedMaterial(), the alpha of 0 would reach the copy too.
  ra->material()->setColor({1, 1, 1, 0});
  EXPECT_NE(ra->sharedMaterial(), rb->sharedMaterial());
  EXPECT_FLOAT_EQ(rb->sharedMaterial()->color().a, 1);
}

}  // namespace
