// The resource manager on the task path: object arrays in request order,
// typed loads, failures, asynchronous asset loads, sprites for images,
// synchronous lookups and release through the load tasks.
#include "AssetsFixture.h"

using namespace assetstest;

namespace {

constexpr int kKey = 0x15A;  // only the low byte (0x5A) counts

class TaskPath : public AssetsTest {
 protected:
  // The order matters: the manifest, the bundles and the key must all be in place before
  // initialize, which reads the manifest. The log is cleared last so that start-up messages cannot
  // satisfy or spoil a test's own log checks.
  void SetUp() override {
    AssetsTest::SetUp();
    storeManifest({{"lib/base.varn3d", {}}, {"ui/b.varn3d", {"lib/base.varn3d"}}, {"common.varn3d", {}}});
    storeBundle("lib/base.varn3d", {templ("base_view"), sprite("base_icon")}, kKey);
    // "glow" and "Glow" differ only in case and type, so a load has to keep the material and the
    // shader apart. The material sets _Glow to 2 while the shader's default is 1, which lets a
    // test tell which value it got.
    storeBundle("ui/b.varn3d",
                {templ("b_view"), templ("b_panel"), sprite("b_icon"), text("notes.txt", "hello"),
                 {"glow", engine::BundleAssetType::Material, bytesOf(R"({"shader": "Velmor/ImageGlow", "floats": {"_Glow": 2}})")},
                 {"Glow", engine::BundleAssetType::Shader,
                  bytesOf("Shader \"Velmor/ImageGlow\" { Properties { _Glow (\"Glow\", Range(0, 3)) = 1 } }")}},
                kKey);
    LoadUnit::key = kKey;
    ASSERT_TRUE(initialize());
    capture->clear();
  }
};

TEST_F(TaskPath, ObjectsComeInRequestOrderWithEmptySlotsForMissingAssets) {
  Answer answer;
  auto [lua, luaCalls] = luaRecorder();
  // The call only queues the request. Neither callback runs before frames are stepped, which the
  // check on the next line pins down.
  resources->LoadAsset<engine::GameObject>("b", {"b_panel", "nope", "b_view"}, record(answer), lua);
  EXPECT_FALSE(answer.called);
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  ASSERT_EQ(answer.objects.size(), 3u);
  EXPECT_EQ(objectName(answer.objects[0]), "b_panel");
  EXPECT_EQ(answer.objects[1], nullptr);
  EXPECT_EQ(objectName(answer.objects[2]), "b_view");
  EXPECT_TRUE(capture->containsExact("Load Asset 'nope' from AssetBundle 'b' failed!", engine::LogLevel::Error));
  ASSERT_EQ(luaCalls->calls.size(), 1u);
  // The script function receives the same array as the host, with the null slot still at index 1,
  // so positions match the requested names on both sides.
  EXPECT_EQ(*luaCalls->calls[0], answer.objects);

  // The same asset is the same object every time.
  Answer again;
  resources->LoadPrefab("b", "b_view", record(again));
  EXPECT_TRUE(again.called);  // the task has finished: answered at once
  EXPECT_EQ(again.objects.at(0), answer.objects[2]);
}

// An empty name is not a failure: the bundle still loads and the callback gets an array with no
// elements, not null.
TEST_F(TaskPath, AnEmptyAssetNameLoadsNothing) {
  Answer answer;
  resources->LoadPrefab("b", "", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_FALSE(answer.failed);
  EXPECT_TRUE(answer.objects.empty());
}

TEST_F(TaskPath, TypedLoadsGiveTheirObjects) {
  Answer text, sprite, material, shader;
  resources->LoadAsset<assets::TextAsset>("b", {"notes.txt"}, record(text));
  resources->LoadAsset<assets::SpriteAsset>("b", {"b_icon"}, record(sprite));
  resources->LoadAsset<engine::Material>("b", {"glow"}, record(material));
  resources->LoadAsset<engine::Shader>("b", {"Glow"}, record(shader));
  // Only the last request is waited for. The three earlier ones are read straight afterwards, so
  // this relies on requests for one bundle being answered no later than the last of them.
  ASSERT_TRUE(stepUntil([&] { return shader.called; }));
  auto* t = dynamic_cast<assets::TextAsset*>(text.objects.at(0));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text(), "hello");
  auto* s = dynamic_cast<assets::SpriteAsset*>(sprite.objects.at(0));
  ASSERT_TRUE(s && s->sprite);
  EXPECT_EQ(s->sprite->texture->width, 2);
  auto* m = dynamic_cast<engine::Material*>(material.objects.at(0));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->shader()->name(), "Velmor/ImageGlow");
  EXPECT_NE(m->shader(), engine::Shader::Find("Velmor/ImageGlow"));  // the bundle's own reference
  // The material's own value, 2, wins over the shader's default of 1.
  EXPECT_EQ(m->GetFloat("_Glow"), 2);
  auto* sh = dynamic_cast<engine::Shader*>(shader.objects.at(0));
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->FindProperty("_Glow")->defaultFloat, 1);
}

TEST_F(TaskPath, AFailedLoadGivesTheHostNullAndTheScriptNoArguments) {
  Answer answer;
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadAsset<engine::GameObject>("nothere", {"x"}, record(answer), lua);
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_TRUE(answer.failed);
  ASSERT_EQ(luaCalls->calls.size(), 1u);
  // The script function is still called once, but without an argument list, and its reference is
  // released once after that. The host is told by a null array instead.
  EXPECT_FALSE(luaCalls->calls[0].has_value());
  EXPECT_EQ(luaCalls->released, 1);
}

TEST_F(TaskPath, AsyncLoadsAnswerWithTheArrayAndLogWithTheBundleName) {
  Answer answer;
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadAssetAsync<engine::GameObject>("b", {"b_view", "nope"}, record(answer), lua);
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  ASSERT_EQ(answer.objects.size(), 2u);
  EXPECT_EQ(objectName(answer.objects[0]), "b_view");
  EXPECT_EQ(answer.objects[1], nullptr);
  // This path logs the resolved bundle path, where LoadAsset logs the short name it was given.
  EXPECT_TRUE(capture->contains("Load Asset 'nope' from AssetBundle 'ui/b.varn3d' failed!"));
  EXPECT_EQ(luaCalls->calls.size(), 1u);

  // A bundle that fails calls nothing at all on this path.
  Answer failed;
  resources->LoadAssetAsync<engine::GameObject>("nothere", {"x"}, record(failed), nullptr);
  // Silence has no event to wait for, so a fixed number of frames is stepped before checking that
  // nothing was called.
  step(10);
  EXPECT_FALSE(failed.called);
}

TEST_F(TaskPath, SpritesGoOnImagesAndAMissingImageLoadsNothing) {
  // The null check comes before any loading: the error is logged and no task is created.
  resources->SetSourceForImage(nullptr, "b", "b_icon", nullptr);
  EXPECT_TRUE(capture->containsExact("Image Component is Null! abName = b, assetName = b_icon", engine::LogLevel::Error));
  EXPECT_TRUE(LoadManager::loadTaskDict.empty());

  auto* go = engine::GameObject::Create("icon");
  auto* image = go->AddComponent<engine::Image>();
  // The image starts disabled so that the later enabled() check proves the load switched it on.
  image->setEnabled(false);
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadSourceForImage(image, "b", "b_icon", lua);
  // luaCalls is a structured binding, which not every compiler lets a lambda capture by name, so
  // an init-capture gives it an ordinary reference.
  ASSERT_TRUE(stepUntil([&, &calls = luaCalls] { return !calls->calls.empty(); }));
  EXPECT_EQ(image->sprite, "b_icon");
  EXPECT_TRUE(image->enabled());
  // The script gets the image component, not the sprite that was put on it.
  EXPECT_EQ(luaCalls->calls[0]->at(0), image);
  EXPECT_EQ(luaCalls->released, 1);

  // A missing sprite leaves the image as it is and calls nothing.
  auto [lua2, luaCalls2] = luaRecorder();
  resources->SetSourceForImage(image, "b", "nope", lua2);
  step(3);
  EXPECT_EQ(image->sprite, "b_icon");
  EXPECT_TRUE(luaCalls2->calls.empty());
}

// GetPrefab never starts a load, so it gives null until some other request has loaded the unit.
// The count stays at the 1 taken by LoadPrefab, so its caller holds no claim on the bundle.
TEST_F(TaskPath, GetPrefabLooksIntoALoadedUnitWithoutTakingAUser) {
  EXPECT_EQ(resources->GetPrefab("b", "b_view"), nullptr);
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_EQ(resources->GetPrefab("b", "b_view"), answer.objects.at(0));
  EXPECT_EQ(LoadManager::loadTaskDict.at("ui/b.varn3d")->useCount, 1);
  // One lookup takes the full path and the other the short name, and both reach the same unit.
  EXPECT_EQ(resources->GetLoadUnit("ui/b.varn3d"), LoadManager::GetUnit("b", false));
}

TEST_F(TaskPath, ReleaseGoesThroughTheTaskWithATenSecondDelay) {
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  const double now = engine::Time::time();
  // Dropping the last user only queues the unit. With the time at 30, for example, its DisposeTime
  // would be 40.
  resources->UnloadAssetBundle("b", false);
  ASSERT_EQ(LoadManager::WaitForUnLoads.size(), 1u);
  EXPECT_NEAR(LoadManager::WaitForUnLoads[0]->DisposeTime, now + 10, 1e-6);
  resources->ShowAllBundle();
  EXPECT_TRUE(capture->contains("ui/b.varn3d 1"));
  // No frame has passed since the unit was queued, so this call does not wait for DisposeTime: b
  // and its dependency lib/base both go at once.
  resources->UnLoadUnUsedBundleCount(0);  // n is ignored on this path
  EXPECT_TRUE(LoadManager::unitDict.empty());
}

TEST_F(TaskPath, ScriptsCanSwitchBackToTheDirectPath) {
  // The flag is read at request time. With it off, the bundle is tracked in m_LoadedAssetBundles
  // and no load task is made.
  resources->newLoad = false;
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_EQ(objectName(answer.objects.at(0)), "b_view");
  EXPECT_TRUE(resources->m_LoadedAssetBundles.contains("ui/b.varn3d"));
  EXPECT_TRUE(LoadManager::loadTaskDict.empty());
}

}  // namespace
