// velmor pack on the demo content: the output tree, files.txt against the
// stored bytes, the bundles' contents, the base-data zip, the package, the
// status payload, and byte-for-byte repeatability.
#include <algorithm>
#include <time.h>

#include <set>

#include "pack_fixture.h"

using namespace packtest;
using engine::BundleAssetType;

namespace {

struct Line {
  std::string name, md5;
  long long size;
};

// Splits each name|md5|size line at its two bars. For "common.varn3d|ab12|57" a is 13 and b is 18,
// so the md5 is the 4 characters from 14 and the size is 57. The newline at the end of the text
// adds no empty last line.
std::vector<Line> parseFilesTxt(const std::string& text) {
  std::vector<Line> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // With no bar at all a is npos and a + 1 wraps to 0, so the second search fails as well;
    // checking b alone covers both a missing first and a missing second bar.
    auto a = line.find('|'), b = line.find('|', a + 1);
    EXPECT_NE(b, std::string::npos) << line;
    EXPECT_EQ(line.find('|', b + 1), std::string::npos) << line;
    lines.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), std::stoll(line.substr(b + 1))});
  }
  return lines;
}

// The stored resources of the demo, 21 in all, with the manifest bundle and the base-data zip but
// without files.txt, which is the list itself. A bundle added to the demo has to be added here and
// to the expected list in the manifest test.
const std::set<std::string> kDemoResources = {
    "StreamingAssets",        "basedata.txt",          "common.varn3d",          "icon/icon_skill.varn3d",
    "lua/game_lua.varn3d",    "music/music_common.varn3d", "shader.varn3d",         "shared_asset.varn3d",    "ui/chat_asset.varn3d",
    "ui/friend_asset.varn3d", "ui/loading_asset.varn3d", "ui/mainui_asset.varn3d",
    "ui/roster_asset.varn3d",
    // the battle: its root, characters, map and effects
    "battle.varn3d",          "hero.varn3d",           "mage.varn3d",            "front1.varn3d",
    "fx_arrow.varn3d",        "fx_hit.varn3d",         "fx_lightning.varn3d",
    // the video panel and its clip
    "ui/video_asset.varn3d",
};

}  // namespace

TEST_F(PackFixture, DemoPacksIntoTheContractTree) {
  auto result = packIt();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(std::set<std::string>(result.resources.begin(), result.resources.end()), kDemoResources);
  for (const auto& name : kDemoResources) {
    EXPECT_TRUE(fs::is_regular_file(cdn() / name)) << name;
    EXPECT_EQ(readText(out / "package" / "StreamingAssets" / name), readText(cdn() / name)) << name;
  }
  for (const char* file : {"status.json", "package.apk", "package/app.json", "package/StreamingAssets/files.txt",
                           "cdn/assets/demo_v1/StreamingAssets/files.txt"})
    EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackFixture, FilesTxtListsEveryStoredFileWithItsMd5AndSize) {
  ASSERT_TRUE(packIt().ok);
  const std::string text = readText(cdn() / "files.txt");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto lines = parseFilesTxt(text);
  std::set<std::string> listed;
  for (const auto& line : lines) {
    std::string stored = readText(cdn() / line.name);
    EXPECT_EQ(line.md5, md5Of(stored)) << line.name;
    EXPECT_EQ(line.size, (long long)stored.size()) << line.name;
    EXPECT_EQ(line.md5.size(), 32u);
    listed.insert(line.name);
  }
  // Every file of the CDN folder is listed, nothing else.
  std::set<std::string> present;
  for (const auto& [name, bytes] : tree(cdn())) {
    // files.txt cannot hold its own md5, so it is left out before the comparison.
    if (name != "files.txt") present.insert(name);
  }
  EXPECT_EQ(listed, present);
  // The two lists agree because the demo ships everything; with a package subset they differ.
  EXPECT_EQ(readText(out / "package" / "StreamingAssets" / "files.txt"), text);
}

TEST_F(PackFixture, BundlesAreScrambledWithTheKeyAndHoldTheContent) {
  ASSERT_TRUE(packIt().ok);
  const int key = 77;
  for (const char* name : {"common.varn3d", "ui/loading_asset.varn3d", "ui/mainui_asset.varn3d", "lua/game_lua.varn3d"}) {
    auto stored = readBytes(cdn() / name);
    ASSERT_FALSE(stored.empty());
    // A plain bundle begins with 'U', 85. With key 77 the stored byte is 85 ^ 77 = 24, so a bundle
    // stored without scrambling shows up at once.
    EXPECT_EQ(stored[0], uint8_t('U' ^ key)) << name;
    auto bundle = openStored(cdn() / name, key);
    ASSERT_TRUE(bundle);
    // The name inside the bundle is its full relative path with the extension, not just the last
    // part.
    EXPECT_EQ(bundle->name(), name);
  }
  const fs::path demo = content / "bundles";
  auto loading = openStored(cdn() / "ui/loading_asset.varn3d", key);
  EXPECT_EQ(assetText(loading, "LoadingPanel", BundleAssetType::Template),
            readText(demo / "ui/loading_asset/LoadingPanel.prefab.json"));
  EXPECT_EQ(assetText(loading, "bar", BundleAssetType::Sprite), readText(demo / "ui/loading_asset/bar.png"));
  auto common = openStored(cdn() / "common.varn3d", key);
  // bg.png is an ordinary picture, which pack types as Sprite (the last test checks that), yet
  // asking for it as a Texture has to find it as well.
  EXPECT_EQ(assetText(common, "bg", BundleAssetType::Texture), readText(demo / "common/bg.png"));
  EXPECT_EQ(assetText(common, "ui", BundleAssetType::Material), readText(demo / "common/ui.mat.json"));
  EXPECT_EQ(assetText(common, "Grey", BundleAssetType::Shader), readText(demo / "common/Grey.shader"));
  auto mainui = openStored(cdn() / "ui/mainui_asset.varn3d", key);
  EXPECT_EQ(assetText(mainui, "strings.txt", BundleAssetType::Text), readText(demo / "ui/mainui_asset/strings.txt"));
  // Templates lose .prefab.json from their name, while text assets keep their extension.
  EXPECT_EQ(mainui->GetAllAssetNames(), (std::vector<std::string>{"MainPanel", "strings.txt"}));
}

TEST_F(PackFixture, ManifestBundleIsPlainAndListsTheDependencies) {
  ASSERT_TRUE(packIt().ok);
  auto stored = readBytes(cdn() / "StreamingAssets");
  // This bundle is stored without the key, which is why it is opened with key 0.
  ASSERT_TRUE(engine::IsPlain(stored));
  auto bundle = openStored(cdn() / "StreamingAssets", 0);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "StreamingAssets");
  auto asset = bundle->LoadAsset("AssetBundleManifest", BundleAssetType::Manifest);
  ASSERT_TRUE(asset && asset->manifest());
  auto manifest = asset->manifest();
  // The bundles come in name order. The manifest bundle itself and basedata.txt are absent, which
  // leaves 19 of the 21 resources.
  EXPECT_EQ(manifest->GetAllAssetBundles(),
            (std::vector<std::string>{"battle.varn3d", "common.varn3d", "front1.varn3d", "fx_arrow.varn3d", "fx_hit.varn3d",
                                      "fx_lightning.varn3d", "hero.varn3d", "icon/icon_skill.varn3d", "lua/game_lua.varn3d", "mage.varn3d",
                                      "music/music_common.varn3d", "shader.varn3d", "shared_asset.varn3d", "ui/chat_asset.varn3d",
                                      "ui/friend_asset.varn3d", "ui/loading_asset.varn3d",
                                      "ui/mainui_asset.varn3d", "ui/roster_asset.varn3d",
                                      "ui/video_asset.varn3d"}));
  // Bundles are named here with .varn3d, while "deps" in content.json uses bare folder names such
  // as ui/mainui_asset.
  EXPECT_EQ(manifest->GetAllDependencies("ui/mainui_asset.varn3d"), std::vector<std::string>{"common.varn3d"});
  EXPECT_EQ(manifest->GetAllDependencies("ui/video_asset.varn3d"), std::vector<std::string>{"common.varn3d"});
  EXPECT_TRUE(manifest->GetAllDependencies("common.varn3d").empty());
}

TEST_F(PackFixture, LuaBundleHoldsEveryScriptUnderItsPath) {
  ASSERT_TRUE(packIt().ok);
  auto lua = openStored(cdn() / "lua/game_lua.varn3d", 77);
  ASSERT_TRUE(lua);
  // One text asset per script of the content, named by its path below lua/.
  std::vector<std::string> scripts;
  for (const auto& entry : fs::recursive_directory_iterator(content / "lua"))
    if (entry.is_regular_file() && entry.path().extension() == ".lua")
      scripts.push_back(fs::relative(entry.path(), content / "lua").generic_string() + ".bytes");
  // Directory iteration has no fixed order, so the names are sorted to match the order of the
  // bundle's list.
  std::sort(scripts.begin(), scripts.end());
  // Guards against an empty or shallow walk: this script lies in a subfolder, so finding it shows
  // the expected list was really collected.
  ASSERT_TRUE(std::find(scripts.begin(), scripts.end(), "Logic/Game.lua.bytes") != scripts.end());
  EXPECT_EQ(lua->GetAllAssetNames(), scripts);
  // The script loader asks by file name alone.
  EXPECT_EQ(assetText(lua, "Game.lua.bytes", BundleAssetType::Text), readText(content / "lua/Logic/Game.lua"));
  EXPECT_EQ(assetText(lua, "Main.lua.bytes", BundleAssetType::Text), readText(content / "lua/Main.lua"));
}

TEST_F(PackFixture, BaseDataIsAZipOfTheTablesInNameOrder) {
  ASSERT_TRUE(packIt().ok);
  auto items = zipItems(cdn() / "basedata.txt");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "hero.dat");
  EXPECT_EQ(items[0].bytes, readText(content / "basedata/hero.dat"));
  EXPECT_EQ(items[1].name, "item.dat");
  EXPECT_EQ(items[1].bytes, readText(content / "basedata/item.dat"));
}

TEST_F(PackFixture, ApkHoldsThePackageWithStreamingAssetsUnderAssets) {
  ASSERT_TRUE(packIt().ok);
  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : tree(out / "package")) {
    const std::string prefix = "StreamingAssets/";
    // rfind from position 0 tests for a leading prefix. StreamingAssets/files.txt becomes
    // assets/files.txt and app.json stays as it is; only the first folder is replaced, so the
    // manifest bundle StreamingAssets/StreamingAssets becomes assets/StreamingAssets.
    expected[name.rfind(prefix, 0) == 0 ? "assets/" + name.substr(prefix.size()) : name] = bytes;
  }
  std::map<std::string, std::string> actual;
  std::vector<std::string> order;
  for (auto& item : zipItems(out / "package.apk")) {
    order.push_back(item.name);
    actual[item.name] = item.bytes;
  }
  EXPECT_EQ(actual, expected);
  // The map above loses the archive order, so order is kept aside and checked on its own.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(PackFixture, StatusPayloadAndAppJsonComeFromContentJson) {
  ASSERT_TRUE(packIt().ok);
  auto status = nlohmann::json::parse(readText(out / "status.json"));
  EXPECT_EQ(status["abkey"], 77);
  EXPECT_EQ(status["ver"], "1.0.0");
  EXPECT_EQ(status["res_ver"], 1);
  // A string here, while res_ver is a number; the comparison would fail if the two types were
  // mixed up.
  EXPECT_EQ(status["r_ver"], "1");
  EXPECT_EQ(status["cdn_dir"], "demo_v1");
  EXPECT_FALSE(status.contains("cdn_domain"));
  auto app = nlohmann::json::parse(readText(out / "package" / "app.json"));
  // Parsed values are compared, so spacing and key order are free, but an extra or missing field
  // fails.
  EXPECT_EQ(app, nlohmann::json::parse(R"({"version": "1.0.0", "identifier": "com.velmor.demo", "versionCode": 1})"));

  auto doc = contentJson();
  // Applies to app.json alone: the checks below expect 1.0.3 there, while status.json keeps ver at
  // 1.0.0.
  doc["app_version"] = "1.0.3";
  doc["trial_ver"] = "1.0.3|1.0.4";
  // One pair whose first part is a string makes a JSON object here, not an array.
  doc["loading"] = {{"Server_Maintain", "Back soon"}};
  doc["cdn_domain"] = {"https://cdn.example.com"};
  setContentJson(doc);
  ASSERT_TRUE(packIt().ok);
  status = nlohmann::json::parse(readText(out / "status.json"));
  EXPECT_EQ(status["trial_ver"], "1.0.3|1.0.4");
  // The object is delivered as a string holding compact JSON, so a reader has to parse it a second
  // time.
  EXPECT_EQ(status["loading"], R"({"Server_Maintain":"Back soon"})");
  EXPECT_EQ(status["cdn_domain"], nlohmann::json::array({"https://cdn.example.com"}));
  EXPECT_EQ(status["ver"], "1.0.0");
  EXPECT_EQ(nlohmann::json::parse(readText(out / "package" / "app.json"))["version"], "1.0.3");
}

TEST_F(PackFixture, KeyAndCdnDirOptionsOverrideContentJson) {
  struct Case {
    int key;
    // The low byte of key, the part that reaches the stored bytes.
    uint8_t keyByte;
  };
  // With --key, content.json needs no "abkey".
  auto doc = contentJson();
  doc.erase("abkey");
  setContentJson(doc);
  // Key 0 has to count as given, as content.json no longer has one, and leaves the first byte a
  // plain 'U'. Key 300 is wider than a byte: 300 - 256 = 44 is applied, while status.json still
  // reports 300.
  for (auto c : {Case{0, 0}, Case{300, 44}}) {
    options.key = c.key;
    options.cdnDir = "v2";
    auto result = packIt();
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path root2 = out / "cdn" / "assets" / "v2" / "StreamingAssets";
    EXPECT_FALSE(fs::exists(cdn()));
    EXPECT_EQ(readBytes(root2 / "common.varn3d")[0], uint8_t('U' ^ c.keyByte)) << c.key;
    EXPECT_TRUE(openStored(root2 / "common.varn3d", c.key));
    auto status = nlohmann::json::parse(readText(out / "status.json"));
    EXPECT_EQ(status["abkey"], c.key);
    EXPECT_EQ(status["cdn_dir"], "v2");
  }
}

TEST_F(PackFixture, SameInputGivesTheSameBytesWhateverTheClockOrZone) {
  ASSERT_TRUE(packIt().ok);
  auto first = tree(out);
  ASSERT_FALSE(first.empty());

  const char* oldZone = getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer getenv returned.
  std::string saved = oldZone ? oldZone : "";
  // A zone 14 hours ahead of UTC. Zip entries keep local date and time, so output that took them
  // from the clock would differ between the two runs.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  options.outDir = (root / "out2").string();
  auto second = packIt();
  // Restored before the assertion below, whose early return would otherwise leave later tests in
  // the changed zone. An unset variable is unset again, not set to an empty text.
  if (oldZone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(tree(root / "out2"), first);

  // Packing again over a previous output replaces it whole.
  writeText(out / "cdn" / "stale.txt", "old");
  options.outDir = out.string();
  ASSERT_TRUE(packIt().ok);
  EXPECT_EQ(tree(out), first);
}

TEST_F(PackFixture, PackageSubsetShipsOnlyTheNamedResources) {
  auto doc = contentJson();
  doc["package"] = {"StreamingAssets", "lua/game_lua.varn3d", "basedata.txt"};
  setContentJson(doc);
  ASSERT_TRUE(packIt().ok);
  auto lines = parseFilesTxt(readText(out / "package" / "StreamingAssets" / "files.txt"));
  std::set<std::string> names;
  for (const auto& line : lines) names.insert(line.name);
  // The package's files.txt lists just what ships in it, while the CDN's, checked below, stays
  // complete.
  EXPECT_EQ(names, (std::set<std::string>{"StreamingAssets", "basedata.txt", "lua/game_lua.varn3d"}));
  EXPECT_FALSE(fs::exists(out / "package" / "StreamingAssets" / "common.varn3d"));
  EXPECT_EQ(parseFilesTxt(readText(cdn() / "files.txt")).size(), kDemoResources.size());
  std::set<std::string> apk;
  for (auto& item : zipItems(out / "package.apk")) apk.insert(item.name);
  // The scenes ship whatever the subset: the host's first one and the demo's catch game.
  EXPECT_EQ(apk, (std::set<std::string>{"app.json", "main.scene.json", "catch.scene.json", "assets/files.txt",
                                         "assets/StreamingAssets", "assets/basedata.txt",
                                         "assets/lua/game_lua.varn3d"}));
}

TEST_F(PackFixture, TheFirstSceneIsTheHostsUnlessTheContentBringsOne) {
  const std::string hostScene = readText(fs::path(VELMOR_SOURCE_DIR) / "content/package/main.scene.json");
  const std::string ownScene = R"({"objects": [{"name": "GameManager"}, {"name": "Main", "components": [{"type": "Main"}]}]})";
  struct Case {
    const char* what;
    std::string contentScene;  // scene/main.scene.json; "" for none
    std::string packaged;
  };
  const Case cases[] = {{"the host's", "", hostScene}, {"the content's own", ownScene, ownScene}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the demo's scenes and whatever the row before wrote, so the first row has no scene
    // of its own and falls back to the host's.
    fs::remove_all(content / "scene");
    if (!c.contentScene.empty()) writeText(content / "scene" / "main.scene.json", c.contentScene);
    auto result = packIt();
    ASSERT_TRUE(result.ok) << result.error;
    // Compared whole; a mismatch would print the host's long scene.
    EXPECT_TRUE(readText(out / "package" / "main.scene.json") == c.packaged);
    // Stays empty when the archive has no such entry, which then fails the comparison.
    std::string inApk;
    for (auto& item : zipItems(out / "package.apk"))
      if (item.name == "main.scene.json") inApk = item.bytes;
    EXPECT_TRUE(inApk == c.packaged);
  }
}

TEST_F(PackFixture, FirstSceneAndGamePicturesGoIntoThePackageOnly) {
  const std::string scene = R"({"objects": [{"name": "Main", "children": [{"name": "Canvas", "layer": "UI"}]}]})";
  writeText(content / "scene" / "Launch.scene.json", scene);
  fs::create_directories(content / "game");
  fs::copy_file(content / "bundles/common/bg.png", content / "game" / "logo.png");
  auto result = packIt();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(readText(out / "package" / "Launch.scene.json"), scene);
  EXPECT_EQ(readText(out / "package" / "StreamingAssets" / "game" / "logo.png"), readText(content / "game" / "logo.png"));
  // The slash matters: without it lua/game_lua.varn3d would match.
  EXPECT_EQ(readText(cdn() / "files.txt").find("game/"), std::string::npos);
  std::set<std::string> apk;
  for (auto& item : zipItems(out / "package.apk")) apk.insert(item.name);
  EXPECT_TRUE(apk.count("Launch.scene.json"));
  EXPECT_TRUE(apk.count("assets/game/logo.png"));
}

TEST_F(PackFixture, ExtraLuaAssetsJoinTheLuaBundle) {
  options.extraLuaAssets = {{"velmor_boot.lua.bytes", "-- boot"}};
  ASSERT_TRUE(packIt().ok);
  EXPECT_EQ(assetText(openStored(cdn() / "lua/game_lua.varn3d", 77), "velmor_boot.lua.bytes", BundleAssetType::Text),
            "-- boot");
  // The content's own lua/Main.lua already takes this name, so pack has to refuse it and name it
  // instead of letting one script replace the other.
  options.extraLuaAssets = {{"Main.lua.bytes", "-- shadow"}};
  auto result = packIt();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("Main.lua.bytes"), std::string::npos) << result.error;
}

TEST_F(PackFixture, EveryAssetKindIsNamedAndTypedByItsFileName) {
  const std::string png = readText(content / "bundles/common/bg.png");
  // A new folder under bundles is enough to get a bundle, here media.varn3d, with no entry in
  // content.json.
  const fs::path media = content / "bundles" / "media";
  struct Case {
    const char* file;
    std::string bytes;
    const char* asset;
    BundleAssetType type;
  };
  // The suffix decides type and name. Text kinds keep the whole file name; the others drop it,
  // both parts in the case of .prefab.json, .mat.json and .tex.png. Byte strings that begin with a
  // zero are given a length, because a plain literal would end at that zero.
  const std::vector<Case> cases = {
      {"Hero.prefab.json", R"({"name": "Hero"})", "Hero", BundleAssetType::Template},
      {"glow.mat.json", R"({"shader": "FX/Glow"})", "glow", BundleAssetType::Material},
      {"icon.png", png, "icon", BundleAssetType::Sprite},
      {"sky.tex.png", png, "sky", BundleAssetType::Texture},
      {"lines.txt", "a\nb\n", "lines.txt", BundleAssetType::Text},
      {"blob.bytes", std::string("\0\1\2", 3), "blob.bytes", BundleAssetType::Text},
      {"table.json", "[1, 2]", "table.json", BundleAssetType::Text},
      {"hit.wav", std::string("RIFF\0\0\0\0WAVEfmt ", 16), "hit", BundleAssetType::Audio},
      {"theme.ogg", "OggS\0\2", "theme", BundleAssetType::Audio},
      {"Regular.ttf", std::string("\0\1\0\0\0\x10", 6), "Regular", BundleAssetType::Font},
      {"Title.otf", "OTTO\0\x10", "Title", BundleAssetType::Font},
      {"Glow.shader", "Shader \"FX/Glow\" {}", "Glow", BundleAssetType::Shader},
  };
  for (const auto& c : cases) writeText(media / c.file, c.bytes);
  writeText(media / ".DS_Store", "hidden files are skipped");
  auto result = packIt();
  ASSERT_TRUE(result.ok) << result.error;
  auto bundle = openStored(cdn() / "media.varn3d", 77);
  ASSERT_TRUE(bundle);
  // An equal count shows that .DS_Store added no asset.
  EXPECT_EQ(bundle->GetAllAssetNames().size(), cases.size());
  for (const auto& c : cases) {
    auto asset = bundle->LoadAsset(c.asset, c.type);
    ASSERT_TRUE(asset) << c.file;
    // Needed beside the load, because a lookup by one type can return an asset of another, as bg
    // shows above.
    EXPECT_EQ(asset->type(), c.type) << c.file;
    EXPECT_EQ(std::string(asset->text()), c.bytes) << c.file;
  }
}
