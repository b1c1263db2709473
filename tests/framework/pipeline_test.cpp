// The resource preparation pipeline from StartUp to the scripts: first and
// later starts, extraction rules, selection rules, hand-over to the scripts.
#include "framework/PipelineFixture.h"
#include "core/Folders.h"
#include "update/FileDigest.h"

#include <algorithm>

#include "assets/ResourceManager.h"
#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"

#include <span>

#include "engine/BundleFormat.h"
#include "lua/bind/Bootstrap.h"
#include "lua/bind/State.h"

namespace {

using fwtest::Content;
using fwtest::PipelineTest;
using fwtest::replaced;

// The fields above "expected" set up a launch and those below it are what the test asserts. The
// rows use designated initialisers, which must follow declaration order, so a new field has to go
// where the existing rows can still name their fields in sequence.
struct PathCase {
  const char* what;
  bool android = false;
  // Copied into AppConst::socketType before the start. Rows that leave it out run as the
  // store_release channel.
  int channel = ToInt(PlatformConfig::store_release);
  bool laterStart = false;  // the data folder holds an earlier launch's files
  int openGameload = 0;
  // Names to leave out of the extraction, separated by '|', as in "3dmodel/|ui/". When it is empty
  // the meta-data key is not set at all.
  std::string jumpExtract{};
  // File name to new bytes, laid over the package's content to give what the server offers. Empty
  // means the server offers exactly what the package holds.
  std::map<std::string, std::string> serverChanges{};
  // expected
  bool extracts = false;
  std::set<std::string> downloads{};
  std::set<std::string> leftForLater{};  // outdated or missing models fetched on demand later

  // GoogleTest finds this by argument-dependent lookup and prints the description for a failing
  // row, where it would otherwise dump the struct's raw bytes.
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }
};

class PipelinePaths : public PipelineTest, public ::testing::WithParamInterface<PathCase> {};

// With open_gameload on, the two models part ways: r101 is fetched at once on a first start, while
// r999 is left for later. A row needs both to show the priority rule.
const std::map<std::string, std::string> kNewer = {
    {"ui/main.varn3d", "ui-v2"}, {"3dmodel/r101.varn3d", "r101-v2!"}, {"3dmodel/r999.varn3d", "r999-v2!"}};

// The two open_gameload rows with kNewer differ only in laterStart: the first start leaves r999
// behind, the later start fetches it. A change to the selection rule should be checked against
// both.
const PathCase kPathCases[] = {
    {.what = "first start extracts; an unchanged server means no download", .extracts = true},
    {.what = "first start downloads what the server changed",
     .serverChanges = kNewer,
     .extracts = true,
     .downloads = {"ui/main.varn3d", "3dmodel/r101.varn3d", "3dmodel/r999.varn3d"}},
    {.what = "first start with open_gameload fetches only priority models",
     .openGameload = 1,
     .serverChanges = kNewer,
     .extracts = true,
     .downloads = {"ui/main.varn3d", "3dmodel/r101.varn3d"},
     .leftForLater = {"3dmodel/r999.varn3d"}},
    {.what = "later start with open_gameload fetches every outdated model",
     .laterStart = true,
     .openGameload = 1,
     .serverChanges = kNewer,
     .downloads = {"ui/main.varn3d", "3dmodel/r101.varn3d", "3dmodel/r999.varn3d"}},
    {.what = "later start with a current data folder goes straight on", .laterStart = true},
    {.what = "channel 1100 never extracts, even with nothing in the data folder",
     .channel = ToInt(PlatformConfig::desktop_store)},
    {.what = "Android first start skips jump_extract names; the update fetches them",
     .android = true,
     .jumpExtract = "3dmodel/|ui/",
     .extracts = true,
     .downloads = {"ui/main.varn3d", "3dmodel/r101.varn3d", "3dmodel/r999.varn3d"}},
    {.what = "Android first start: skipped models outside the priority list wait for demand",
     .android = true,
     .openGameload = 1,
     .jumpExtract = "3dmodel/",
     .extracts = true,
     .downloads = {"3dmodel/r101.varn3d"},
     .leftForLater = {"3dmodel/r999.varn3d"}},
    {.what = "Android later start downloads what changed",
     .android = true,
     .laterStart = true,
     .serverChanges = {{"lua/game_lua.varn3d", "lua-v2"}},
     .downloads = {"lua/game_lua.varn3d"}},
};

// Everything global (platform, channel, meta-data) and both folders are in place before startUp(),
// because the pipeline reads them on its way. The checks then compare the end state with the row.
TEST_P(PipelinePaths, ReachesTheScripts) {
  const PathCase& c = GetParam();
  if (c.android) onAndroid();
  AppConst::socketType = c.channel;
  AppConst::open_gameload = c.openGameload;
  if (!c.jumpExtract.empty()) MetaData::set("jump_extract", c.jumpExtract);
  writePackage();
  // A later start is a data folder already filled with the package's version. Whatever
  // serverChanges replaces is therefore outdated on disk and must show up as a download.
  if (c.laterStart) writeData(packageContent);
  serverContent = replaced(packageContent, c.serverChanges);

  startUp();
  // An ASSERT, since the checks below make no sense for a road that stopped halfway. The last tip
  // shown tells at which stage it stopped.
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad)) << "stopped at: " << loading.lastTip();

  GameManager* game = GameManager::Instance;
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->isExtractRes, c.extracts);
  EXPECT_EQ(log.contains("OnExtractResource"), c.extracts);
  EXPECT_EQ(downloaded(), c.downloads);
  // downloaded() is a set and hides repeats, so the plain list is measured as well: three expected
  // names with four entries in downloads pass the line above and fail here.
  EXPECT_EQ(downloads.size(), c.downloads.size()) << "a file was fetched twice";
  EXPECT_EQ(showedDownloadTips(), !c.downloads.empty());
  // The counter goes up with every update attempt, so 1 also proves that the road needed no retry.
  EXPECT_EQ(game->updateResCount, 1);

  // The data folder now holds what the server offers, but for models left for later.
  for (const auto& r : serverContent) {
    // Being different is enough here. It covers a model still at its old version as well as one
    // that jump_extract kept out of the data folder.
    if (c.leftForLater.count(r.name)) EXPECT_NE(dataFile(r.name), r.bytes) << r.name;
    else EXPECT_EQ(dataFile(r.name), r.bytes) << r.name;
  }
}

// No name generator is given, so the instances are numbered by row: the first is
// ReachesTheScripts/0. Inserting a row in the middle renumbers those after it, which matters to
// anyone filtering by test name.
INSTANTIATE_TEST_SUITE_P(Cases, PipelinePaths, ::testing::ValuesIn(kPathCases));

// Builds the managers by hand instead of calling startUp(), because the resource loader needs its
// FontSet prefab before the facade starts. One changed file on the server makes the road include a
// download batch.
TEST_F(PipelineTest, FirstStartHandsOverToTheScriptsInOrder) {
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  writePackage();
  // A tree of FontSet, language, weight. The pipeline is expected to turn each path into a
  // FontTable key, so the label "Bold" under "en" with font "en-Bold" ends as fonts["en"]["Bold"].
  engine::GameObject* fontSet = engine::GameObject::CreateAsset("FontSet");
  for (const char* lang : {"en", "ar"}) {
    auto* group = engine::GameObject::CreateAsset(lang);
    group->transform().SetParent(&fontSet->transform(), false);
    for (const char* kind : {"Bold", "Regular"}) {
      auto* label = engine::GameObject::CreateAsset(kind);
      label->transform().SetParent(&group->transform(), false);
      label->AddComponent<engine::Text>()->font = std::string(lang) + "-" + kind;
    }
  }
  FontTable::fonts["ar"]["Bold"] = "kept";  // an entry already there is left alone
  makeGameManagerObject();
  AppFacade::Instance().AddManager<testsupport::StandInLuaHost>("LuaManager");
  // The prefab is registered under the same bundle and asset names that the expected
  // LoadPrefab(common, FontSet) call uses; other names would leave the font step without its tree.
  AppFacade::Instance().AddManager<testsupport::StandInResourceLoader>("ResourceManager")->SetPrefab("common", "FontSet", fontSet);
  AppFacade::Instance().StartUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));

  // Compared as a whole list, so an extra, missing or reordered event fails.
  const std::vector<std::string> events = {"game_release_res", "game_update_res", "game_lua_start", "game_lua_ok"};
  EXPECT_EQ(AnalyticsLog::events(), events);

  const std::vector<std::string> script = {
      "ResourceManager.Initialize(StreamingAssets)",
      "LuaManager.InitStart",
      "LuaManager.DoFile(Logic/Game)",
      "LuaManager.CallFunction(Game.Start)",
      "LuaManager.CallFunction(Game.CreateTable, hero, 4)",
      "LuaManager.CallFunction(Game.CreateTable, item, 5)",
      "ResourceManager.LoadPrefab(common, FontSet)",
      "LuaManager.CallFunction(Game.ShowLoad)",
      "LuaManager.CallFunction(Game.PrepareLoad)",
  };
  EXPECT_EQ(testsupport::Placeholders::calls(), script);
  // The SDKs are initialised after the main game script ran.
  bool sdk = false;
  for (const auto& t : AnalyticsLog::texts()) sdk = sdk || t == "sdk.InitSDK()";
  EXPECT_TRUE(sdk);

  EXPECT_EQ(FontTable::fonts["en"]["Bold"], "en-Bold");
  EXPECT_EQ(FontTable::fonts["en"]["Regular"], "en-Regular");
  EXPECT_EQ(FontTable::fonts["ar"]["Bold"], "kept");
  EXPECT_TRUE(log.contains("en__en-Bold__en-Regular"));

  // Milestones in road order, the download batch first.
  std::vector<std::string> road;
  // The time paired with each name is dropped; what counts is that exactly these five were
  // reached, in this order.
  for (const auto& [name, at] : engine::Milestones::all()) road.push_back(name);
  EXPECT_EQ(road, (std::vector<std::string>{"download", "downloaded", "update-done", "lua-started", "prepare-load"}));

  // Tips along the road: extraction, check, download with its size, done.
  EXPECT_TRUE(loading.showed("Releasing resources......"));
  EXPECT_TRUE(loading.showed("check loading......"));
  // A prefix match, so whatever the tip adds after the first size is left open.
  EXPECT_TRUE(loading.showedPrefix("Update resources......0%  0M"));
  EXPECT_TRUE(loading.showed("Loading resources......0%"));
  // The progress range counts files, not bytes: it equals the number of package entries, though
  // only one file was downloaded.
  EXPECT_EQ(loading.rangeMax, static_cast<float>(packageContent.size()));
  // The downloader's object is gone once the download completed.
  step();
  EXPECT_EQ(engine::GameObject::Find("DownLoadHelper"), nullptr);
}

// Folder and server hold the same files, so a download could only come from misreading the text.
// If a blank or the carriage return stayed in a name or digest, that entry would match nothing on
// disk and be fetched.
TEST_F(PipelineTest, ManifestLinesWithSpacesReadAsIfThereWereNone) {
  writePackage();
  writeData(packageContent);
  std::string text;
  for (const auto& r : packageContent)
    text += "  " + r.name + "  |  " + FileDigest::md5(r.bytes) + " | " + std::to_string(r.bytes.size()) + " \r\n";
  serverManifest = text;
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::UpdateDone));
  EXPECT_TRUE(downloads.empty());
  EXPECT_FALSE(showedDownloadTips());
}

// The data folder is complete, which on the other paths means a later start without extraction.
// Here the package must be unpacked over it all the same.
TEST_F(PipelineTest, IOSBetaExtractsEveryLaunchAndNeverAsksTheCdn) {
  engine::Application::setPlatform(engine::Platform::IOS);
  AppConst::betaVer = "1.2.0";
  // On iOS the package's files lie under Raw/, so they and their manifest are written there
  // directly.
  for (const auto& r : packageContent) writeFile(package + "/Raw/" + r.name, r.bytes);
  writeFile(package + "/Raw/files.txt", manifestOf(packageContent));
  // One file is made to differ from the package. Its return to "ui-v1" at the end is the proof
  // that the extraction overwrote it, as no download took place.
  writeData(replaced(packageContent, {{"ui/main.varn3d", "stale"}}));
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_TRUE(GameManager::Instance->isExtractRes);
  // Empty means no host was asked, neither the first nor the one a retry would switch to.
  EXPECT_TRUE(manifestRequests.empty());
  EXPECT_TRUE(downloads.empty());
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v1");
}

// The description doubles as the test's name suffix, so it has to be unique and made of letters,
// digits and underscores, unlike the free text in PathCase.
struct SwitchCase {
  const char* what;
  // Runs inside the test body, after the fixture's set-up and before the start, so the globals it
  // changes are the ones the pipeline sees.
  std::function<void()> arrange;
  friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }
};

class UpdateSwitchedOff : public PipelineTest, public ::testing::WithParamInterface<SwitchCase> {};

// The server has a newer file in each case, so an update that ran in spite of the switch would
// show as a manifest request and as "ui-v2" on disk.
TEST_P(UpdateSwitchedOff, GoesStraightToTheBundleManager) {
  onAndroid();  // meta-data is read on the phone platforms
  GetParam().arrange();
  writeData(packageContent);
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  startUp();
  EXPECT_TRUE(runUntil(PipelineMilestones::PrepareLoad, 50));
  EXPECT_TRUE(manifestRequests.empty());
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v1");
  // Zero shows that the update step was not even entered, which is more than finding nothing to
  // download.
  EXPECT_EQ(GameManager::Instance->updateResCount, 0);
}

// betaVer holds one version or several separated by '|', and one matching entry is enough:
// "0.9|1.2.0" switches the update off just as "1.2.0" alone does.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateSwitchedOff,
    ::testing::Values(SwitchCase{"update_close", [] { MetaData::set("update_close", 1); }},
                      SwitchCase{"beta", [] { AppConst::betaVer = "0.9|1.2.0"; }},
                      SwitchCase{"review_build_beta", [] {
                                   AppConst::socketType = ToInt(PlatformConfig::review_build);
                                   AppConst::betaVer = "1.2.0";
                                 }}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.what); });

// The manifest is still requested once, and the road still reaches PrepareLoad. What drops out is
// the fetching of changed files along with its tips.
TEST_F(PipelineTest, UpdateModeOffSkipsTheDownloadOnly) {
  AppConst::UpdateMode = false;
  writePackage();
  writeData(packageContent);
  serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"}});
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_EQ(manifestRequests[hostA], 1);
  EXPECT_TRUE(downloads.empty());
  EXPECT_FALSE(showedDownloadTips());
}

// No data folder is written, so this is a first start, the kind that may empty the data folder.
// The token must be read into AppConst and also remain in the protected storage.
TEST_F(PipelineTest, AStoredTokenSurvivesTheFirstStartAndIsNeverLogged) {
  engine::ProtectedStorage::SetString("AUTH_TOKEN", "secret-token-123");
  writePackage();
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_EQ(AppConst::auth_token, "secret-token-123");
  EXPECT_EQ(engine::ProtectedStorage::GetString("AUTH_TOKEN"), "secret-token-123");
  // Searches for the value itself rather than its key, so a log line that prints it in any wording
  // fails.
  EXPECT_FALSE(log.contains("secret-token-123"));
}

TEST_F(PipelineTest, TheFirstStartNeverEmptiesThePackageOrThePersistentFolder) {
  // A data folder that is the persistent folder itself would take prefs and keys with it.
  onAndroid();
  // Set before the start so that the pipeline works with this path. The trailing slash makes it a
  // different spelling of the persistent folder, which the guard has to recognise as the same
  // place.
  Folders::_dataPath = persistent + "/";  // the cached phone data folder, misconfigured
  writeFile(persistent + "/keep.me", "x");
  startUp();
  // The result is ignored on purpose: whether the update completes after the refusal is not what
  // this test decides.
  runUntil(PipelineMilestones::UpdateDone);
  EXPECT_TRUE(std::filesystem::exists(persistent + "/keep.me"));
  EXPECT_TRUE(log.contains("refusing to empty the data folder"));
}

// With the Editor platform the data folder is the package's own StreamingAssets, so emptying it on
// a first start would delete the source files.
TEST_F(PipelineTest, InTheEditorTheDataFolderIsThePackageAndIsNeverEmptied) {
  engine::Application::setPlatform(engine::Platform::Editor);
  writeFile(package + "/StreamingAssets/ui/main.varn3d", "ui-v1");  // no files.txt: a first start
  startUp();
  step(5);
  EXPECT_TRUE(log.contains("refusing to empty the data folder"));
  EXPECT_EQ(readFile(package + "/StreamingAssets/ui/main.varn3d"), "ui-v1");
}

TEST_F(PipelineTest, BaseDataIsRetriedWithUtf8NamesThenTheStartStopsBeforePrepareLoad) {
  // Entry 0 is the base data archive. Its bytes are replaced with text that cannot be unzipped, so
  // both tries must fail.
  packageContent[0].bytes = "this is not a zip";
  // The server offers the same broken bytes. A differing digest would make the update fetch the
  // server's copy, and the bad archive would not reach the unpacking.
  serverContent = packageContent;
  writePackage();
  startUp();
  EXPECT_FALSE(runUntil(PipelineMilestones::PrepareLoad, 300));
  // The scripts are started before the base data is unpacked, so this milestone is reached
  // although the start fails.
  EXPECT_TRUE(engine::Milestones::reached(PipelineMilestones::LuaStarted));
  EXPECT_TRUE(log.contains("FIRST unzip table出错了."));
  EXPECT_TRUE(log.containsExact("SECOND unzip table出错.", engine::LogLevel::Error));
  // The code page is a global setting. The second try switches it to UTF-8, and it stays that way
  // after the failure.
  EXPECT_EQ(ZipHelper::defaultCodePage, ZipHelper::kUtf8CodePage);
}

// A Lua bundle as the content tool packs one: the scripts by file name and the bootstrap.
std::string luaBundle(const std::map<std::string, std::string>& scripts) {
  // A span only views the string's bytes, so the string must stay alive until writeBundle has
  // returned.
  auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  std::vector<engine::BundleWriteAsset> assets;
  for (const auto& [name, text] : scripts) assets.push_back({name, engine::BundleAssetType::Text, span(text)});
  assets.push_back({lua::kBootstrapAsset, engine::BundleAssetType::Text, span(lua::BootstrapScript())});
  const std::vector<uint8_t> bytes = engine::writeBundle("lua/game_lua.varn3d", assets);
  // File contents are carried as strings in these tests. Building from the iterator range keeps
  // zero bytes, where a C string would end at the first one.
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(PipelineTest, AScriptErrorInCreateTableEndsTheBaseDataWalkAndTheStartBeforeShowLoad) {
  // The real Lua host runs the scripts; only the bundle manager stands in.
  AppConst::LuaBundleMode = true;
  packageContent = replaced(packageContent, {{"lua/game_lua.varn3d", luaBundle({
      {"Main.lua.bytes", "function Main() end"},
      {"Game.lua.bytes", R"(
        Game = {seen = {}}
        function Game.Start() end
        function Game.CreateTable(name, buffer)
          Game.seen[#Game.seen + 1] = name
          if name == 'hero' then error('no rows in ' .. name) end
        end
        function Game.ShowLoad() Game.shown = true end
      )"},
  })}});
  serverContent = packageContent;
  writePackage();
  makeGameManagerObject();
  AppFacade::Instance().AddManager<testsupport::StandInResourceLoader>("ResourceManager");
  AppFacade::Instance().StartUp();

  ASSERT_TRUE(runUntil(PipelineMilestones::LuaStarted)) << log.texts().back();
  EXPECT_FALSE(runUntil(PipelineMilestones::PrepareLoad, 50));
  // Both tries end on the script's error, the second with UTF-8 names.
  EXPECT_EQ(log.count("解压basedata.txt出错.原因:Logic/Game.lua:6: no rows in hero"), 2u);
  EXPECT_TRUE(log.contains("FIRST unzip table出错了."));
  EXPECT_EQ(ZipHelper::defaultCodePage, ZipHelper::kUtf8CodePage);
  EXPECT_TRUE(log.containsExact("SECOND unzip table出错.", engine::LogLevel::Error));
  // Each try ended at the failing table; the tables after it never reached the
  // scripts, and the road stopped before the font set and "ShowLoad".
  auto* lua = AppFacade::Instance().GetManager<LuaManager>("LuaManager");
  ASSERT_TRUE(lua && lua->lua);
  // The chunk returns two values: the recorded table names joined by commas, and whether
  // Game.shown is still nil, which holds as long as ShowLoad has not run.
  auto seen = lua->lua->DoString("return table.concat(Game.seen, ','), Game.shown == nil", "=probe");
  ASSERT_TRUE(seen && seen->size() == 2);
  // One "hero" for each try. An "item" in the list would mean that the walk went on after the
  // error.
  EXPECT_EQ((*seen)[0].text(), "hero,hero");
  // The first half checks that the value is a boolean at all, the second reads it; dereferencing
  // without that check would be undefined for another type.
  EXPECT_TRUE((*seen)[1].get<bool>() && *(*seen)[1].get<bool>());
}

TEST_F(PipelineTest, BaseDataLeftToTheScripts) {
  AppConst::loadBaseDataInLua = true;
  writePackage();
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::LuaStarted));
  // The extra frames give the pipeline the chance to go on by itself; without them the next check
  // could pass merely because it came too early.
  step(5);
  EXPECT_FALSE(engine::Milestones::reached(PipelineMilestones::PrepareLoad));
  for (const auto& call : testsupport::Placeholders::calls()) EXPECT_EQ(call.find("CreateTable"), std::string::npos);
}

TEST_F(PipelineTest, LanTestChannelsFetchTheBaseDataFromTheCdn) {
  AppConst::socketType = ToInt(PlatformConfig::lan_test);
  writePackage();
  // The data folder already matches the server, so the update has nothing to fetch and a changed
  // basedata.txt can come only from the extra CDN request.
  writeData(packageContent);
  const std::string fresh = fwtest::zipOf({{"cdn.dat", "C"}}, root + "/cdn.zip");
  web->respond(hostA + "/assets/demo/basedata.txt", engine::ScriptedResponse{200, {}, fresh, "", 0, 0});
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_TRUE(log.contains("LoadBaseDataFromCdn:" + hostA + "/assets/demo/basedata.txt"));
  EXPECT_EQ(dataFile("basedata.txt"), fresh);
  bool cdnTable = false;
  // The table is named after the archive entry without its extension and passed with its length:
  // "cdn.dat" holding "C" becomes "cdn, 1".
  for (const auto& call : testsupport::Placeholders::calls()) cdnTable = cdnTable || call == "LuaManager.CallFunction(Game.CreateTable, cdn, 1)";
  EXPECT_TRUE(cdnTable);
  EXPECT_TRUE(log.contains("加载配置数据完成"));
  // The 147 channels send no analytics events.
  EXPECT_TRUE(AnalyticsLog::events().empty());
}

// A bundle file as the packer writes it (key 0: stored as built).
std::string bundleFile(const std::string& name, engine::BundleAssetType type, const std::string& asset,
                       const std::string& body) {
  // A named copy, because the asset handed to writeBundle refers to these bytes during the call.
  const std::vector<uint8_t> bytes(body.begin(), body.end());
  std::string error;
  auto file = engine::writeBundle(name, {{asset, type, bytes}}, &error);
  // An empty result means the bundle could not be built, and the writer's own message says why. As
  // an EXPECT it marks the test failed but lets the helper return.
  EXPECT_FALSE(file.empty()) << error;
  return {file.begin(), file.end()};
}

// The manifest bundle listing `bundles`, without dependencies.
std::string manifestBundle(const std::vector<std::string>& bundles) {
  engine::AssetBundleManifest manifest;
  for (const auto& name : bundles) manifest.addBundle(name, {});
  return bundleFile(engine::kManifestBundleName, engine::BundleAssetType::Manifest, engine::kManifestAssetName,
                    manifest.serialize());
}

size_t callsOf(const std::string& call) {
  // Kept in a local so that begin and end belong to the same container.
  const auto calls = testsupport::Placeholders::calls();
  return size_t(std::count(calls.begin(), calls.end(), call));
}

// A later pass (a script, or the launcher after a scene reload, asks for it
// once the game runs) runs the update again, goes through the bundle
// manager's start again with the manifest bundle the update has just
// replaced, and on to the scripts.
TEST_F(PipelineTest, ALaterPassRunsTheUpdateAgainAndReachesTheScriptsAgain) {
  onAndroid();
  web->setFallback(engine::WebRequest::defaultTransport());  // the data folder is read through file://
  const std::string common = bundleFile("common.varn3d", engine::BundleAssetType::Template, "FontSet",
                                        R"({"name": "FontSet"})");
  // The manifest bundle is itself one of the package's files, so the update compares and replaces
  // it like the others. ui/main.varn3d needs no real bundle content, as the test only looks up its
  // name.
  packageContent.push_back({engine::kManifestBundleName, manifestBundle({"common.varn3d", "ui/main.varn3d"})});
  packageContent.push_back({"common.varn3d", common});
  writeData(packageContent);
  serverContent = packageContent;
  startUp(true);
  size_t prepareLoads = 0;
  luaHost()->functions["Game.PrepareLoad"] = [&](const ScriptArgs&) -> std::optional<ScriptArgs> {
    // The second pass is started from inside the first one's PrepareLoad call. The counter limits
    // this to the first call; otherwise each pass would start another.
    if (++prepareLoads == 1) {
      // Short names resolve through the manifest bundle loaded in this pass, so "main" gives
      // "ui/main.varn3d". "extra" is not listed until the second pass.
      EXPECT_EQ(ResourceManager::RealAssetPath("main"), "ui/main.varn3d");
      EXPECT_EQ(downloads.size(), 0u);
      // Meanwhile the server has a new bundle and a new manifest bundle listing it.
      serverContent = replaced(packageContent, {{"ui/main.varn3d", "ui-v2"},
                                                {engine::kManifestBundleName,
                                                 manifestBundle({"common.varn3d", "ui/main.varn3d", "ui/extra.varn3d"})}});
      GameManager::Instance->CheckExtractResource();
    }
    return std::nullopt;
  };

  // Waits on the counter rather than on a milestone, because the first pass has already reached
  // PrepareLoad and could not be told from the second.
  ASSERT_TRUE(stepUntil([&] { return prepareLoads == 2; }, 3000)) << "stopped at: " << loading.lastTip();
  // One request for each pass, so neither needed a retry.
  EXPECT_EQ(manifestRequests[hostA], 2);
  EXPECT_EQ(downloaded(), (std::set<std::string>{"ui/main.varn3d", engine::kManifestBundleName}));
  EXPECT_EQ(dataFile("ui/main.varn3d"), "ui-v2");
  for (const char* call : {"LuaManager.InitStart", "LuaManager.DoFile(Logic/Game)", "LuaManager.CallFunction(Game.Start)",
                           "LuaManager.CallFunction(Game.ShowLoad)", "LuaManager.CallFunction(Game.PrepareLoad)"})
    EXPECT_EQ(callsOf(call), 2u) << call;
  // The names now come from the new manifest.
  EXPECT_EQ(ResourceManager::RealAssetPath("extra"), "ui/extra.varn3d");
  EXPECT_FALSE(log.contains("GetRealAssetPath Failed:StreamingAssets"));
}

}  // namespace
