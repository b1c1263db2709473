// What scripts and the Java side call on the game manager: tokens, tips,
// the loading screen's life, reload, file saving, base data, and the
// messages sent to "GameManager" by name.
#include <algorithm>
#include <stdexcept>

#include "engine/Lifetime.h"
#include "engine/Messages.h"
#include "framework/PipelineFixture.h"
#include "core/Folders.h"

namespace {

// Every event queued for the scripts so far, oldest first.
std::vector<std::pair<int, std::string>> takeEvents() {
  std::vector<std::pair<int, std::string>> events;
  // The handler is installed only for this one delivery, which empties the queue into the local
  // list before the function returns.
  NetworkManager::SetNetworkHandler([&](int event, const std::string& text) { events.emplace_back(event, text); });
  NetworkManager::DeliverEvents();
  // The handler refers to the local list, so it must be gone before that list is.
  NetworkManager::SetNetworkHandler(nullptr);
  return events;
}

using fwtest::FrameworkTest;

// Builds a game manager by hand instead of running the start-up command, so the cases decide
// themselves whether Init runs. The manager is both a component of the host and registered by
// name, because scripts look it up through the facade and Java messages reach it through the
// object.
class GameManagerOps : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    MetaData::set("update_close", 1);
    engine::Application::setPlatform(engine::Platform::Android);
    engine::GameObject* host = makeGameManagerObject();
    // Only the managers these cases talk to.
    AppFacade& app = AppFacade::Instance();
    lua = app.AddManager<testsupport::StandInLuaHost>("LuaManager");
    network = app.AddManager<NetworkManager>("NetworkManager");
    game = host->AddComponent<GameManager>();
    app.AddManager("GameManager", game);
  }
  testsupport::StandInLuaHost* lua = nullptr;
  NetworkManager* network = nullptr;
  GameManager* game = nullptr;
};

TEST_F(GameManagerOps, AnEmptyTokenIsRefusedAndAGoodOneIsStoredButNeverLogged) {
  try {
    game->SaveAuthTokenToLocal("");
    // Reached only if nothing was thrown. The try block is used because the message has to match
    // as well as the type.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "token is Null or Empty:");
  }
  game->SaveAuthTokenToLocal("tok-xyz");
  EXPECT_EQ(AppConst::auth_token, "tok-xyz");
  EXPECT_EQ(engine::ProtectedStorage::GetString("AUTH_TOKEN"), "tok-xyz");
  // The token must be in memory and in storage but in no log line, since logs are easily passed
  // on.
  EXPECT_FALSE(log.contains("tok-xyz"));
}

TEST_F(GameManagerOps, PreloadTipsShowTheIntegerPercentage) {
  struct Case {
    int tick, total;
    std::string tip;
  };
  // The percentage is cut, not rounded: 2 of 3 gives 200 / 3 = 66. A total of 0 must give 0%
  // instead of a division by zero.
  const Case cases[] = {{50, 200, "Loading resources......25%"},
                        {2, 3, "Loading resources......66%"},
                        {3, 3, "Loading resources......100%"},
                        {1, 0, "Loading resources......0%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    game->SetPreLoadTips(c.tick, c.total);
    ASSERT_FALSE(loading.tips.empty());
    EXPECT_EQ(loading.tips.back().text, c.tip);
    // The bar gets the raw counts and not the percentage: for the first row the value is 50 and
    // the maximum 200.
    EXPECT_EQ(loading.tips.back().value, static_cast<float>(c.tick));
    EXPECT_EQ(loading.tips.back().maxValue, static_cast<float>(c.total));
  }
}

TEST_F(GameManagerOps, TheLoadingScreenIsHiddenDisposedAndMadeAgain) {
  game->PrepareEnd();
  EXPECT_EQ(loading.calls, (std::vector<std::string>{"HideSlider", "HidLoadTips"}));
  game->LoadDispose();
  // Disposing also takes the screen out of its port, so the second call finds none and "Dispose"
  // is recorded once.
  EXPECT_FALSE(Port<ILoadingScreen>::installed());
  game->LoadDispose();  // nothing left to dispose
  EXPECT_EQ(loading.calls.back(), "Dispose");
  EXPECT_EQ(std::count(loading.calls.begin(), loading.calls.end(), "Dispose"), 1);

  // No launcher is installed yet, so there is nobody to make a screen and the request ends in a
  // log line.
  game->CreateLoad();
  EXPECT_TRUE(log.contains("no loading screen to create"));
  int made = 0;
  testsupport::FakeLauncher launcher;
  // The launcher's part is to install a screen in the port and report success; the game manager
  // only asks for it.
  launcher.createLoadingScreen = [&] {
    ++made;
    Port<ILoadingScreen>::install(&loading);
    return true;
  };
  Port<ILauncher>::install(&launcher);
  game->CreateLoad();
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(Port<ILoadingScreen>::installed());
}

TEST_F(GameManagerOps, ReloadClearsTheOverlayAndAsksTheLauncherToBegin) {
  // Puts a line on the overlay first, so that finding it empty after the reload means something.
  ErrorLog::Log({"测试网关:http://gw"});
  int begun = 0;
  testsupport::FakeLauncher launcher;
  launcher.begin = [&] { ++begun; };
  Port<ILauncher>::install(&launcher);
  game->ReLoad();
  EXPECT_TRUE(ErrorLog::mLines.empty());
  EXPECT_EQ(begun, 1);
}

TEST_F(GameManagerOps, SaveFileReportsEveryFailureAndAFullDiskShowsThePopup) {
  struct Case {
    const char* what;
    std::string path;
    bool ok;
    bool popup;
  };
  writeFile(root + "/plain", "x");
  std::filesystem::create_directories(root + "/w");
  // On Linux /dev/full opens like a normal file but refuses every write with "no space left on
  // device", so the link imitates a full disk at an ordinary path.
  std::filesystem::create_symlink("/dev/full", root + "/w/full.bin");
  // The last row fails because its parent is a regular file and no folder can be made there. It
  // must report the failure but show no popup, which is kept for a full disk.
  const Case cases[] = {
      {"a new file in a new folder", root + "/w/deep/er/a.bin", true, false},
      {"a full disk", root + "/w/full.bin", false, true},
      {"a folder that is a file", root + "/plain/a.bin", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loading.popups.clear();
    EXPECT_EQ(game->SaveFile(c.path, {'h', 'i'}), c.ok);
    if (c.ok) {
      EXPECT_EQ(readFile(c.path), "hi");
    }
    EXPECT_EQ(loading.popups, c.popup ? std::vector<std::string>{"Disk is full,Please Clear Disk"} : std::vector<std::string>{});
  }
}

TEST_F(GameManagerOps, UnzipBaseDataHandsTheTablesToTheScripts) {
  // The file holds zip data in spite of its .txt name. Of its two entries, a.dat reaches the
  // scripts as table "a" and the one with the empty name is passed over, so a single call is
  // recorded.
  writeFile(Folders::DataPath() + "more.txt", fwtest::zipOf({{"a.dat", "12"}, {"", "skip"}}, root + "/z.zip"));
  EXPECT_TRUE(game->UnZipBaseData("more.txt"));
  EXPECT_EQ(testsupport::Placeholders::calls(), std::vector<std::string>{"LuaManager.CallFunction(Game.CreateTable, a, 2)"});
  EXPECT_FALSE(game->UnZipBaseData("missing.txt"));
}

TEST_F(GameManagerOps, JavaMessagesByName) {
  struct Case {
    const char* method;
    std::string text;
    std::vector<std::pair<int, std::string>> events;
    std::string logged;
  };
  // An event is queued only when the text is a JSON object whose "event" is an integer that fits:
  // the string "301", the value 99999999999, which is beyond 32 bits, and an array are all turned
  // down with the same log line. A good message is queued with its whole text, not just the
  // remaining fields.
  const Case cases[] = {
      {"AndroidMessage", "hello from java", {}, "LogOnScreen:hello from java"},
      {"AndroidJsonData", R"({"event":301,"v":1})", {{301, R"({"event":301,"v":1})"}}, R"(LogOnScreen:301_{"event":301,"v":1})"},
      {"AndroidJsonData", "not json", {}, "AndroidJsonData: no integer \"event\""},
      {"AndroidJsonData", R"({"v":1})", {}, "AndroidJsonData: no integer \"event\""},
      {"AndroidJsonData", R"({"event":"301"})", {}, "AndroidJsonData: no integer \"event\""},
      {"AndroidJsonData", R"({"event":99999999999})", {}, "AndroidJsonData: no integer \"event\""},
      {"AndroidJsonData", "[1,2]", {}, "AndroidJsonData: no integer \"event\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.text);
    log.clear();
    // The result says only that the method was found and called, so it is true for malformed text
    // too; the log shows the refusal.
    EXPECT_TRUE(engine::SendMessageToObject("GameManager", c.method, c.text));
    // Taking the events also empties the queue, so the next row starts with none.
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_TRUE(log.contains(c.logged));
  }

  // This method bypasses the event queue and hands the text unchanged to a Lua function.
  EXPECT_TRUE(engine::SendMessageToObject("GameManager", "AndroidToScript", "{\"k\":2}"));
  EXPECT_EQ(testsupport::Placeholders::calls(), std::vector<std::string>{"LuaManager.CallFunction(AndroidManager.ReceiveMsg, {\"k\":2})"});
}

TEST_F(GameManagerOps, TheSignInReplyAnswersThePendingCallbackOnce) {
  std::vector<std::string> replies;
  SDKManager::SetPendingSignIn([&](int code, const std::string& reply) { replies.push_back(std::to_string(code) + ":" + reply); });
  // An empty reply is ignored and leaves the callback waiting for a real one.
  engine::SendMessageToObject("GameManager", "GoogleLoginBack", "");
  EXPECT_TRUE(SDKManager::HasPendingSignIn());
  engine::SendMessageToObject("GameManager", "GoogleLoginBack", "id-token");
  // The callback was used up by the reply before, so this one has no receiver.
  engine::SendMessageToObject("GameManager", "GoogleLoginBack", "again");
  EXPECT_EQ(replies, std::vector<std::string>{"1:id-token"});
  EXPECT_FALSE(SDKManager::HasPendingSignIn());
}

TEST_F(GameManagerOps, DestroyingTheGameManagerClosesLua) {
  // Init makes this manager the current instance, and it is the current instance whose destruction
  // closes Lua.
  game->Init();
  ASSERT_EQ(GameManager::Instance, game);
  engine::DestroyImmediate(game);
  const auto calls = testsupport::Placeholders::calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "LuaManager.Close"), calls.end());
  EXPECT_TRUE(log.contains("~GameManager was destroyed"));
  EXPECT_EQ(GameManager::Instance, nullptr);
  // The update classes' hooks no longer reach it.
  EXPECT_FALSE(Port<IPipeline>::get().IsExtractRes());
  // There is nothing to compare here: the call just has to return although the game manager behind
  // the port is gone.
  Port<IPipeline>::get().StartUpdateResource();
}

// A copy of the managers' object (a script's Object.Instantiate) carries a
// game manager that never ran Init: destroying it leaves the scripts and the
// host's own game manager alone; destroying the host's own still closes Lua.
TEST_F(GameManagerOps, DestroyingACopyOfTheManagersObjectClosesNothing) {
  game->Init();
  engine::GameObject* copy = engine::Instantiate(game->gameObject());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetComponent<GameManager>(), nullptr) << "the copy carries a game manager of its own";
  // Drops the calls made so far, so that a "LuaManager.Close" found below could come only from
  // destroying the copy.
  testsupport::Placeholders::clear();
  engine::DestroyImmediate(copy);
  auto calls = testsupport::Placeholders::calls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "LuaManager.Close"), calls.end());
  EXPECT_EQ(GameManager::Instance, game);
  EXPECT_EQ(AppFacade::Instance().GetManager<GameManager>("GameManager"), game);

  // The counterpart to the check above: the same search must now succeed, which shows that the
  // copy's destruction did not disturb the original's own shutdown.
  engine::DestroyImmediate(game);
  calls = testsupport::Placeholders::calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "LuaManager.Close"), calls.end());
  EXPECT_EQ(GameManager::Instance, nullptr);
}

// Unlike the cases above, these run the whole start-up against scripted web answers, with a
// package and a server whose contents the fixture describes.
class AndroidFirstStart : public fwtest::PipelineTest {};

TEST_F(AndroidFirstStart, APackageWithoutAManifestExtractsNothingAndDownloadsEverything) {
  onAndroid();
  // The request for the manifest inside the package is answered with an error. The answer has to
  // be set before startUp, which begins the requests.
  web->respond(packagePrefix() + "files.txt", engine::ScriptedResponse{0, {}, "", "Cannot open the entry", 0, 0});
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_TRUE(log.contains("ForceLog:本地的file文件不存在"));
  // With no manifest there is nothing to extract, so the progress range stays at zero and every
  // file on the server has to be downloaded.
  EXPECT_EQ(loading.rangeMax, 0.0f);
  EXPECT_EQ(downloads.size(), serverContent.size());
  for (const auto& r : serverContent) EXPECT_EQ(dataFile(r.name), r.bytes) << r.name;
}

TEST_F(AndroidFirstStart, AnEarlierInstallationsFilesAreClearedFirst) {
  onAndroid();
  // The leftover lies in a subfolder, so clearing only the top level of the data folder would not
  // remove it.
  writeFile(Folders::DataPath() + "stale/left.varn3d", "old");  // no files.txt: counts as a first start
  startUp();
  ASSERT_TRUE(runUntil(PipelineMilestones::PrepareLoad));
  EXPECT_FALSE(std::filesystem::exists(Folders::DataPath() + "stale/left.varn3d"));
  EXPECT_EQ(dataFile("files.txt"), fwtest::manifestOf(packageContent));
  // The files extracted from the package are enough here, so nothing is fetched from the server,
  // in contrast to the case above.
  EXPECT_TRUE(downloads.empty());
}

}  // namespace
