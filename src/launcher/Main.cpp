// The launcher: start sequence, Begin, the status attempts and their
// watchdog, the version gate and the hand-over, and what it forwards later.
#include "launcher/Main.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/Application.h"
#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Milestones.h"
#include "engine/Prefs.h"
#include "engine/Screen.h"
#include "engine/StateReset.h"
#include "engine/TagsAndLayers.h"
#include "engine/Texture.h"
#include "engine/UISprite.h"
#include "engine/WebRequest.h"
#include "framework/ErrorLog.h"
#include "core/Ports.h"
#include "core/AppConst.h"
#include "launcher/ClientSettings.h"
#include "launcher/FrameRateCounter.h"
#include "launcher/HttpView.h"
#include "launcher/LaunchServices.h"
#include "launcher/StartLoading.h"
#include "launcher/TestPanel.h"
#include "core/Folders.h"
#include "core/HostLog.h"

using engine::Application;
using engine::GameObject;
using engine::Platform;
using engine::Screen;

// Takes the client from the first scene to the start of the facade. Start builds the UI roots,
// installs the launcher port, reads the settings and puts up the loading screen, after which Begin
// is reached directly, from the server picker or from the test panel. Begin opens a chain of
// status attempts, in which a request coroutine runs beside a timer that starts the next attempt
// while getServerStateSuccess is false. The attempts share the counter, AppConst::HttpAddress and
// the loading screen's tip. LoadVerSuccess ends in either the download popup or the facade.
Main* Main::Instance = nullptr;
std::string Main::serverVersion = "10000";

void Main::reset() {
  Instance = nullptr;
  serverVersion = "10000";
}

const engine::StateReset mainReset(&Main::reset);

namespace {

// The spelling matters beyond the logs: OnApplicationPause passes this text to the script as its
// argument.
const char* boolText(bool b) { return b ? "True" : "False"; }

// Anchors 0..1, zero offsets, unit scale: covers the parent.
void stretch(engine::RectTransform* rt) {
  if (!rt) return;
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({1, 1});
  rt->setSizeDelta({0, 0});
  rt->setAnchoredPosition({0, 0});
  rt->setLocalScale(engine::Vector3::one());
}

// The name doubles as the tag, and later code finds the node through FindWithTag("ForwardRoot").
// Without a parent the root is still built and returned.
GameObject* makeRoot(const char* name, const char* layer, GameObject* parent) {
  GameObject* root = GameObject::Create(name, engine::TransformKind::Rect);
  root->setTag(name);
  if (int l = engine::LayerMask::NameToLayer(layer); l >= 0) root->setLayer(l);
  if (parent) root->transform().SetParent(&parent->transform(), false);
  else HostLog::LogError(std::string("first scene: no parent for ") + name);
  stretch(root->rectTransform());
  return root;
}

// What the pipeline and the update reach of the launcher.
class LauncherPort final : public ILauncher {
 public:
  std::string serverVersion() override { return Main::serverVersion; }
  void Begin() override {
    // The port lives longer than any one launcher, so the call goes through Instance and does
    // nothing once OnDestroy has cleared it.
    if (Main::Instance) Main::Instance->Begin();
  }
  std::string getMessageByLang(const std::string& key, const std::string& fallback) override {
    return ClientSettings::getMessageByLang(key, fallback);
  }
  bool CreateLoadingScreen() override {
    StartLoading::CreateOnForwardRoot();
    return true;
  }
};

void installLauncherPort() {
  static LauncherPort port;
  Port<ILauncher>::install(&port);
}

// A texture made at the design size takes the image's own size when the image can be read.
std::shared_ptr<engine::Texture> pictureTexture(const std::vector<uint8_t>& bytes, const std::string& name) {
  // The design size is set first so that a failed decode still leaves a width and height, from
  // which ReadImg makes the sprite's rect.
  auto texture = std::make_shared<engine::Texture>(AppConst::GAME_WIDTH, AppConst::GAME_HEIGHT);
  texture->name = name;
  std::string error;
  if (!texture->LoadImage(bytes, &error)) {
    HostLog::LogWarning("ReadImg " + name + ": " + error + "; shown at the design size");
    texture->encoded = bytes;
  }
  return texture;
}

}  // namespace

// ---- start sequence ----

void Main::Start() {
  Screen::setOrientation(engine::ScreenOrientation::AutoRotation);
  Screen::setAutorotateToLandscapeLeft(true);
  Screen::setAutorotateToLandscapeRight(true);
  Screen::setAutorotateToPortrait(false);
  Screen::setAutorotateToPortraitUpsideDown(false);
  // No script debugger is attached in this host, so there is no debugger log to silence.

  SetUpSceneNodes();

  Instance = this;
  Screen::setSleepTimeout(engine::SleepTimeout::NeverSleep);
  installLauncherPort();

  if (Application::platform() == Platform::IOS) AppConst::LoadGameConfig();

  HostLog::ApplyStartupLogSwitches();

  if (AppConst::GetMetaValueInt("enableReporter") == 1 || AppConst::enableReporter || Application::isEditor())
    launch::CheckShowReport();

  AppConst::PLATFORM = AppConst::GetMetaValueString("platform");
  HostLog::ForceLog("Main.Start");
  AppConst::Init();

  CreateLoadingScreen();
  // Runs after the loading screen is built, so on a first run that screen saw an empty Language
  // preference. The status URL is built later and gets the value written here.
  InitLanguage();
  launch::StartCrashReporter();

  if (AppConst::Is147() || AppConst::IsGoogleTest() || AppConst::GetMetaValueInt("composite") == 1) {
    GameObject* root = GameObject::FindWithTag("ForwardRoot");
    engine::Transform* node = root ? root->transform().Find("HttpView") : nullptr;
    if (node) {
      node->gameObject().SetActive(true);
      if (auto* picker = node->gameObject().GetComponent<HttpView>()) {
        // The player may choose long after Start has returned; the handle comes back empty if the
        // launcher is gone by then.
        engine::Handle<Main> self(this);
        picker->Show([self] {
          if (Main* m = self.get()) m->Begin();
        });
        return;
      }
    }
    HostLog::LogError("server picker missing; starting the status query");
  }
  // With the test panel up, its button starts the query, so the addresses
  // edited on it are the ones the query uses.
  if (isTest == 1) return;
  Begin();
}

// Builds both roots and moves SystemTips, Load and HttpView from the forward camera to
// ForwardRoot. It has to run before CreateLoadingScreen and the picker search, which look for
// those nodes under that root. Both roots are made even when scene objects are missing.
void Main::SetUpSceneNodes() {
  GameObject* forwardCanvas = GameObject::Find("ForwardCanvas");
  GameObject* canvas = GameObject::Find("Canvas");
  GameObject* forwardCamera = GameObject::FindWithTag("ForwardCamera");
  GameObject* guiCamera = GameObject::FindWithTag("GuiCamera");

  GameObject* forwardRoot = makeRoot("ForwardRoot", "Forward", forwardCanvas);
  if (forwardCamera) {
    for (const char* name : {"SystemTips", "Load", "HttpView"})
      if (engine::Transform* t = forwardCamera->transform().Find(name)) t->SetParent(&forwardRoot->transform(), false);
    forwardCamera->transform().setPosition(engine::Vector3::zero());
  } else {
    HostLog::LogError("first scene: no object tagged ForwardCamera");
  }
  makeRoot("UIRoot", "UI", canvas);
  if (guiCamera) {
    if (auto* cam = guiCamera->GetComponent<engine::Camera>()) cam->clearFlags = engine::CameraClearFlags::SolidColor;
    guiCamera->transform().setPosition(engine::Vector3::zero());
  } else {
    HostLog::LogError("first scene: no object tagged GuiCamera");
  }
}

// InitCanvas goes first because the screen scales its backgrounds with the measures computed
// there. Sprites already held are used at once; the others arrive by coroutine, possibly after
// this method has returned and in either order.
void Main::CreateLoadingScreen() {
  StartLoading::InitCanvas();
  std::shared_ptr<StartLoading> screen = StartLoading::CreateOnForwardRoot();
  if (!screen) return;
  // SetLogoSprite shows the logo again. If logo.png cannot be read, ReadImg skips the callback and
  // the logo stays hidden.
  if (engine::Image* logo = screen->imageLogo.get()) logo->gameObject().SetActive(false);
  if (Application::isEditor()) return;

  if (engine::Image* bg = screen->imageBg.get()) bg->color = engine::Color::black();
  std::weak_ptr<StartLoading> weak = screen;
  if (loginSpr) {
    screen->SetImageBgSprite(loginSpr);
  } else {
    StartCoroutine(ReadImg("login.jpg", [weak](std::shared_ptr<engine::Sprite> picture) {
      if (auto s = weak.lock()) s->SetImageBgSprite(picture);
    }));
  }
  if (screen->imageLogo) {
    if (logoSpr) {
      screen->SetLogoSprite(logoSpr);
    } else {
      StartCoroutine(ReadImg("logo.png", [weak](std::shared_ptr<engine::Sprite> picture) {
        if (auto s = weak.lock()) s->SetLogoSprite(picture);
      }));
    }
  }
  // Nothing to release: the headless engine caches no unreferenced assets.
}

void Main::InitLanguage() {
  // With isTs() false and a socketType other than 3, an empty preference takes GetLocalLang's
  // result, "en_US" becomes "en", "zh_CN" becomes "zh-CN" and a value such as "th" stays.
  // Otherwise "zh-CN" is written whatever was stored.
  if (!AppConst::isTs() && AppConst::socketType != 3) {
    const std::string stored = engine::PlayerPrefs::GetString("Language");
    if (stored.empty()) {
      engine::PlayerPrefs::SetString("Language", launch::GetLocalLang());
      return;
    }
    if (stored == "en_US") {
      engine::PlayerPrefs::SetString("Language", "en");
      return;
    }
    if (stored != "zh_CN") return;
  }
  engine::PlayerPrefs::SetString("Language", "zh-CN");
}

// ---- status query ----

void Main::Begin() {
  if (isBegin || !StartLoading::Instance) return;
  if (StartLoading::Instance->NoNetwork()) return;
  // Raised after the network check, so a start without a network can be tried again by a later
  // call.
  isBegin = true;
  StartLoadServerVer();
}

// Starts one attempt or gives up. With the count at 0 to begin with, calls one to four each send a
// request; the fifth finds 4, shows the failure text and starts no further timer, which ends the
// chain.
void Main::StartLoadServerVer() {
  const int channel = AppConst::socketType;
  if (AppConst::Is147() || AppConst::GetMetaValueInt("showfps") == 1 || channel == 2) {
    if (!gameObject().GetComponent<FrameRateCounter>()) gameObject().AddComponent<FrameRateCounter>();
    ErrorLog::Log({"测试网关:" + AppConst::HttpAddress});
  }
  if (getServerVerCount > 3) {
    if (StartLoading::Instance)
      StartLoading::Instance->SetLoadTips(AppConst::isTs() ? "服务器检测失败" : "Detecting Server Fail", 0, 100);
    return;
  }
  const bool overseas = channel == 4 || channel == 1010 || channel == 1011 || channel == 1100 || channel == 2005;
  // The address is picked before the count goes up, so the first attempt uses entry 0. With two
  // entries the second attempt uses entry 1, and attempts three and four keep it because the count
  // is past the list.
  if (overseas && AppConst::httpAddrs && getServerVerCount < static_cast<int>(AppConst::httpAddrs->size()))
    AppConst::HttpAddress = (*AppConst::httpAddrs)[static_cast<size_t>(getServerVerCount)];
  // Must precede the coroutines: the watchdog reads the new count to choose its wait.
  ++getServerVerCount;
  std::string tip = AppConst::isTs() ? "服务器检测中..." : "Detecting Server...";
  if (getServerVerCount > 1) tip += " " + std::to_string(getServerVerCount);
  if (StartLoading::Instance) StartLoading::Instance->SetLoadTips(tip, 0, 100);

  StartCoroutine(StatusWatchdog());
  StartCoroutine(LoadServerVersion());
}

// Waits 7 seconds after each of the first three attempts and 30 after the fourth, so without an
// accepted reply the failure text appears after about 51 seconds.
engine::Routine Main::StatusWatchdog() {
  // Earlier requests keep running: the first reply accepted wins.
  co_await engine::WaitForSeconds(getServerVerCount == 4 ? 30 : 7);
  if (!getServerStateSuccess) StartLoadServerVer();
}

engine::Routine Main::LoadServerVersion() {
  std::string url = AppConst::HttpAddress + "/api/v1/server/status/?cc=" + std::to_string(AppConst::socketType) +
                    "&lang=" + engine::PlayerPrefs::GetString("Language");
  if (AppConst::cn_pt147) url += "&region=cn";
  HostLog::ForceLog(url);
  std::unique_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
  // A gateway that never stops talking ends the attempt instead of filling memory.
  request->setMaxBodySize(AppConst::MaxReplyBytes());
  request->SendWebRequest();
  co_await request;
  // Another attempt may have been accepted during the wait; dropping this reply keeps a second
  // result from being applied.
  if (getServerStateSuccess) co_return;
  OnStatusReply(url, request->error(), request->downloadHandler().data());
}

// ---- after the status reply ----

bool Main::NeedDownLoadApp(const std::string& appVer) {
  // Compares the first two dotted parts as text. Installed "1.4.2" against "1.4.9" gives false,
  // against "1.5.0" true and against "1.3.0" also true, since a difference in either direction
  // counts.
  if (Application::isEditor() || appVer.empty()) return false;
  auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t dot = text.find('.', start);
      parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) return parts;
      start = dot + 1;
    }
  };
  const std::string& installed = Application::version();
  const auto wanted = split(appVer), have = split(installed);
  bool result = false;
  // Versions with fewer than two parts, or a first part that is not a number, never ask for a download.
  if (wanted.size() >= 2 && have.size() >= 2) {
    int major = 0;
    // An empty part needs its own test, since find_first_not_of returns npos for it too and stoi
    // would throw. At most nine digits keep stoi within a 32-bit int.
    bool numeric = !have[0].empty() && have[0].size() < 10 &&
                   have[0].find_first_not_of("0123456789") == std::string::npos;
    if (numeric) major = std::stoi(have[0]);
    // An installed major number of 900 or more is exempt, so "900.1.0" gives false whatever the
    // server names.
    result = numeric && major < 900 && (wanted[0] + "." + wanted[1]) != (have[0] + "." + have[1]);
  }
  HostLog::LogOnScreen("检测app版本：" + appVer + "__" + installed + "_" + boolText(result));
  return result;
}

void Main::LoadVerSuccess() {
  const std::string resVer = AppConst::resVer.value_or("");
  AppConst::version = "v" + Application::version() + "." + resVer;
  launch::StartAnalytics(AppConst::version);
  launch::CreateTracker(gameObject());
  if (!Application::isEditor() && !AppConst::Is147()) launch::SelfTrackEvent("game_main_start");
  AppConst::UpdateMode = !Application::isEditor();
  AppConst::LuaBundleMode = !Application::isEditor();
  const std::string appVer = AppConst::appVer.value_or("");
  HostLog::LogOnScreen("检测版本设置：" + appVer + "__" + Application::version() + "_" + boolText(AppConst::UpdateMode) +
                    "_" + boolText(AppConst::LuaBundleMode) + "_" + resVer);
  if (NeedDownLoadApp(appVer)) {
    if (StartLoading::Instance) StartLoading::Instance->ShowDownLoadPopup();
    return;
  }
  engine::Milestones::reach("status");
  launch::StartFacadeOrReload();
}

void Main::OnInitComplete() { HostLog::LogOnScreen("Success - OnInitComplete"); }
void Main::FrendoInitComplete() { HostLog::LogOnScreen("Success - OnInitComplete"); }
void Main::OnSignInVisibility(bool) { HostLog::LogOnScreen("Success - Check log for details"); }

// The arguments are taken by value because the coroutine can resume after the caller's strings are
// gone. A failed read returns without a callback, so a caller that waits needs its own sign, as
// SplashScreen::ReadImage has with its finish flag.
engine::Routine Main::ReadImg(std::string imgName, PictureCallback callback) {
  const std::string path = Folders::AppContentPath() + "game/" + imgName;
  std::shared_ptr<engine::Texture> texture;
  if (Application::platform() != Platform::IOS) {
    // The engine's web requests take URLs; a packaged folder is a plain path.
    const std::string url = path.find("://") == std::string::npos ? "file://" + path : path;
    std::unique_ptr<engine::WebRequest> request = engine::WebRequest::Get(url);
    request->SendWebRequest();
    co_await request;
    if (!request->error().empty()) {
      HostLog::ForceLog("ReadImg fail:" + url + " reason:" + request->error());
      co_return;
    }
    HostLog::Log("ReadImg success");
    texture = pictureTexture(request->downloadHandler().data(), imgName);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) co_return;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      HostLog::ForceLog("ReadImg fail:" + path + " reason:read error");
      co_return;
    }
    texture = pictureTexture(bytes, imgName);
  }
  auto picture = engine::Sprite::Create(texture, engine::Rect(0, 0, static_cast<float>(texture->width),
                                                              static_cast<float>(texture->height)),
                                        {0.5f, 0.5f}, imgName);
  if (callback) callback(picture);
}

// ---- every frame ----

void Main::Update() {
  using engine::Input;
  using engine::KeyCode;
  if (!Input::GetKeyDown(KeyCode::Escape) && !Input::GetKeyDown(KeyCode::Home)) return;
  // Once LuaOK is set the script decides what the key does. Before that it quits where IsBeta()
  // holds and is ignored elsewhere.
  if (AppConst::LuaOK) launch::CallScript("Game", "QuitGame");
  else if (AppConst::IsBeta()) Application::Quit(0);
}

// For 1334 x 750 the fields start at (467, 345) and (467, 475) and the button at (567, 595), which
// is where the second field ends: 475 + 120.
Main::TestPanelLayout Main::LayoutTestPanel(float w, float h) {
  return {engine::Rect(w / 2 - 200, h / 2 - 30, 400, 120), engine::Rect(w / 2 - 200, h / 2 + 100, 400, 120),
          engine::Rect(w / 2 - 100, h / 2 + 220, 200, 120)};
}

TestPanel* Main::testPanelView() const { return testPanelView_.get(); }

void Main::OnGUI() {
  // The handle is empty before the first test pass and after the panel is destroyed. Both cases
  // create a panel, while an existing one is shown, hidden and placed again.
  TestPanel* panel = testPanelView_.get();
  if (isTest != 1) {
    if (panel) panel->gameObject().SetActive(false);
    return;
  }
  const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  testPanel_ = LayoutTestPanel(w, h);
  if (!panel) {
    panel = TestPanel::Create(*this);
    testPanelView_ = engine::Handle<TestPanel>(panel);
  }
  panel->gameObject().SetActive(true);
  panel->Place(testPanel_);
}

void Main::OnApplicationPause(bool paused) {
  if (!Application::isMobile()) return;
  launch::AdvertisingPause(paused);
  launch::AnalyticsPause(paused);
  HostLog::Log(std::string("OnApplicationPause:") + boolText(paused));
  if (AppConst::LuaOK) launch::CallScript("Game", "OnApplicationPause", {boolText(paused)});
}

void Main::OnApplicationQuit() {
  if (!Application::isMobile()) return;
  launch::AnalyticsQuit();
  HostLog::Log("OnApplicationQuit");
}

void Main::OnDestroy() {
  // Start overwrites Instance without a check, so a newer launcher may own it by now and must not
  // be cleared by an older one.
  if (Instance == this) Instance = nullptr;
}
