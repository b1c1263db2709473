// The direct path: merged requests, reference counts of a bundle and its
// dependencies, the wait list with its survival times, every bulk unload
// policy, pinning and gc_type, and failures.
#include "AssetsFixture.h"
#include "update/FileDigest.h"

using namespace assetstest;

namespace {

// The bundles are written with this key and LoadUnit::key is set to the same value; the two must
// agree for the scrambled bundles to load.
constexpr int kKey = 77;

// Fixture that writes a small bundle graph, initializes the resource manager and then switches it
// to the direct path. Its helpers load through the manager and read its tables:
// m_LoadedAssetBundles with the user counts, and WaitForUnLoads with the released bundles that are
// still loaded.
class DirectPath : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // Each path is listed with its dependencies. ui/b and 3dmodel/r1001 share lib/base and the
    // others stand alone, so tests can tell shared from private bundles. The unload policies pick
    // their victims by kind, so the folders and names matter.
    const std::vector<std::pair<std::string, std::vector<std::string>>> graph = {
        {"lib/base.varn3d", {}},
        {"ui/b.varn3d", {"lib/base.varn3d"}},
        {"ui/chat_box.varn3d", {}},
        {"3dmodel/r1001.varn3d", {"lib/base.varn3d"}},
        {"3dmodel/r1002.varn3d", {}},
        {"effect/eff_fire.varn3d", {}},
        {"common.varn3d", {}}};
    storeManifest(graph);
    for (const auto& [path, deps] : graph) {
      std::string stem = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      // Cuts the 7 characters of ".varn3d". For example "ui/b.varn3d" becomes "b.varn3d" and then
      // "b", so that bundle holds b_view and b_icon.
      stem = stem.substr(0, stem.size() - 7);
      storeBundle(path, {templ(stem + "_view"), sprite(stem + "_icon")}, kKey);
    }
    LoadUnit::key = kKey;
    ASSERT_TRUE(initialize());
    // Turned off only after initialize has finished, so every load a test makes takes the direct
    // path.
    resources->newLoad = false;
    // The manifest bundle is loaded directly too; keep the table to what tests load.
    resources->DoUnLoad(resources->m_LoadedAssetBundles.findShared("StreamingAssets"));
    // count goes up once per bundle loaded, so it is zeroed to leave out the manifest. Clearing
    // the log likewise removes the unload message just caused.
    resources->count = 0;
    capture->clear();
  }

  Answer load(const std::string& abName, const std::string& asset) {
    Answer answer;
    // The callback fills the local answer, so the method steps until it has run before returning
    // the result.
    resources->LoadPrefab(abName, asset, record(answer));
    EXPECT_TRUE(stepUntil([&] { return answer.called; })) << abName;
    return answer;
  }

  int users(const std::string& path) {
    AssetBundleInfo* info = resources->m_LoadedAssetBundles.find(path);
    // Counts can really fall below zero, so a bundle that is not loaded needs a value that no test
    // reaches by releasing.
    return info ? info->m_ReferencedCount : -999;
  }
  bool loaded(const std::string& path) { return resources->m_LoadedAssetBundles.contains(path); }
  bool waiting(const std::string& path) {
    for (const auto& w : resources->WaitForUnLoads)
      if (w->m_abName == path) return true;
    return false;
  }
  // Steps until `seconds` of scaled time have passed.
  void wait(double seconds) {
    const double end = engine::Time::time() + seconds;
    // The step limit is what the given seconds need at this delta plus ten spare, so a clock that
    // stands still ends the loop instead of hanging it.
    stepUntil([&] { return engine::Time::time() >= end; }, int(seconds / delta) + 10);
  }
};

TEST_F(DirectPath, ALoadCountsOneUserOfTheBundleAndOfEachDependency) {
  Answer a = load("b", "b_view");
  ASSERT_EQ(a.objects.size(), 1u);
  EXPECT_EQ(objectName(a.objects[0]), "b_view");
  EXPECT_EQ(users("ui/b.varn3d"), 1);
  EXPECT_EQ(users("lib/base.varn3d"), 1);
  EXPECT_EQ(resources->m_Dependencies.at("ui/b.varn3d"), std::vector<std::string>{"lib/base.varn3d"});
  // DependRoot is the reverse of m_Dependencies: it lists the bundles loaded on top of a
  // dependency, which have to go before it does.
  EXPECT_EQ(resources->DependRoot.at("lib/base.varn3d"), std::vector<std::string>{"ui/b.varn3d"});
  EXPECT_EQ(resources->count, 2);  // scrambled bundles load on this path as well
  EXPECT_TRUE(resources->m_LoadRequests.empty());
}

// All three requests are made before any step, so they join one pending fetch. Each still counts
// as a user of the bundle and of its dependency, hence 3 on both, while only two bundles are
// loaded.
TEST_F(DirectPath, RequestsForOneBundleShareOneFetchAndAreAnsweredInOrder) {
  std::vector<std::string> order;
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadPrefab("b", "b_view", [&](const ObjectArray* o) { order.push_back("first:" + objectName(o->at(0))); });
  resources->LoadPrefab("b", std::vector<std::string>{"b_view", "nope"}, lua);
  resources->LoadPrefab("b", "b_view", [&](const ObjectArray* o) { order.push_back("third:" + objectName(o->at(0))); });
  // order records just the two host callbacks. The script's request lies between them, so it has
  // been answered too once the third arrives.
  ASSERT_TRUE(stepUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first:b_view", "third:b_view"}));
  ASSERT_EQ(luaCalls->calls.size(), 1u);
  ASSERT_TRUE(luaCalls->calls[0]);
  EXPECT_EQ(luaCalls->calls[0]->size(), 2u);
  EXPECT_EQ(luaCalls->calls[0]->at(1), nullptr);  // an empty slot for the missing asset
  EXPECT_EQ(luaCalls->released, 1);
  EXPECT_EQ(requestsFor("ui/b.varn3d"), 1u);
  EXPECT_EQ(resources->count, 2);
  EXPECT_EQ(users("ui/b.varn3d"), 3);
  EXPECT_EQ(users("lib/base.varn3d"), 3);
}

TEST_F(DirectPath, ReleasingTwiceWithOneUserLogsMinusOneAndWaitsOnce) {
  load("b", "b_view");
  // The count goes from 1 to 0 on the bundle and on its dependency, and both enter the wait list.
  resources->UnloadAssetBundle("b", false);
  EXPECT_TRUE(waiting("ui/b.varn3d"));
  EXPECT_TRUE(waiting("lib/base.varn3d"));
  resources->UnloadAssetBundle("b", true);  // isThorough changes nothing
  EXPECT_TRUE(capture->contains("UnloadAssetBundleInternal..ui/b.varn3d_-1"));
  EXPECT_TRUE(capture->contains("UnloadAssetBundleInternal..lib/base.varn3d_-1"));
  // The second release took both counts from 0 to -1 but queued neither again, so there are two
  // entries and not four.
  EXPECT_EQ(resources->WaitForUnLoads.size(), 2u);
  EXPECT_EQ(users("ui/b.varn3d"), -1);  // not clamped
  EXPECT_TRUE(loaded("ui/b.varn3d"));   // only a policy unloads
}

TEST_F(DirectPath, ANewUserTakesABundleOutOfTheWaitList) {
  load("b", "b_view");
  resources->UnloadAssetBundle("b", false);
  ASSERT_TRUE(waiting("ui/b.varn3d"));
  // The bundle is still loaded while it waits, so this load raises the count from 0 back to 1 and
  // cancels the pending unload for the dependency as well.
  load("b", "b_view");
  EXPECT_FALSE(waiting("ui/b.varn3d"));
  EXPECT_FALSE(waiting("lib/base.varn3d"));
  EXPECT_EQ(resources->m_LoadedAssetBundles.find("ui/b.varn3d")->unLoadTime, 0);
  EXPECT_EQ(users("ui/b.varn3d"), 1);
}

// One survival case. Both keptAfter and goneAfter are measured from the release, so the test waits
// for the first and then only for the difference.
struct Survival {
  const char* label;
  float survival;   // SetAbSurvivalTime; 0: none
  float timeScale;
  double keptAfter;  // still loaded after this many scaled seconds
  double goneAfter;  // unloaded by UnLoadUnUsedBundle after this many
};

class DirectSurvival : public DirectPath, public ::testing::WithParamInterface<Survival> {};

TEST_P(DirectSurvival, ReleasedBundlesSurviveTheirGraceTime) {
  const auto& c = GetParam();
  load("r1002", "r1002_view");
  if (c.survival > 0) resources->SetAbSurvivalTime("r1002", c.survival);
  // Set before the release, because the unload deadline is fixed at that moment from the current
  // time scale.
  engine::Time::setTimeScale(c.timeScale);
  const double released = engine::Time::time();
  resources->UnloadAssetBundle("r1002", false);
  // The grace time is multiplied by the time scale, so it lasts equally long in real time at any
  // speed. With a survival of 20 at scale 1 the deadline is release + 20: still loaded at 19.5,
  // gone at 20.3.
  EXPECT_NEAR(resources->m_LoadedAssetBundles.find("3dmodel/r1002.varn3d")->unLoadTime,
              released + double(c.survival > 0 ? c.survival : AppConst::GC_TIME) * c.timeScale, 1e-4);
  wait(c.keptAfter);
  resources->UnLoadUnUsedBundle();
  EXPECT_TRUE(loaded("3dmodel/r1002.varn3d"));
  wait(c.goneAfter - c.keptAfter);
  resources->UnLoadUnUsedBundle();
  EXPECT_FALSE(loaded("3dmodel/r1002.varn3d"));
  EXPECT_TRUE(capture->contains("3dmodel/r1002.varn3d has been unloaded successfully True"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectSurvival,
                         ::testing::Values(Survival{"gcTime", 0, 1, 4.5, 5.3},
                                           Survival{"ownSurvival", 20, 1, 19.5, 20.3},
                                           Survival{"scaledTime", 0, 2, 9.5, 10.5}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DirectPath, UnLoadUnUsedBundleCountUnloadsAtMostNExpiredOnesFromTheFront) {
  load("r1002", "r1002_view");
  load("eff_fire", "eff_fire_view");
  resources->UnloadAssetBundle("r1002", false);
  resources->UnloadAssetBundle("eff_fire", false);
  // Six seconds at normal speed is past the default grace time, so both bundles have expired and
  // only the limit of 1 keeps the second. The one released first is at the front.
  wait(6);
  resources->UnLoadUnUsedBundleCount(1);
  EXPECT_TRUE(capture->containsExact("UnLoadUnUsedBundle:1", engine::LogLevel::Warning));
  EXPECT_FALSE(loaded("3dmodel/r1002.varn3d"));
  EXPECT_TRUE(loaded("effect/eff_fire.varn3d"));
  EXPECT_EQ(resources->WaitForUnLoads.size(), 1u);
}

TEST_F(DirectPath, ADependencyTakesTheBundlesLoadedOnTopOfItDownFirst) {
  load("b", "b_view");
  load("r1001", "r1001_view");
  // Unloading the shared dependency directly, while both bundles above it still have a user, must
  // take those two down first.
  resources->DoUnLoad(resources->m_LoadedAssetBundles.findShared("lib/base.varn3d"));
  EXPECT_FALSE(loaded("ui/b.varn3d"));
  EXPECT_FALSE(loaded("3dmodel/r1001.varn3d"));
  EXPECT_FALSE(loaded("lib/base.varn3d"));
  auto texts = capture->texts();
  auto at = [&](const std::string& s) {
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i].find(s) != std::string::npos) return long(i);
    return -1L;
  };
  EXPECT_LT(at("ui/b.varn3d has been unloaded"), at("lib/base.varn3d has been unloaded"));
  EXPECT_LT(at("3dmodel/r1001.varn3d has been unloaded"), at("lib/base.varn3d has been unloaded"));
  // A line that was not found gives -1, which would also satisfy the comparison above, so this
  // confirms that the message was really logged.
  EXPECT_GE(at("ui/b.varn3d has been unloaded"), 0);
  EXPECT_FALSE(capture->contains("GetRealAssetPath Failed:"));
}

TEST_F(DirectPath, ABundleWhoseDependencyIsGoneDoesNotCountAsLoaded) {
  load("b", "b_view");
  ASSERT_TRUE(resources->GetLoadedAssetBundle("ui/b.varn3d"));
  // Removes only the table entry of the dependency, leaving ui/b listed as loaded.
  // GetLoadedAssetBundle checks the dependencies too and so answers null.
  resources->m_LoadedAssetBundles.erase("lib/base.varn3d");
  EXPECT_EQ(resources->GetLoadedAssetBundle("ui/b.varn3d"), nullptr);
  // A new request loads the dependency again and answers.
  Answer again = load("b", "b_view");
  EXPECT_EQ(objectName(again.objects.at(0)), "b_view");
  EXPECT_TRUE(resources->GetLoadedAssetBundle("ui/b.varn3d"));
}

TEST_F(DirectPath, UnLoadOneSkipsChatAndSharedAssetsEvenWhenFirst) {
  load("chat_box", "chat_box_view");
  load("r1002", "r1002_view");
  load("eff_fire", "eff_fire_view");
  // chat_box was loaded first but is passed over, so r1002 is the first candidate. Exactly one
  // bundle goes, and it goes although it still has a user and was never released.
  resources->UnLoadOne();
  EXPECT_TRUE(loaded("ui/chat_box.varn3d"));
  EXPECT_FALSE(loaded("3dmodel/r1002.varn3d"));
  EXPECT_TRUE(loaded("effect/eff_fire.varn3d"));
  EXPECT_TRUE(capture->contains("UnLoadOne:3dmodel/r1002.varn3d"));
}

TEST_F(DirectPath, ModelAndEffectPoliciesTakeTheirKindAndLeavePinnedOnes) {
  for (const char* n : {"b", "r1001", "r1002", "eff_fire"}) load(n, std::string(n) + "_view");
  resources->SetAbForever("r1002");
  // Works on loaded bundles whatever their user count: r1001 goes with one user, r1002 stays
  // because it is pinned. ui/b survives although it shares lib/base with r1001.
  resources->UnLoadAllModel();
  EXPECT_FALSE(loaded("3dmodel/r1001.varn3d"));
  EXPECT_TRUE(loaded("3dmodel/r1002.varn3d"));
  EXPECT_TRUE(loaded("effect/eff_fire.varn3d"));
  EXPECT_TRUE(loaded("ui/b.varn3d"));
  resources->UnLoadAllBattleEff();
  EXPECT_FALSE(loaded("effect/eff_fire.varn3d"));
  EXPECT_TRUE(loaded("ui/b.varn3d"));
}

TEST_F(DirectPath, UnLoadAllBundleUnpinsAndUnloadsEverything) {
  load("common", "common_view");
  load("b", "b_view");
  resources->UnloadAssetBundle("b", false);
  // Loading common pins it without a SetAbForever call. This precondition makes the test cover a
  // pinned bundle next to a released one.
  ASSERT_TRUE(resources->m_LoadedAssetBundles.find("common.varn3d")->m_forever);
  resources->UnLoadAllBundle();
  EXPECT_TRUE(capture->contains("UnLoadAllBundle:common.varn3d_False"));
  EXPECT_EQ(resources->m_LoadedAssetBundles.size(), 0u);
  EXPECT_TRUE(resources->WaitForUnLoads.empty());
}

TEST_F(DirectPath, PinnedBundlesAreNeverCountedNorReleased) {
  load("common", "common_view");
  AssetBundleInfo* info = resources->m_LoadedAssetBundles.find("common.varn3d");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->m_forever);
  // A pinned bundle gets no user counted on load, and releasing it neither lowers the count nor
  // queues it.
  EXPECT_EQ(info->m_ReferencedCount, 0);
  resources->UnloadAssetBundle("common", false);
  EXPECT_TRUE(resources->WaitForUnLoads.empty());
  resources->UnLoadUnUsedBundle();
  resources->UnLoadAllModel();
  EXPECT_TRUE(loaded("common.varn3d"));

  // Pinning by name works for a bundle loaded later, and SetAbForever pins a loaded one.
  load("eff_fire", "eff_fire_view");
  // Here the load had already counted a user before the pin was set; the release must still leave
  // the bundle off the wait list.
  resources->SetAbForever("eff_fire");
  resources->UnloadAssetBundle("eff_fire", false);
  EXPECT_TRUE(resources->WaitForUnLoads.empty());
}

class GcType : public DirectPath, public ::testing::WithParamInterface<bool> {};

TEST_P(GcType, DecidesWhetherObjectsTakenFromAnUnloadedBundleDie) {
  // The flag has to be set before the unload, which uses it to decide whether objects taken from
  // the bundle are destroyed along with it.
  AppConst::gc_type = GetParam();
  Answer a = load("r1002", "r1002_view");
  engine::Handle<engine::GameObject> view(dynamic_cast<engine::GameObject*>(a.objects.at(0)));
  ASSERT_TRUE(view);
  resources->UnloadAssetBundle("r1002", false);
  wait(6);
  resources->UnLoadUnUsedBundle();
  EXPECT_FALSE(loaded("3dmodel/r1002.varn3d"));
  // The handle turns false when its object is destroyed: with gc_type true the view is gone, with
  // false it outlives its bundle.
  EXPECT_EQ(bool(view), !GetParam());
  EXPECT_TRUE(capture->contains(std::string("3dmodel/r1002.varn3d has been unloaded successfully ") +
                                (GetParam() ? "True" : "False")));
}

INSTANTIATE_TEST_SUITE_P(Both, GcType, ::testing::Bool());

TEST_F(DirectPath, AFailedLoadTellsOnlyTheScriptsAndRemovesABrokenModelFile) {
  // Replaces the bundle's file with bytes that cannot be read as one, so the file is found but
  // loading it fails.
  writeFile(dataPath + "3dmodel/r1002.varn3d", bytesOf("not a bundle"));
  bool hostCalled = false;
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadPrefab("r1002", "r1002_view", [&](const ObjectArray*) { hostCalled = true; });
  resources->LoadPrefab("r1002", std::vector<std::string>{"r1002_view"}, lua);
  // The structured binding is captured through a named reference, since lambdas could not capture
  // structured bindings directly before C++20.
  ASSERT_TRUE(stepUntil([&, &calls = luaCalls] { return !calls->calls.empty(); }));
  // Some extra steps give a late host callback the chance to arrive before the test asserts that
  // there was none.
  step(3);
  EXPECT_FALSE(hostCalled);
  // A script learns of the failure through a call without a value, and its callback is then
  // released once.
  EXPECT_FALSE(luaCalls->calls[0].has_value());
  EXPECT_EQ(luaCalls->released, 1);
  EXPECT_TRUE(capture->contains("gamelog   加载错误 ............." + resources->m_BaseDownloadingURL +
                                "3dmodel/r1002.varn3d_"));
  EXPECT_TRUE(capture->contains("OnLoadAsset--->>>3dmodel/r1002.varn3d"));
  EXPECT_FALSE(FileDigest::Exists(dataPath + "3dmodel/r1002.varn3d"));
  EXPECT_TRUE(resources->m_LoadRequests.empty());
}

TEST_F(DirectPath, AMissingBundleIsFetchedFromTheCdnAndFailsCleanly) {
  auto [lua, luaCalls] = luaRecorder();
  // zz is in neither the manifest nor the local files, so the request goes to WebUrl. The script
  // must still get an answer when that fails.
  resources->LoadPrefab("zz", std::vector<std::string>{"x"}, lua);
  ASSERT_TRUE(stepUntil([&, &calls = luaCalls] { return !calls->calls.empty(); }));
  EXPECT_TRUE(capture->contains("gamelog   加载错误 ............." + AppConst::WebUrl + "StreamingAssets/zz.varn3d_"));
}

TEST_F(DirectPath, GetPrefabAnswersFromALoadedBundleAndCountsAUser) {
  EXPECT_EQ(resources->GetPrefab("b", "b_view"), nullptr);
  load("b", "b_view");
  engine::GameObject* view = resources->GetPrefab("b", "b_view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->name(), "b_view");
  // GetPrefab adds a user to the bundle and to its dependency, so a caller has to release it just
  // as after a load.
  EXPECT_EQ(users("ui/b.varn3d"), 2);
  EXPECT_EQ(users("lib/base.varn3d"), 2);
}

TEST_F(DirectPath, SpritesGoOnImagesWhetherTheBundleIsLoadedOrNot) {
  auto* go = engine::GameObject::Create("icon");
  auto* image = go->AddComponent<engine::Image>();
  // Starts disabled, so the later check proves that setting the sprite also enables the image.
  image->setEnabled(false);
  auto [lua, luaCalls] = luaRecorder();
  resources->SetSourceForImage(image, "b", "b_icon", lua);
  ASSERT_TRUE(stepUntil([&, &calls = luaCalls] { return !calls->calls.empty(); }));
  EXPECT_EQ(image->sprite, "b_icon");
  EXPECT_TRUE(image->enabled());
  // The script receives the image that was changed, not the sprite.
  EXPECT_EQ(luaCalls->calls[0]->at(0), image);
  EXPECT_EQ(luaCalls->released, 1);

  // Loaded now: answered at once.
  auto [lua2, luaCalls2] = luaRecorder();
  // The bundle is loaded by now, so no step is needed. When the sprite is missing, the script is
  // not called and the image keeps its old sprite.
  resources->SetSourceForImage(image, "b", "base_icon", lua2);
  EXPECT_EQ(luaCalls2->calls.size(), 0u);  // base_icon lives in another bundle
  EXPECT_TRUE(capture->contains("加载图片失败：abname=ui/b.varn3d,asset=base_icon"));
  EXPECT_EQ(image->sprite, "b_icon");
  // A full bundle path works as well as the short name. lib/base is already loaded as a dependency
  // of b, so the sprite is set within the call, and the script callback may be null.
  resources->SetSourceForImage(image, "lib/base.varn3d", "base_icon", nullptr);
  EXPECT_EQ(image->sprite, "base_icon");
}

TEST_F(DirectPath, TaskOnlyOperationsRefuseAndListingShowsCounts) {
  // Load units belong to the other loading path; with newLoad off the call logs an error and gives
  // null.
  EXPECT_EQ(resources->GetLoadUnit("ui/b.varn3d"), nullptr);
  EXPECT_TRUE(capture->containsExact("非newLoad,请调用GetLoadedAssetBundle接口", engine::LogLevel::Error));
  load("b", "b_view");
  resources->ShowAllBundle();
  EXPECT_TRUE(capture->contains("ui/b.varn3d_1"));
  EXPECT_TRUE(capture->contains("lib/base.varn3d_1"));
}

TEST_F(DirectPath, DestroyingAResGCBehaviourReleasesItsBundle) {
  Answer a = load("b", "b_view");
  auto* effect = engine::Instantiate(*dynamic_cast<engine::GameObject*>(a.objects.at(0)));
  // Instantiating adds no user by itself. The component takes over the one that the load counted,
  // so destroying the copy brings the count from 1 to 0 and queues the bundle.
  effect->AddComponent<ResGCBehaviour>()->abName = "b";
  auto* bare = engine::GameObject::Create("bare");
  bare->AddComponent<ResGCBehaviour>();  // no bundle: nothing to release
  engine::Destroy(effect);
  engine::Destroy(bare);
  step();
  EXPECT_EQ(users("ui/b.varn3d"), 0);
  EXPECT_TRUE(waiting("ui/b.varn3d"));
}

}  // namespace
