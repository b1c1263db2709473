// Object pools and singleton objects.
#include "battle/EffectComponents.h"
#include "AssetsFixture.h"
#include "assets/ObjectPoolManager.h"
#include "assets/SingletonObjectManager.h"

using namespace assetstest;

namespace {


// Fixture with one pool manager on the host object and a two-level prefab, Spark with a child
// Glow. Tests take and return copies through the manager by pool name, then look straight into the
// pool's availableObjStack and template to see what was stored, destroyed or left alone.
class Pools : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    pools = host->AddComponent<ObjectPoolManager>();
    prefab = engine::GameObject::CreateAsset("Spark");
    child = engine::GameObject::CreateAsset("Glow");
    // The graphic sits on the child, not the root, so a copy's material and shader are right only
    // if the pool works through the whole hierarchy.
    child->transform().SetParent(&prefab->transform(), false);
    child->AddComponent<engine::Image>();
    engine::SetGraphicMaterial(*child->GetComponent<engine::Image>(),
                               std::make_shared<engine::Material>(engine::Shader::Create("UI/Default")));
  }

  static size_t liveChildren(engine::Transform* t) {
    size_t n = 0;
    for (auto* c : t->children()) n += c->isDestroyed() ? 0 : 1;
    return n;
  }

  ObjectPoolManager* pools = nullptr;
  engine::GameObject* prefab = nullptr;
  engine::GameObject* child = nullptr;
};

// The pool starts empty with room for 2, so the three Gets each create a copy. Returned in order
// 0, 1, 2, the first two fill the stack and the third is destroyed.
TEST_F(Pools, APoolKeepsAtMostMaxSizeReturnedCopiesAndDestroysTheRest) {
  auto pool = pools->CreatePool("spark", 0, 2, prefab);
  ASSERT_TRUE(pool);
  // Handles, not raw pointers: the third copy gets destroyed, and a handle then tests false where
  // a raw pointer would dangle.
  std::vector<engine::Handle<engine::GameObject>> taken;
  for (int i = 0; i < 3; ++i) taken.emplace_back(pools->Get("spark"));
  for (auto& h : taken) {
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->activeSelf());
  }
  for (auto& h : taken) pools->Release("spark", h.get());
  step();
  EXPECT_EQ(pool->availableObjStack.size(), 2u);
  EXPECT_FALSE(taken[0]->activeSelf());
  EXPECT_EQ(&taken[0]->transform().parent()->gameObject(), &pools->PoolRootObject()->gameObject());
  EXPECT_FALSE(taken[2]);  // the third did not fit
  // Last returned on top.
  EXPECT_EQ(pools->Get("spark"), taken[1].get());
}

// Each stored copy has its warming list beside it: taking past a copy
// destroyed while parked keeps the two in step.
TEST_F(Pools, ACopyDestroyedWhileParkedIsSkipped) {
  // After the three returns the stack holds 0, 1, 2 from bottom to top. With 1 destroyed, the
  // first Get yields 2, the next drops the dead entry and yields 0, and nothing is left.
  auto pool = pools->CreatePool("spark", 0, 5, prefab);
  std::vector<engine::Handle<engine::GameObject>> taken;
  for (int i = 0; i < 3; ++i) taken.emplace_back(pools->Get("spark"));
  for (auto& h : taken) pools->Release("spark", h.get());
  engine::Destroy(taken[1].get());
  step();
  EXPECT_EQ(pools->Get("spark"), taken[2].get());
  EXPECT_EQ(pools->Get("spark"), taken[0].get());
  EXPECT_TRUE(pool->availableObjStack.empty());
  // With nothing stored, Get builds a new copy, which must be neither of the two already out.
  engine::GameObject* made = pools->Get("spark");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->activeSelf());
  EXPECT_NE(made, taken[0].get());
  EXPECT_NE(made, taken[2].get());
  // A return and another take after the skip show that the stack and its warming lists still
  // match: the same object comes back.
  pools->Release("spark", made);
  EXPECT_EQ(pools->Get("spark"), made);
}

TEST_F(Pools, TakingFromAnEmptyPoolMakesNewActiveCopiesBeyondMaxSize) {
  // An initial size of 1 stores one copy at once, before anything is taken.
  auto pool = pools->CreatePool("spark", 1, 1, prefab);
  ASSERT_EQ(pool->availableObjStack.size(), 1u);
  std::vector<engine::GameObject*> got;
  // The first Get uses the stored copy and the other three create new ones. The maximum of 1
  // limits what is stored on return, not how many copies may be out.
  for (int i = 0; i < 4; ++i) got.push_back(pools->Get("spark"));
  for (auto* g : got) {
    ASSERT_TRUE(g);
    // activeInHierarchy also needs active ancestors. The stored copy still hangs below the pool
    // root, so this holds only while that root is active.
    EXPECT_TRUE(g->activeInHierarchy());
  }
  // A stored copy stays under the pool root, a new one sits at the scene root: callers re-parent.
  EXPECT_EQ(got[0]->transform().parent(), pools->PoolRootObject());
  EXPECT_EQ(got[1]->transform().parent(), nullptr);
  // Copies come from the pool's own inactive template copy, with shaders re-bound.
  ASSERT_TRUE(pool->poolObjectPrefab);
  EXPECT_FALSE(pool->poolObjectPrefab->activeSelf());
  // got[3] was created after the stored copy had gone, and its child 0 is the copy of Glow that
  // carries the Image.
  auto* image = got[3]->transform().GetChild(0)->gameObject().GetComponent<engine::Image>();
  ASSERT_TRUE(image && engine::GraphicMaterial(*image));
  EXPECT_EQ(engine::GraphicMaterial(*image)->shader(), engine::Shader::Find("UI/Default"));
}

TEST_F(Pools, ThePoolRootSitsUnderTheManagersObject) {
  engine::Transform* root = pools->PoolRootObject();
  EXPECT_EQ(root->gameObject().name(), "ObjectPool");
  EXPECT_EQ(root->parent(), &host->transform());
  // Asking again must give the same transform, or parked copies would be spread over several
  // roots.
  EXPECT_EQ(pools->PoolRootObject(), root);
}

TEST_F(Pools, ReturningToTheWrongPoolLogsAndLeavesTheObject) {
  auto a = pools->CreatePool("a", 0, 5, prefab);
  // Pool b really exists, so the refusal below comes from the name not matching pool a rather than
  // from an unknown name.
  pools->CreatePool("b", 0, 5, prefab);
  engine::GameObject* go = pools->Get("a");
  a->ReturnObjectToPool("b", go);
  // The message names the pool that was addressed, not the name passed in. The refused object
  // stays active and unstored, so it is still the caller's.
  EXPECT_TRUE(capture->containsExact("Trying to add object to incorrect pool a ", engine::LogLevel::Error));
  EXPECT_TRUE(go->activeSelf());
  EXPECT_TRUE(a->availableObjStack.empty());
}

TEST_F(Pools, UnknownNamesAreLogged) {
  // Taking from an unknown pool is logged as an error and gives null, while returning to one is
  // only a warning.
  EXPECT_EQ(pools->Get("none"), nullptr);
  EXPECT_TRUE(capture->containsExact("Invalid pool name specified: none", engine::LogLevel::Error));
  pools->Release("none", nullptr);
  EXPECT_TRUE(capture->containsExact("No pool available with name: none", engine::LogLevel::Warning));
  // Without a prefab no pool is made, and the name is not registered either, as the later lookup
  // shows.
  EXPECT_EQ(pools->CreatePool("x", 1, 1, nullptr), nullptr);
  EXPECT_TRUE(capture->contains("x"));
  EXPECT_EQ(pools->GetPool("x"), nullptr);
}

TEST_F(Pools, DestroyingAPoolDestroysWhatItStoresButNotWhatIsOut) {
  // Two copies are stored up front and one is taken, so each kind of object is watched by a
  // handle: one out, one stored, and the pool's own template.
  auto pool = pools->CreatePool("spark", 2, 5, prefab);
  engine::Handle<engine::GameObject> out(pools->Get("spark"));
  engine::Handle<engine::GameObject> stored(pool->availableObjStack.back().get());
  engine::Handle<engine::GameObject> templ(pool->poolObjectPrefab.get());
  pools->DestroyPool("spark");
  step();
  EXPECT_FALSE(stored);
  EXPECT_FALSE(templ);
  EXPECT_TRUE(out);
  EXPECT_EQ(pools->GetPool("spark"), nullptr);
  pools->DestroyPool("spark");  // unknown now: nothing
}

// Typed pools are keyed by type and then by name. Each remembers its bundle in abName, so
// destroying the type can give back the one user that each LoadPrefab below added.
TEST_F(Pools, TypedPoolsKeepTheFirstTemplateAndReleaseTheirBundlesWhenDestroyed) {
  storeManifest({{"effect/eff_fire.varn3d", {}}, {"effect/eff_ice.varn3d", {}}});
  storeBundle("effect/eff_fire.varn3d", {templ("fire")});
  storeBundle("effect/eff_ice.varn3d", {templ("ice")});
  ASSERT_TRUE(initialize());
  Answer fire, ice;
  resources->LoadPrefab("eff_fire", "fire", record(fire));
  resources->LoadPrefab("eff_ice", "ice", record(ice));
  ASSERT_TRUE(stepUntil([&] { return fire.called && ice.called; }));
  auto* fireTemplate = dynamic_cast<engine::GameObject*>(fire.objects.at(0));
  auto* iceTemplate = dynamic_cast<engine::GameObject*>(ice.objects.at(0));
  ASSERT_TRUE(fireTemplate && iceTemplate);

  pools->CreatePoolWithType("Battle", "fire", "eff_fire", 1, 10, fireTemplate);
  // The name is already in use within this type, so the first pool keeps its template and bundle.
  // The ignored call must not add a second release of eff_ice, whose use count ends at 0 and not
  // at -1.
  pools->CreatePoolWithType("Battle", "fire", "eff_ice", 1, 10, iceTemplate);  // ignored
  pools->CreatePoolWithType("Battle", "ice", "eff_ice", 1, 10, iceTemplate);
  pools->CreatePoolWithType("Battle", "plain", "", 1, 10, prefab);
  auto firePool = pools->GetPoolWithType("Battle", "fire");
  ASSERT_TRUE(firePool);
  EXPECT_EQ(firePool->abName, "eff_fire");
  // One "(Clone)" comes from the pool copying the prefab into its own template, the second from
  // copying that template for the caller.
  EXPECT_EQ(pools->GetWithType("Battle", "fire")->name(), "fire(Clone)(Clone)");
  EXPECT_EQ(pools->GetWithType("Battle", "nope"), nullptr);
  EXPECT_EQ(pools->GetWithType("Other", "fire"), nullptr);

  pools->DestroyTypePool("Battle");
  EXPECT_TRUE(capture->contains("destroy type pool:Battle"));
  // The type's entry stays in the table; only the pools inside it are removed.
  EXPECT_TRUE(pools->typeObjectPools.count("Battle"));
  EXPECT_TRUE(pools->typeObjectPools.at("Battle").empty());
  // Each bundle lost its one user and waits to be unloaded.
  EXPECT_EQ(LoadManager::loadTaskDict.at("effect/eff_fire.varn3d")->useCount, 0);
  EXPECT_EQ(LoadManager::loadTaskDict.at("effect/eff_ice.varn3d")->useCount, 0);
  EXPECT_EQ(LoadManager::WaitForUnLoads.size(), 2u);
}

TEST_F(Pools, OnlyEffectsGoBackIntoTypedPools) {
  // The component goes on the prefab before the pool copies it, so copies handed out carry it.
  // ReleaseWithType accepts only objects that have it.
  prefab->AddComponent<ParticleAutoDestruction>();
  pools->CreatePoolWithType("Battle", "spark", "", 0, 10, prefab);
  engine::GameObject* effect = pools->GetWithType("Battle", "spark");
  ASSERT_TRUE(effect);
  ASSERT_TRUE(effect->GetComponent<ParticleAutoDestruction>());

  auto* plain = engine::GameObject::Create("plain");
  // An object without the component is refused with an error and stays active, even though the
  // type and pool both exist.
  pools->ReleaseWithType("Battle", "spark", plain);
  EXPECT_TRUE(capture->containsExact("POOLNAME:spark", engine::LogLevel::Error));
  EXPECT_TRUE(plain->activeSelf());

  // An unknown type leaves the effect alive, which is why the same object can be returned properly
  // just below. An unknown pool name within a known type destroys it instead.
  pools->ReleaseWithType("Nope", "spark", effect);
  EXPECT_TRUE(capture->containsExact("pool Type not found.type=Nope,poolName=spark", engine::LogLevel::Error));

  pools->ReleaseWithType("Battle", "spark", effect);
  EXPECT_EQ(pools->GetPoolWithType("Battle", "spark")->availableObjStack.size(), 1u);
  EXPECT_FALSE(effect->activeSelf());

  // A pool name the type lacks: the effect is destroyed.
  engine::Handle<engine::GameObject> other(pools->GetWithType("Battle", "spark"));
  pools->ReleaseWithType("Battle", "gone", other.get());
  step();
  EXPECT_FALSE(other);
}

// ---- singletons ----

class Singletons : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    singletons = host->AddComponent<SingletonObjectManager>();
    prefab = engine::GameObject::CreateAsset("Guide");
  }
  SingletonObjectManager* singletons = nullptr;
  engine::GameObject* prefab = nullptr;
};

TEST_F(Singletons, OneInstancePerNameParkedInactiveUnderTheContainer) {
  singletons->CreateSingleton("guide", prefab);
  // A second creation under a taken name only logs. The instance is named after its key "guide",
  // not after the prefab "Guide".
  singletons->CreateSingleton("guide", engine::GameObject::CreateAsset("Other"));
  EXPECT_EQ(capture->count("Single object available has be Create already:guide"), 1u);
  ASSERT_TRUE(singletons->HasSingleton("guide"));
  engine::GameObject* first = singletons->GetSingleton("guide");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name(), "guide");
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(first->transform().parent(), singletons->RootTransform());
  EXPECT_EQ(singletons->RootTransform()->gameObject().name(), "SingleContainer");
  EXPECT_EQ(singletons->RootTransform()->parent(), &host->transform());
  // GetSingleton has already run once here, so handing the instance out does not clear idle.
  EXPECT_TRUE(singletons->M_SingletonPools.at("guide").idle);
  EXPECT_EQ(singletons->GetSingleton("guide"), first);  // the same object, not activated
}

TEST_F(Singletons, ReleasingHidesAndParksTheInstanceAgain) {
  singletons->CreateSingleton("guide", prefab);
  engine::GameObject* go = singletons->GetSingleton("guide");
  auto* elsewhere = engine::GameObject::Create("Panel");
  go->transform().SetParent(&elsewhere->transform(), false);
  go->transform().setLocalPosition({3, 4, 0});
  // The caller activates the instance itself, since GetSingleton returns it inactive.
  go->SetActive(true);
  singletons->ReleaseSingleton(go);
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(go->transform().parent(), singletons->RootTransform());
  EXPECT_EQ(go->transform().localPosition().x, 3);  // local placement kept
}

TEST_F(Singletons, UnknownNamesWarnAndUnregisteredObjectsAreIgnoredSilently) {
  EXPECT_EQ(singletons->GetSingleton("none"), nullptr);
  singletons->ReleaseSingleton(std::string("none"));
  EXPECT_EQ(capture->count("No Single object has Create or it was be Distroy. Please Create First.: none"), 2u);
  // Drops the two warnings above, so the final check sees only what the object overload logs.
  capture->clear();
  singletons->ReleaseSingleton(engine::GameObject::Create("stranger"));
  singletons->ReleaseSingleton(static_cast<engine::GameObject*>(nullptr));
  EXPECT_TRUE(capture->lines().empty());
}

}  // namespace
