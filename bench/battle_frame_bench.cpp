// Macro benchmark: a battle frame. The demo's battle root and a forward
// layer, 500 pooled effects live (two looping particle systems each) and
// 200 damage numbers in their fixed motion, stepped at 60 frames per
// second. Prints, in one run:
//   - the frame time with the effects and numbers against an empty frame of
//     the same scene (the roots, cameras and managers, nothing playing);
//   - heap allocations per frame once the pools are warm, for frames with
//     only the pooled effects live and for frames with the numbers moving;
//   - the cost of taking a pooled effect against instantiating a fresh copy
//     of its template (goal: at most a tenth).
// Usage: battle_frame_bench [FRAMES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "assets/AssetUtil.h"
#include "assets/ObjectPoolManager.h"
#include "battle/BattleComponents.h"
#include "battle/BattleManager.h"
#include "battle/EffectComponents.h"
#include "battle/EffectManager.h"
#include "core/Facade.h"
#include "engine/Canvas.h"
#include "engine/Clock.h"
#include "engine/ComponentRegistry.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/ParticleSystem.h"
#include "engine/SceneLoader.h"
#include "engine/TagsAndLayers.h"
#include "engine/Tween.h"
#include "engine/UIComponents.h"
#include "launcher/LauncherComponents.h"
#include "startup/InstallHost.h"

namespace {
std::atomic<size_t> allocations{0};
}

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using engine::GameObject;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void step() { engine::Engine::instance().step(); }

GameObject* effectTemplate() {
  GameObject* root = GameObject::CreateAsset("Fx_Aura");
  GameObject* glow = GameObject::CreateAsset("glow");
  glow->transform().SetParent(&root->transform(), false);
  for (GameObject* g : {root, glow}) {
    auto* ps = g->AddComponent<engine::ParticleSystem>();
    ps->main.loop = true;
    ps->main.duration = 1;
    ps->main.startLifetime = engine::MinMaxCurve(0.5f);
    ps->main.maxParticles = 20;
    ps->emission.rateOverTime = 20;
    g->AddComponent<engine::ParticleSystemRenderer>();
  }
  return root;
}

struct Phase {
  double seconds = 0;
  size_t allocations = 0;
  int frames = 0;
};

template <class F>
Phase measure(int frames, F&& beforeEach) {
  Phase p;
  for (int i = 0; i < frames; ++i) {
    beforeEach(i);
    const size_t before = allocations.load();
    const auto t = Clock::now();
    step();
    p.seconds += seconds(t);
    p.allocations += allocations.load() - before;
    ++p.frames;
  }
  return p;
}

// The pooled road of CreateEffectWithType for `count` effects, one function
// so a profiler can be pointed at it
// (valgrind --tool=callgrind --toggle-collect='*takePooled*').
[[gnu::noinline]] void takePooled(ObjectPoolManager& pools, int count, std::vector<GameObject*>& taken) {
  const std::string pooledName = "Fx_Aura-pool";
  for (int i = 0; i < count; ++i) {
    GameObject* g = pools.GetWithType("Battle", "fx_aura_Fx_Aura");
    if (g->name() != pooledName) g->setName(pooledName);
    auto* e = g->GetComponent<ParticleAutoDestruction>();
    e->duration = 10;
    e->Reset();
    taken.push_back(g);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 40) : 600;
  engine::Log::setStderrEnabled(false);
  engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(1.0 / 60));
  InstallHost();
  registerLauncherComponents();

  // The scene: the forward layer and the demo's battle root.
  engine::Tags::declare("ForwardRoot");
  engine::LayerMask::define("Forward", 8);
  GameObject* canvas = GameObject::Create("ForwardCanvas", engine::TransformKind::Rect);
  canvas->AddComponent<engine::Canvas>();
  GameObject* forward = GameObject::Create("ForwardRoot", engine::TransformKind::Rect);
  forward->setTag("ForwardRoot");
  forward->transform().SetParent(&canvas->transform(), false);
  auto made = engine::LoadTemplateFile(std::string(VELMOR_SOURCE_DIR) + "/content/demo/bundles/battle/BattleRoot.prefab.json");
  if (!made.ok) {
    std::fprintf(stderr, "battle_frame_bench: %s\n", made.error.c_str());
    return 1;
  }
  engine::Instantiate(*made.root);
  GameObject::Create("GameManager");
  AppFacade& app = AppFacade::Instance();
  auto* pools = app.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
  auto* battle = app.AddManager<BattleManager>(ManagerName::Battle);
  auto* effects = app.AddManager<EffectManager>(ManagerName::Effect);
  engine::Transform* layer = battle->GetEffectLayer();

  // The pooled family, as the load path makes it.
  GameObject* templ = effectTemplate();
  auto* end = templ->AddComponent<ParticleAutoDestruction>();
  end->poolType = "Battle";
  end->poolName = "fx_aura_Fx_Aura";
  pools->CreatePoolWithType("Battle", "fx_aura_Fx_Aura", "", 1, 2000, templ);

  // 200 damage numbers, restarted in groups.
  std::vector<GameObject*> numbers;
  for (int i = 0; i < 200; ++i) {
    auto* n = GameObject::Create("CommonHurtNum", engine::TransformKind::Rect);
    n->AddComponent<engine::Text>()->text = "-" + std::to_string(100 + i);
    n->transform().SetParent(&forward->transform(), false);
    numbers.push_back(n);
  }
  auto startNumbers = [&] {
    for (GameObject* n : numbers)
      battle->DoHurtTxtMove2(n, {}, {1, 1, 1}, 0, 0, {}, {}, {}, {});
  };

  for (int i = 0; i < 30; ++i) step();
  const Phase empty = measure(frames, [](int) {});

  // 500 effects from the pool (a warm-up round first fills it).
  auto take = [&](int count) {
    effects->CreateEffectWithTypeFromPool("Battle", "fx_aura_Fx_Aura", "Fx_Aura", {}, {}, count);
  };
  take(500);
  for (int i = 0; i < 700; ++i) step();  // the 10 s limit sends them back
  take(500);
  // A copy of the list: re-parenting changes the pool root's children.
  const std::vector<engine::Transform*> parked = pools->GetPoolWithType("Battle", "fx_aura_Fx_Aura")->poolRoot->children();
  for (engine::Transform* fx : parked)
    if (fx->gameObject().activeSelf()) fx->SetParent(layer, false);
  for (int i = 0; i < 10; ++i) step();
  const Phase fxOnly = measure(std::min(frames, 500), [](int) {});

  // And the numbers: each round of 40 frames stays inside their 0.76 s motion.
  // The effects' 10 s start again, so all 500 stay live through the rounds.
  for (auto* fx : layer->children())
    if (auto* e = fx->gameObject().GetComponent<ParticleAutoDestruction>()) e->Reset();
  startNumbers();  // a warm-up round: the tween list takes its size
  for (int i = 0; i < 50; ++i) step();
  Phase both;
  size_t startAllocations = 0;
  // Rounds of 50 frames, under the effects' 10 s.
  for (int done = 0; done < std::min(frames, 500); done += 50) {
    const size_t before = allocations.load();
    startNumbers();
    startAllocations += allocations.load() - before;
    step();
    Phase round = measure(39, [](int) {});
    both.seconds += round.seconds;
    both.allocations += round.allocations;
    both.frames += round.frames;
    for (int i = 0; i < 10; ++i) step();  // the numbers finish
  }

  // Taking from the pool against a fresh copy of the template.
  constexpr int kCopies = 2000;
  auto* pool = pools->GetPoolWithType("Battle", "fx_aura_Fx_Aura").get();
  std::vector<GameObject*> taken;
  taken.reserve(kCopies);
  for (int i = 0; i < kCopies; ++i) taken.push_back(pool->NextAvailableObject());
  for (GameObject* g : taken) pools->ReleaseWithType("Battle", "fx_aura_Fx_Aura", g);
  taken.clear();
  auto t = Clock::now();
  takePooled(*pools, kCopies, taken);
  const double pooled = seconds(t);
  for (GameObject* g : taken) pools->ReleaseWithType("Battle", "fx_aura_Fx_Aura", g);
  taken.clear();
  t = Clock::now();
  for (int i = 0; i < kCopies; ++i) {
    GameObject* g = engine::Instantiate(*templ);
    g->setName("Fx_Aura");
    AssetUtil::RefreshShader(g);
    auto* e = g->GetComponent<ParticleAutoDestruction>();
    e->duration = 10;
    e->Reset();
    taken.push_back(g);
  }
  const double fresh = seconds(t);
  for (GameObject* g : taken) engine::Destroy(g);
  step();

  auto perFrameUs = [](const Phase& p) { return p.frames ? p.seconds / p.frames * 1e6 : 0; };
  auto allocsPerFrame = [](const Phase& p) { return p.frames ? double(p.allocations) / p.frames : 0; };
  std::printf("battle_frame_bench: %d frames at 60 fps, %d effects live\n", frames, layer->childCount());
  std::printf("  empty frame                          %9.1f us   %6.2f allocations/frame\n", perFrameUs(empty),
              allocsPerFrame(empty));
  std::printf("  500 pooled effects live              %9.1f us   %6.2f allocations/frame\n", perFrameUs(fxOnly),
              allocsPerFrame(fxOnly));
  std::printf("  + 200 damage numbers in motion       %9.1f us   %6.2f allocations/frame\n", perFrameUs(both),
              allocsPerFrame(both));
  std::printf("  battle frame / empty frame           %9.1f x\n", perFrameUs(both) / std::max(perFrameUs(empty), 1e-9));
  std::printf("  starting 200 numbers (per number)    %9.1f allocations\n",
              double(startAllocations) / (200.0 * std::max(1, (std::min(frames, 500) + 49) / 50)));
  std::printf("  take a pooled effect                 %9.2f us\n", pooled / kCopies * 1e6);
  std::printf("  instantiate a fresh one              %9.2f us\n", fresh / kCopies * 1e6);
  std::printf("  pooled / fresh                       %9.3f   (goal: at most 0.1)\n", pooled / fresh);
  return 0;
}
