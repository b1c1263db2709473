// The launcher's start sequence, the hand-over after the status reply, the
// version gate, the pictures it reads and what it forwards afterwards.
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/UISprite.h"
#include "launcher/EntryScenes.h"
#include "launcher/LauncherFixture.h"
#include "platform/AnalyticsTrackly.h"

namespace {

using launchertest::LauncherTest;
using launchertest::Reply;
using engine::GameObject;
using engine::ScriptedResponse;

// Channel 4 skips the picker, so a launch with this text goes straight to the status query.
const char* kMeta = R"({"apptype": 4, "address": "http://127.0.0.1:1"})";

// Start creates the two root objects under their canvases, then moves the forward nodes from the
// forward camera to the new root. Both ends are checked, since a copy would also be found under
// the root.
TEST_F(LauncherTest, StartBuildsTheRootsAndMovesTheForwardNodes) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "platform": "gp", "kraso_app_id": "k1"})");
  GameObject* forwardRoot = GameObject::FindWithTag("ForwardRoot");
  ASSERT_NE(forwardRoot, nullptr);
  EXPECT_EQ(forwardRoot->name(), "ForwardRoot");
  EXPECT_EQ(forwardRoot->layer(), engine::LayerMask::NameToLayer("Forward"));
  EXPECT_EQ(forwardRoot->parentObject(), GameObject::Find("ForwardCanvas"));
  // Anchors at (0,0) and (1,1) tie the root to the corners of its parent, so it follows the canvas
  // size.
  EXPECT_EQ(forwardRoot->rectTransform()->anchorMin(), engine::Vector2(0, 0));
  EXPECT_EQ(forwardRoot->rectTransform()->anchorMax(), engine::Vector2(1, 1));
  for (const char* name : {"SystemTips", "Load", "HttpView"}) {
    engine::Transform* t = forwardRoot->transform().Find(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(GameObject::FindWithTag("ForwardCamera")->transform().Find(name), nullptr) << name;
  }
  GameObject* uiRoot = GameObject::FindWithTag("UIRoot");
  ASSERT_NE(uiRoot, nullptr);
  EXPECT_EQ(uiRoot->parentObject(), GameObject::Find("Canvas"));
  EXPECT_EQ(uiRoot->layer(), engine::LayerMask::NameToLayer("UI"));

  GameObject* forwardCamera = GameObject::FindWithTag("ForwardCamera");
  GameObject* guiCamera = GameObject::FindWithTag("GuiCamera");
  EXPECT_EQ(forwardCamera->transform().position(), engine::Vector3::zero());
  EXPECT_EQ(guiCamera->transform().position(), engine::Vector3::zero());
  EXPECT_EQ(guiCamera->GetComponent<engine::Camera>()->clearFlags, engine::CameraClearFlags::SolidColor);
  EXPECT_NE(GameObject::Find("GameManager"), nullptr);

  // Autorotation with only the two landscape sides allowed: the picture may turn over but never
  // stands upright.
  EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::AutoRotation);
  EXPECT_TRUE(engine::Screen::autorotateToLandscapeLeft());
  EXPECT_TRUE(engine::Screen::autorotateToLandscapeRight());
  EXPECT_FALSE(engine::Screen::autorotateToPortrait());
  EXPECT_FALSE(engine::Screen::autorotateToPortraitUpsideDown());
  EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);

  EXPECT_EQ(Main::Instance, &main());
  EXPECT_EQ(AppConst::PLATFORM, "gp");
  EXPECT_FALSE(AppConst::DebugMode);
  EXPECT_TRUE(AppConst::boolKrasoInited);
  EXPECT_TRUE(log.contains("ForceLog:Main.Start"));
  // Read through the port, as other modules would. "10000" is the value before a picker button
  // changes it, and with no text table written the caller's default comes back.
  EXPECT_EQ(Port<ILauncher>::get().serverVersion(), "10000");
  EXPECT_EQ(Port<ILauncher>::get().getMessageByLang("SURE", "dflt"), "dflt");
}

// With nothing stored, the device language is used. Stored forms are shortened or rewritten,
// "en_US" to "en" and "zh_CN" to "zh-CN", while "ko" stays as it is. The isTessaly switch and
// channel 3 give "zh-CN" whatever is stored or set on the device.
TEST_F(LauncherTest, StoredLanguageIsSeededAndNormalised) {
  struct Case {
    std::string stored;
    std::string meta;
    std::string expected;
  };
  const Case cases[] = {
      {"", kMeta, "fr"},  // the device language
      {"en_US", kMeta, "en"},
      {"zh_CN", kMeta, "zh-CN"},
      {"ko", kMeta, "ko"},
      {"en", R"({"apptype": 4, "address": "http://127.0.0.1:1", "isTessaly": 1})", "zh-CN"},
      {"", R"({"apptype": 3, "address": "http://127.0.0.1:1"})", "zh-CN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.meta);
    prepare();
    // No other case expects "fr", so that result can only have come from the device.
    DeviceInfo::setSystemLanguage(SystemLanguage::French);
    // For "" the key is left unwritten, which is the state of a first run, not an empty stored
    // value.
    if (!c.stored.empty()) engine::PlayerPrefs::SetString("Language", c.stored);
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot(c.meta);
    EXPECT_EQ(engine::PlayerPrefs::GetString("Language"), c.expected);
  }
}

// Channels 1 and 2 wait at the picker, and composite 1 brings it up on channel 4 too. While it is
// open no query has been sent and isBegin stays false; without it both happen during the launch.
TEST_F(LauncherTest, TestChannelsShowThePickerFirst) {
  struct Case {
    std::string meta;
    bool picker;
  };
  const Case cases[] = {
      {R"({"apptype": 1})", true},
      {R"({"apptype": 2})", true},
      {R"({"apptype": 4, "composite": 1})", true},
      {R"({"apptype": 4})", false},
      {R"({"apptype": 1011})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    prepare();
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot(c.meta);
    EXPECT_EQ(forwardChild("HttpView")->activeSelf(), c.picker);
    EXPECT_EQ(statusUrls.size(), c.picker ? 0u : 1u);
    EXPECT_EQ(main().isBegin, !c.picker);
  }
}

// The gate asks for a download when the leading parts differ in either direction; the third part
// doesn't count, so 1.3.0 against 1.3.7 passes. An installed version starting with 900 is exempt,
// one with 899 is not. The editor, an empty required version and versions that can't be split into
// numbers give false, so bad data doesn't lock a player out.
TEST_F(LauncherTest, VersionGate) {
  struct Case {
    std::string appVer, installed;
    engine::Platform platform;
    bool expected;
  };
  const Case cases[] = {
      {"1.3.0", "1.2.9", engine::Platform::Android, true},
      {"1.3.0", "1.3.7", engine::Platform::Android, false},
      {"1.2.0", "1.3.7", engine::Platform::Android, true},  // a newer application triggers it too
      {"1.3.0", "900.1.0", engine::Platform::Android, false},
      {"1.3.0", "899.1.0", engine::Platform::Android, true},
      {"", "1.0.0", engine::Platform::Android, false},
      {"1.3.0", "1.2.9", engine::Platform::Editor, false},
      {"1", "1.0.0", engine::Platform::Android, false},  // too few parts: no download
      {"1.3.0", "1", engine::Platform::Android, false},
      {"1.3.0", "x.2.0", engine::Platform::Android, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appVer + " vs " + c.installed);
    prepare();
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot();
    // Set after the launch, so each case starts alike and only the direct call below sees these
    // values.
    engine::Application::setPlatform(c.platform);
    engine::Application::setVersion(c.installed);
    log.clear();
    EXPECT_EQ(main().NeedDownLoadApp(c.appVer), c.expected);
    // The editor and an empty required version are left out of the log check. Unreadable versions
    // are in it: they must log "False".
    if (c.platform != engine::Platform::Editor && !c.appVer.empty()) {
      EXPECT_TRUE(log.contains("检测app版本：" + c.appVer + "__" + c.installed + "_" + (c.expected ? "True" : "False")));
    }
  }
}

// The status reply itself succeeds, but 2.0.0 against the installed 1.0.0 stops the sequence
// before the hand-over, so the "status" milestone is not reached. The popup text ends with the
// installed version, then the required one.
TEST_F(LauncherTest, ANewerRequiredVersionShowsTheDownloadPopupInsteadOfTheHandOver) {
  statusAnswer = [](int) {
    return ScriptedResponse{.code = 200, .body = Reply().str("ver", "2.0.0").num("res_ver", 4).body()};
  };
  boot();
  step(3);
  EXPECT_TRUE(main().getServerStateSuccess);
  EXPECT_EQ(handOvers, 0);
  EXPECT_FALSE(engine::Milestones::reached("status"));
  EXPECT_TRUE(state().popupVisible);
  EXPECT_EQ(state().popupText, "The installation package has been updated, please update it_1.0.0_2.0.0");
  EXPECT_TRUE(state().popupQuitOnly) << "no store page: both buttons quit";
}

TEST_F(LauncherTest, HandOverSetsVersionModesAnalyticsAndTracker) {
  statusAnswer = [](int) { return ScriptedResponse{.code = 200, .body = Reply().str("ver", "1.0.0").num("res_ver", 5).body()}; };
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "metrona": "m-1", "platform": "gp"})");
  step(3);
  ASSERT_EQ(handOvers, 1);
  EXPECT_EQ(AppConst::version, "v1.0.0.5");
  EXPECT_TRUE(AppConst::UpdateMode);
  EXPECT_TRUE(AppConst::LuaBundleMode);
  EXPECT_TRUE(log.contains("检测版本设置：1.0.0__1.0.0_True_True_5"));
  EXPECT_TRUE(Metrona::started());
  auto events = AnalyticsLog::events();
  // Searches the events instead of comparing the list, so further events and their order don't
  // matter.
  EXPECT_NE(std::find(events.begin(), events.end(), "game_main_start"), events.end());
  // The tracker has to be reachable in two ways, as a child of the launcher's object and by name
  // through the facade.
  engine::Transform* tracker = main().transform().Find("TracklyManager");
  ASSERT_NE(tracker, nullptr);
  EXPECT_NE(tracker->gameObject().GetComponent<TracklyManager>(), nullptr);
  EXPECT_TRUE(AppFacade::Instance().HasManager("TracklyManager"));
}

// The hand-over still takes place in the editor; only the update and bundle modes and the start
// event are left out. The platform is set before the scene loads because the launch depends on it.
TEST_F(LauncherTest, TheEditorKeepsTheModesOffAndSendsNoStartEvent) {
  statusAnswer = [](int) { return ScriptedResponse{.code = 200, .body = Reply().str("ver", "1.0.0").body()}; };
  engine::Application::setPlatform(engine::Platform::Editor);
  loadScene();
  step();
  // The editor runs the default test channel: pick a gateway first.
  ASSERT_TRUE(engine::ClickObject(forwardChild("HttpView/btn_google")));
  step(3);
  ASSERT_EQ(handOvers, 1);
  EXPECT_FALSE(AppConst::UpdateMode);
  EXPECT_FALSE(AppConst::LuaBundleMode);
  EXPECT_TRUE(AnalyticsLog::events().empty());
}

// Once the scripts run, Escape and Home are passed to them and the launcher doesn't quit by
// itself, even when the beta list matches. Before that, Escape quits only if betaVer, a list split
// by "|", names the installed 1.0.0: "0.9.0|1.0.0" does, "0.9.0" doesn't. Menu does nothing.
TEST_F(LauncherTest, BackKeyGoesToTheScriptsOrQuitsABetaBuild) {
  struct Case {
    bool luaOK;
    std::string betaVer;
    engine::KeyCode key;
    bool scriptCall, quits;
  };
  const Case cases[] = {
      {false, "", engine::KeyCode::Escape, false, false},
      {false, "0.9.0", engine::KeyCode::Escape, false, false},
      {false, "0.9.0|1.0.0", engine::KeyCode::Escape, false, true},
      {true, "1.0.0", engine::KeyCode::Escape, true, false},
      {true, "", engine::KeyCode::Home, true, false},
      {true, "", engine::KeyCode::Menu, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.luaOK) + " " + c.betaVer);
    prepare();
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot();
    AppConst::LuaOK = c.luaOK;
    if (!c.betaVer.empty()) AppConst::betaVer = c.betaVer;
    engine::Input::pressKey(c.key);
    step(2);
    EXPECT_EQ(scriptCalls, c.scriptCall ? std::vector<std::string>{"Game.QuitGame()"} : std::vector<std::string>{});
    EXPECT_EQ(engine::Application::isQuitting(), c.quits);
  }
}

// The flag reaches the scripts as the text "True" or "False", once for each change. The second
// half repeats the pause on a desktop launch.
TEST_F(LauncherTest, PauseAndQuitAreForwardedOnMobile) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot();
  AppConst::LuaOK = true;
  engine::Engine::instance().setApplicationPaused(true);
  engine::Engine::instance().setApplicationPaused(false);
  EXPECT_EQ(scriptCalls, (std::vector<std::string>{"Game.OnApplicationPause(True)", "Game.OnApplicationPause(False)"}));

  prepare();
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  engine::Application::setPlatform(engine::Platform::Desktop);
  loadScene();
  step();
  // Set here as well, so that the empty call list is due to the platform and not to scripts that
  // aren't running.
  AppConst::LuaOK = true;
  engine::Engine::instance().setApplicationPaused(true);
  EXPECT_TRUE(scriptCalls.empty()) << "desktop builds forward nothing";
}

TEST_F(LauncherTest, PackagedPicturesBecomeBackgroundAndLogo) {
  // Android reads them out of the package with jar:file:// requests.
  const std::string assets = "jar:file://" + engine::Application::dataPath() + "!/assets/game/";
  // The answers are registered before boot, because the launch itself requests the pictures.
  web->respond(assets + "login.jpg", ScriptedResponse{.code = 200, .body = launchertest::pngBytes(1334, 750)});
  web->respond(assets + "logo.png", ScriptedResponse{.code = 200, .body = launchertest::pngBytes(300, 120)});
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "enableLog": 1})");
  step(3);
  EXPECT_EQ(screen().imageBg->sprite, "login.jpg");
  // White leaves the picture's own colours unchanged; a launch without the picture has black here.
  EXPECT_EQ(screen().imageBg->color, engine::Color::white());
  EXPECT_TRUE(screen().imageLogo->gameObject().activeSelf());
  // The logo takes its size from the picture, 300 by 120.
  EXPECT_EQ(screen().imageLogo->gameObject().rectTransform()->sizeDelta(), engine::Vector2(300, 120));
  EXPECT_TRUE(log.contains("ReadImg success"));
}

// A failed read must not stop the launch. The background stays black with no sprite name, the logo
// object is switched off, and the log names the full path that failed.
TEST_F(LauncherTest, MissingPicturesLeaveABlackBackgroundAndNoLogo) {
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  boot();
  step(3);
  EXPECT_EQ(screen().imageBg->color, engine::Color::black());
  EXPECT_EQ(screen().imageBg->sprite, "");
  EXPECT_FALSE(screen().imageLogo->gameObject().activeSelf());
  EXPECT_TRUE(log.contains("ForceLog:ReadImg fail:jar:file://" + engine::Application::dataPath() +
                           "!/assets/game/login.jpg reason:"));
}

// On iOS the pictures are plain files under Raw. A PNG gives a sprite of its own size, 64 by 32;
// the other format gets 1334 by 750, with its encoded bytes kept.
TEST_F(LauncherTest, ReadImgOnIOSReadsTheFileAndKeepsTheDesignSizeForOtherFormats) {
  onIOS("");
  writeFile(tempDir + "/package/Raw/game/a.png", launchertest::pngBytes(64, 32));
  // The blank after \xE0 also ends the hex escape; a hex digit directly there would be read as
  // part of it.
  writeFile(tempDir + "/package/Raw/game/b.jpg", "\xFF\xD8\xFF\xE0 not a png");
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  loadScene();
  step();
  std::vector<std::shared_ptr<engine::Sprite>> got;
  int calls = 0;
  // Captures the locals by reference, so the coroutines must have finished before the test
  // returns; the two steps below see to that.
  auto keep = [&](std::shared_ptr<engine::Sprite> s) {
    ++calls;
    got.push_back(s);
  };
  main().StartCoroutine(Main::ReadImg("a.png", keep));
  main().StartCoroutine(Main::ReadImg("b.jpg", keep));
  main().StartCoroutine(Main::ReadImg("missing.png", keep));
  step(2);
  // Three reads give two callbacks, so a caller can't rely on being called back. Stopping here
  // also guards the indexing below.
  ASSERT_EQ(calls, 2) << "a missing file gives no callback";
  EXPECT_EQ(got[0]->rect.size(), engine::Vector2(64, 32));
  EXPECT_EQ(got[0]->pivot, engine::Vector2(0.5f, 0.5f));
  EXPECT_EQ(got[1]->rect.size(), engine::Vector2(1334, 750));
  EXPECT_FALSE(got[1]->texture->encoded.empty());
}

// The first two callbacks write the same text, hence the count of 2.
TEST_F(LauncherTest, SignInCallbacksWriteTheirLines) {
  Main::OnInitComplete();
  Main::FrendoInitComplete();
  Main::OnSignInVisibility(true);
  EXPECT_EQ(log.count("ForceLog:LogOnScreen:Success - OnInitComplete"), 2u);
  EXPECT_TRUE(log.contains("ForceLog:LogOnScreen:Success - Check log for details"));
}

// Each box is centred on x 667, half of 1334: 667 - 200 = 467 for the fields and 667 - 100 = 567
// for the button. The first field starts 30 above the middle line, 375 - 30 = 345. The next one is
// 130 further down and the button another 120, directly under the second field.
TEST_F(LauncherTest, TestPanelIsLaidOutAroundTheScreenCentre) {
  auto layout = Main::LayoutTestPanel(1334, 750);
  EXPECT_EQ(layout.httpAddressField, engine::Rect(467, 345, 400, 120));
  EXPECT_EQ(layout.webUrlField, engine::Rect(467, 475, 400, 120));
  EXPECT_EQ(layout.startButton, engine::Rect(567, 595, 200, 120));
}

// The entry scene holds nothing but the component that loads the main scene. "Entry" must be gone
// afterwards, which shows that the scene was replaced and not added to.
TEST_F(LauncherTest, IndexLoadsTheMainScene) {
  writeFile(tempDir + "/package/main.scene.json", launchertest::firstSceneText());
  engine::Application::setPlatform(engine::Platform::Desktop);
  auto loaded = engine::SceneManager::LoadSceneFromText(
      R"({"objects": [{"name": "Entry", "components": [{"type": "Index"}]}]})", "index.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  step(2);
  EXPECT_EQ(GameObject::Find("Entry"), nullptr);
  EXPECT_NE(GameObject::Find("ForwardCanvas"), nullptr);
  // Main gets one more frame to start after its objects exist.
  step();
  EXPECT_NE(Main::Instance, nullptr);
}

// The switch time still belongs to the old scene: "mainMrxd" is chosen only when the clock is past
// it, here by one second. The time is 02:00 UTC on 6 January 2021.
TEST_F(LauncherTest, StartIOSChoosesTheSceneByTheSwitchTime) {
  using namespace std::chrono;
  const auto at = StartIOS::switchTime();
  EXPECT_EQ(at, sys_days{year{2021} / 1 / 6} + hours(2));
  EXPECT_EQ(StartIOS::sceneFor(at - seconds(1)), "Smart");
  EXPECT_EQ(StartIOS::sceneFor(at), "Smart");
  EXPECT_EQ(StartIOS::sceneFor(at + seconds(1)), "mainMrxd");

  writeFile(tempDir + "/package/Smart.scene.json", R"({"objects": [{"name": "SmartRoot"}]})");
  // Replaces the shared clock for the launch below. An hour before the switch selects "Smart", the
  // one scene file written for this test.
  StartIOS::now = [at] { return at - hours(1); };
  auto loaded = engine::SceneManager::LoadSceneFromText(
      R"({"objects": [{"name": "Entry", "components": [{"type": "StartIOS"}]}]})", "ios.scene.json");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  step(2);
  // The clock is static and outlives the test, so it has to be put back or later users would see a
  // fixed time.
  StartIOS::now = [] { return system_clock::now(); };
  EXPECT_NE(GameObject::Find("SmartRoot"), nullptr);
}

}  // namespace
