// engine::AssetBundle: the asynchronous build, asset lookup by name and type,
// unloading with and without the loaded objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/Log.h"

using namespace engine;

namespace {

// Copies the characters without a terminating zero, so comparing against a payload compares
// exactly the bytes of the text.
std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The payloads differ from type to type, so a lookup that lands on an asset of the wrong type
// shows up as different bytes.
const std::vector<uint8_t> kMainLua = bytesOf("function Main() end");
const std::vector<uint8_t> kGameLua = bytesOf("Game = {}");
const std::vector<uint8_t> kOtherGameLua = bytesOf("-- another Game");
const std::vector<uint8_t> kSprite = bytesOf("sprite-png");
const std::vector<uint8_t> kTexture = bytesOf("texture-png");
const std::vector<uint8_t> kTemplate = bytesOf(R"({"name": "bg"})");

// The names collide on purpose: two Game.lua.bytes in different folders, "bg" as both sprite and
// template, "sky" as both sprite and texture. The lookup tests rely on these collisions and on
// "bg" having no texture of its own. The list is not in table order; the writer sorts it.
std::vector<uint8_t> sampleBundle() {
  std::string error;
  auto bytes = writeBundle("ui/main.varn3d",
                           {{"Main.lua.bytes", BundleAssetType::Text, kMainLua},
                            {"Logic/Game.lua.bytes", BundleAssetType::Text, kGameLua},
                            {"Other/Game.lua.bytes", BundleAssetType::Text, kOtherGameLua},
                            {"bg", BundleAssetType::Sprite, kSprite},
                            {"bg", BundleAssetType::Template, kTemplate},
                            {"sky", BundleAssetType::Sprite, kSprite},
                            {"sky", BundleAssetType::Texture, kTexture}},
                           &error);
  // An empty vector is how the writer reports failure. This has to be EXPECT, because the fatal
  // ASSERT macros do not compile in a function that returns a value.
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// Copies the asset's view of the bundle buffer into a vector that EXPECT_EQ can compare. A null
// asset and an asset with no bytes both give an empty vector, so tests for a missing asset check
// the pointer itself.
std::vector<uint8_t> contents(const std::shared_ptr<BundleAsset>& asset) {
  if (!asset) return {};
  return std::vector<uint8_t>(asset->bytes().begin(), asset->bytes().end());
}

// GoogleTest constructs a new fixture for each test, so a test that unloads the bundle does not
// affect the others.
class BundleAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The immediate load leaves no request behind, so tests can use the bundle without calling
    // PollAll first.
    bundle = AssetBundle::LoadFromMemoryImmediate(sampleBundle(), &error);
    // A fatal failure in SetUp skips the test body, which keeps the tests from dereferencing a
    // null bundle.
    ASSERT_TRUE(bundle) << error;
  }
  std::shared_ptr<AssetBundle> bundle;
};

}  // namespace

TEST(BundleCreate, BuildCompletesAtTheNextPollWithoutCopyingTheBytes) {
  auto bytes = sampleBundle();
  // Address and size are taken before the move. Moving a vector hands over its heap buffer, so
  // this address stays meaningful as long as nothing copies the bytes.
  const uint8_t* original = bytes.data();
  const size_t size = bytes.size();
  auto request = AssetBundle::LoadFromMemory(std::move(bytes));
  // Nothing is built inside LoadFromMemory: until the next poll the request has no progress, no
  // bundle, and counts as pending.
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->progress(), 0.0f);
  EXPECT_FALSE(request->assetBundle());
  // The count is static and shared by all tests in the process, so an exact 1 requires that no
  // earlier test left a request alive.
  EXPECT_EQ(AssetBundle::pendingCount(), 1u);

  AssetBundle::PollAll();
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->progress(), 1.0f);
  EXPECT_EQ(request->error(), "");
  auto built = request->assetBundle();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name(), "ui/main.varn3d");
  EXPECT_EQ(AssetBundle::pendingCount(), 0u);

  // The asset's bytes point into the buffer that was handed over.
  auto asset = built->LoadAsset("Main.lua.bytes", BundleAssetType::Text);
  ASSERT_TRUE(asset);
  // The payload must start and end within the original buffer. The upper bound is inclusive
  // because an asset's end may coincide with the end of the file.
  EXPECT_GE(asset->bytes().data(), original);
  EXPECT_LE(asset->bytes().data() + asset->bytes().size(), original + size);
  EXPECT_EQ(contents(asset), kMainLua);
}

TEST(BundleCreate, BadBytesFinishWithAnErrorAndALogLine) {
  // The capture has to exist before the load is polled, or it would miss the line logged on
  // failure.
  LogCapture log;
  // The text is longer than a header, so it is refused for its content and not by the length
  // check.
  auto request = AssetBundle::LoadFromMemory(bytesOf("definitely not a bundle, long enough for a header......"));
  AssetBundle::PollAll();
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(request->assetBundle());
  EXPECT_NE(request->error().find("not a bundle"), std::string::npos) << request->error();
  EXPECT_TRUE(log.contains("AssetBundle.LoadFromMemory failed: " + request->error()));
}

TEST(BundleCreate, DroppedRequestIsCancelled) {
  {
    // This is the only handle to the request. Leaving the block destroys it, and the pending count
    // must drop without a poll, so the engine itself does not keep requests alive.
    auto request = AssetBundle::LoadFromMemory(sampleBundle());
    EXPECT_EQ(AssetBundle::pendingCount(), 1u);
  }
  EXPECT_EQ(AssetBundle::pendingCount(), 0u);
  AssetBundle::PollAll();  // nothing to complete, nothing to crash on
}

// A request can match a full name, then a stored file name after its folder, then the requested
// file's name without folder and extension. "Assets/AssetLibary/Music/sky.mp3" is reduced to "sky"
// and found; "Assets/Logic/Main.lua" becomes "Main", which no asset is called. Case matters, and a
// leading dot is not dropped to reach "bg".
TEST_F(BundleAssets, LookupByNameAndType) {
  struct Case {
    const char* name;
    BundleAssetType type;
    std::vector<uint8_t> expected;  // empty: not found
  };
  std::vector<Case> cases = {
      {"Main.lua.bytes", BundleAssetType::Text, kMainLua},
      {"Logic/Game.lua.bytes", BundleAssetType::Text, kGameLua},
      // By file name alone: the first in table order ("Logic/" sorts before "Other/").
      {"Game.lua.bytes", BundleAssetType::Text, kGameLua},
      {"Other/Game.lua.bytes", BundleAssetType::Text, kOtherGameLua},
      {"Game.lua", BundleAssetType::Text, {}},
      {"main.lua.bytes", BundleAssetType::Text, {}},
      {"bg", BundleAssetType::Sprite, kSprite},
      {"bg", BundleAssetType::Template, kTemplate},
      // A sprite is also a texture; a texture is not a sprite.
      {"bg", BundleAssetType::Texture, kSprite},
      {"sky", BundleAssetType::Texture, kTexture},
      {"sky", BundleAssetType::Sprite, kSprite},
      {"bg", BundleAssetType::Audio, {}},
      {"Main.lua.bytes", BundleAssetType::Template, {}},
      {"", BundleAssetType::Text, {}},
      // An asset path finds the asset named after its file without the extension.
      {"Assets/AssetLibary/Music/sky.mp3", BundleAssetType::Texture, kTexture},
      {"bg.prefab", BundleAssetType::Template, kTemplate},
      {"Assets/Logic/Main.lua", BundleAssetType::Text, {}},
      {".bg", BundleAssetType::Sprite, {}},
  };
  for (const auto& c : cases) {
    auto asset = bundle->LoadAsset(c.name, c.type);
    // An empty payload can stand for "not found" because no asset in the sample bundle is empty.
    if (c.expected.empty()) {
      EXPECT_FALSE(asset) << c.name << " as " << bundleAssetTypeName(c.type);
    } else {
      EXPECT_EQ(contents(asset), c.expected) << c.name << " as " << bundleAssetTypeName(c.type);
    }
  }
  EXPECT_TRUE(bundle->Contains("Game.lua.bytes"));
  EXPECT_TRUE(bundle->Contains("bg"));
  // Extensions are removed from the requested name, not from stored ones, so "Game" does not reach
  // Game.lua.bytes.
  EXPECT_FALSE(bundle->Contains("Game"));
  // Any type: the first of that name in table order.
  EXPECT_EQ(bundle->LoadAsset("bg")->type(), BundleAssetType::Template);
}

// Comparing the pointers checks object identity. The object belongs to the table entry, not to the
// requested type: asking for "bg" as a texture falls back to the sprite entry and returns the
// sprite's object.
TEST_F(BundleAssets, SameAssetTwiceIsTheSameObject) {
  auto first = bundle->LoadAsset("bg", BundleAssetType::Sprite);
  EXPECT_EQ(bundle->LoadAsset("bg", BundleAssetType::Sprite), first);
  EXPECT_EQ(bundle->LoadAsset("bg", BundleAssetType::Texture), first);
  EXPECT_NE(bundle->LoadAsset("bg", BundleAssetType::Template), first);
}

TEST_F(BundleAssets, AllAssetNamesOnceEachInTableOrder) {
  // Seven assets give five names, since "bg" and "sky" each cover two entries. The order is by
  // byte value, which puts upper case before lower case.
  EXPECT_EQ(bundle->GetAllAssetNames(),
            (std::vector<std::string>{"Logic/Game.lua.bytes", "Main.lua.bytes", "Other/Game.lua.bytes", "bg", "sky"}));
}

TEST_F(BundleAssets, UnloadKeepingObjects) {
  auto asset = bundle->LoadAsset("Main.lua.bytes", BundleAssetType::Text);
  bundle->Unload(false);
  EXPECT_TRUE(bundle->isUnloaded());
  EXPECT_FALSE(asset->isDestroyed());
  EXPECT_EQ(contents(asset), kMainLua);
  // After unloading, queries answer as if the bundle were empty; they do not fail.
  EXPECT_FALSE(bundle->LoadAsset("Main.lua.bytes", BundleAssetType::Text));
  EXPECT_FALSE(bundle->Contains("Main.lua.bytes"));
  EXPECT_TRUE(bundle->GetAllAssetNames().empty());
  bundle.reset();
  EXPECT_EQ(contents(asset), kMainLua);  // the asset alone keeps its bytes alive
}

TEST_F(BundleAssets, UnloadDestroyingObjects) {
  auto asset = bundle->LoadAsset("bg", BundleAssetType::Sprite);
  bundle->Unload(true);
  // The test's pointer still keeps the object itself valid. Destruction is a state: the bytes are
  // gone while the name stays readable, so holders have to check isDestroyed.
  EXPECT_TRUE(asset->isDestroyed());
  EXPECT_TRUE(asset->bytes().empty());
  EXPECT_EQ(asset->name(), "bg");
}

TEST_F(BundleAssets, AsyncLoadCompletesAtTheNextPoll) {
  auto found = bundle->LoadAssetAsync("Game.lua.bytes", BundleAssetType::Text);
  // A missing asset must still finish its request, with a null result, or callers waiting on
  // isDone would wait forever.
  auto missing = bundle->LoadAssetAsync("nothing", BundleAssetType::Text);
  EXPECT_FALSE(found->isDone());
  AssetBundle::PollAll();
  ASSERT_TRUE(found->isDone());
  EXPECT_EQ(contents(found->asset()), kGameLua);
  ASSERT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->asset());

  // The request is made while the bundle is loaded but polled after the unload. It completes with
  // null, so the outcome depends on the bundle's state at the poll.
  auto afterUnload = bundle->LoadAssetAsync("bg", BundleAssetType::Sprite);
  bundle->Unload(false);
  AssetBundle::PollAll();
  EXPECT_TRUE(afterUnload->isDone());
  EXPECT_FALSE(afterUnload->asset());
}

TEST(BundleManifestQueries, DependenciesInLoadOrder) {
  // ui -> [panel, common]; panel -> [shared, common]; shared -> [common]
  AssetBundleManifest manifest;
  manifest.addBundle("ui.varn3d", {"panel.varn3d", "common.varn3d"});
  manifest.addBundle("panel.varn3d", {"shared.varn3d", "common.varn3d"});
  manifest.addBundle("shared.varn3d", {"common.varn3d"});
  manifest.addBundle("common.varn3d", {});
  ASSERT_EQ(manifest.validate(), "");
  // The full list is sorted by name, while direct dependencies keep the order they were added in.
  EXPECT_EQ(manifest.GetAllAssetBundles(),
            (std::vector<std::string>{"common.varn3d", "panel.varn3d", "shared.varn3d", "ui.varn3d"}));
  EXPECT_EQ(manifest.GetDirectDependencies("ui.varn3d"), (std::vector<std::string>{"panel.varn3d", "common.varn3d"}));
  // Each bundle comes after everything it needs: ui leads to panel, panel to shared, shared to
  // common, which gives common, shared, panel. Common is reached three times but listed once, and
  // ui is not part of its own list.
  EXPECT_EQ(manifest.GetAllDependencies("ui.varn3d"),
            (std::vector<std::string>{"common.varn3d", "shared.varn3d", "panel.varn3d"}));
  EXPECT_TRUE(manifest.GetAllDependencies("common.varn3d").empty());
  // An unknown bundle gives the same empty answer as one without dependencies, so callers cannot
  // tell the two apart here.
  EXPECT_TRUE(manifest.GetAllDependencies("unknown.varn3d").empty());
  EXPECT_TRUE(manifest.GetDirectDependencies("unknown.varn3d").empty());

  // Through the payload and back.
  std::string text = manifest.serialize();
  auto parsed = AssetBundleManifest::parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->GetAllDependencies("ui.varn3d"), manifest.GetAllDependencies("ui.varn3d"));
  // Serializing the parsed manifest must reproduce the text byte for byte.
  EXPECT_EQ(parsed->serialize(), text);
}

TEST(BundleManifestQueries, LongChainsNeedNoDeepRecursion) {
  AssetBundleManifest manifest;
  const int n = 100000;
  // Builds the chain b0 -> b1 -> ... -> b99999, whose last bundle depends on nothing. A walk that
  // recursed once per bundle would need 100000 nested calls.
  for (int i = 0; i < n; ++i) manifest.addBundle("b" + std::to_string(i), i + 1 < n ? std::vector<std::string>{"b" + std::to_string(i + 1)} : std::vector<std::string>{});
  EXPECT_EQ(manifest.validate(), "");
  EXPECT_EQ(manifest.GetAllDependencies("b0").size(), size_t(n - 1));
  // Adding the last bundle again, now depending on b0, closes the chain into a loop.
  manifest.addBundle("b" + std::to_string(n - 1), {"b0"});
  EXPECT_NE(manifest.validate().find("circular dependency"), std::string::npos);
  // Unvalidated cycles still end.
  EXPECT_EQ(manifest.GetAllDependencies("b0").size(), size_t(n - 1));
}
