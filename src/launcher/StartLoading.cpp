// The startup loading screen and its system popup.
#include "launcher/StartLoading.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "engine/Application.h"
#include "engine/Canvas.h"
#include "engine/Prefs.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIButton.h"
#include "engine/UISlider.h"
#include "engine/UISprite.h"
#include "core/AppConst.h"
#include "launcher/ClientSettings.h"
#include "launcher/LaunchServices.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"
#include "ui/SystemLanguage.h"

using engine::Application;
using engine::GameObject;
using engine::Platform;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;

// Runs the start-up loading screen and the popup that goes with it. InitCanvas measures screen and
// canvas, CreateOnForwardRoot finds the two nodes, and Init stores handles to their parts and
// scales the backgrounds by those measures. Progress comes in through SetLoadTips and can be read
// back as a snapshot from state, while the popup methods share showPopup. The texts are static, so
// a change to one outlasts the screen that made it. Instance keeps the current screen alive, and
// the loading-screen port is installed and removed along with it.
std::shared_ptr<StartLoading> StartLoading::Instance;
float StartLoading::CanvasWidth = 1334;
float StartLoading::CanvasHeight = 750;
float StartLoading::ScreenWidth = 1334;
float StartLoading::ScreenHeight = 750;
bool StartLoading::loadDisposed = false;

// This one list is expanded three times: to define the static strings, to build the table that
// finds them by name, and to restore the defaults in reset. An entry added here takes part in all
// three.
#define VELMOR_LOADING_TEXTS(X)                                                                           \
  X(Release_Tips, "Releasing resources......")                                                          \
  X(Loading_Tips, "Loading resources......")                                                            \
  X(UpdateRes_Tips, "Update resources......")                                                           \
  X(Check_Loading, "check loading......")                                                               \
  X(NET_STATE1, "No networks detected, unable to access the game")                                     \
  X(NET_STATE2, "No WIFI detected, [X]M resources need to be loaded, whether to continue downloading?") \
  X(APK_UPDATE, "The installation package has been updated, please update it")                         \
  X(GAME_UPDATEING, "The game is under maintenance")                                                    \
  X(QUIT_GAME, "Are you sure to quit game?")                                                            \
  X(WAIT_FOR_LOADING, "Wait For Loading......")                                                         \
  X(SURE, "Sure")                                                                                       \
  X(CANCEL, "Cancel")

#define X(name, text) std::string StartLoading::name = text;
VELMOR_LOADING_TEXTS(X)
#undef X

namespace {

struct TextField {
  const char* name;
  std::string* value;
};

// The twelve texts in table order.
const std::vector<TextField>& textFields() {
#define X(name, text) {#name, &StartLoading::name},
  // The table holds addresses and not copies, so InitLang and SetText change the static strings
  // themselves when they write through it.
  static const std::vector<TextField> fields = {VELMOR_LOADING_TEXTS(X)};
#undef X
  return fields;
}

std::string num(float v) { return fmt::format("{}", v); }

GameObject* child(GameObject* parent, std::string_view path) {
  if (!parent) return nullptr;
  engine::Transform* t = parent->transform().Find(path);
  return t ? &t->gameObject() : nullptr;
}

template <class T>
T* componentAt(GameObject* parent, std::string_view path) {
  GameObject* g = child(parent, path);
  return g ? g->GetComponent<T>() : nullptr;
}

void setActive(GameObject* g, bool active) {
  if (g) g->SetActive(active);
}

bool containsIOS13or14(const std::string& os) {
  return os.find("S 13.") != std::string::npos || os.find("S 14.") != std::string::npos;
}

// "x_y" as two decimals; `fallback` for an empty or malformed text.
Vector2 parsePair(const std::string& text, Vector2 fallback) {
  // "1_0" gives (1, 0). "1_" and "1_0_2" give the fallback, because strtof has to use up each half
  // completely; "inf" and "nan" parse but fail the finite test.
  size_t sep = text.find('_');
  if (text.empty() || sep == std::string::npos) return fallback;
  std::string a = text.substr(0, sep), b = text.substr(sep + 1);
  char* endA = nullptr;
  char* endB = nullptr;
  float x = std::strtof(a.c_str(), &endA);
  float y = std::strtof(b.c_str(), &endB);
  if (a.empty() || b.empty() || *endA || *endB || !std::isfinite(x) || !std::isfinite(y)) {
    HostLog::LogWarning("bad logo placement \"" + text + "\"; using the default");
    return fallback;
  }
  return {x, y};
}

// The design aspect over the screen's: above 1 for a screen narrower than the design.
float resolutionRatio() {
  float w = static_cast<float>(engine::Screen::width()), h = static_cast<float>(engine::Screen::height());
  return 1.7786666f / (w / h);
}

}  // namespace

// ---- canvas ----

void StartLoading::InitCanvas() {
  ScreenWidth = static_cast<float>(engine::Screen::width());
  ScreenHeight = static_cast<float>(engine::Screen::height());
  HostLog::Log("InitCanvas SCREEN WIDTH:" + num(ScreenWidth) + ",SCREEN_h:" + num(ScreenHeight));
  // Room for the cut-out of very wide phones.
  if (Application::platform() == Platform::IOS && ScreenWidth > 2 * ScreenHeight) ScreenWidth -= 68;

  GameObject* root = GameObject::FindWithTag("ForwardRoot");
  engine::Canvas* canvas = root ? root->GetComponentInParent<engine::Canvas>() : nullptr;
  engine::CanvasScaler* scaler = canvas ? canvas->gameObject().GetComponent<engine::CanvasScaler>() : nullptr;
  if (canvas) {
    canvas->overrideSorting = true;
    canvas->sortingOrder = 1;
  } else {
    HostLog::LogWarning("InitCanvas: no canvas holds the object tagged ForwardRoot");
  }
  if (scaler && resolutionRatio() > 1) scaler->matchWidthOrHeight = 0;

  const Vector2 reference = scaler ? scaler->referenceResolution : Vector2(AppConst::GAME_WIDTH, AppConst::GAME_HEIGHT);
  const float match = scaler ? scaler->matchWidthOrHeight : 0;
  // A match of 0 keeps the reference width, and any other value is treated as matching the height.
  // On iOS a 2436 x 1125 screen first loses 68 and counts as 2368 wide, so the canvas becomes 2368
  // * 750 / 1125, about 1578.7, by 750.
  if (match != 0) {
    CanvasWidth = ScreenWidth * reference.y / ScreenHeight;
    CanvasHeight = reference.y;
    HostLog::Log("InitCanvas SCALER.Y " + num(reference.y) + "," + num(CanvasWidth) + "," + num(CanvasHeight));
  } else {
    CanvasWidth = reference.x;
    CanvasHeight = ScreenHeight * reference.x / ScreenWidth;
  }
  // The loading screen lays itself out next: the canvas follows the scaler now.
  if (canvas) canvas->UpdateLayout();
}

// ---- life ----

StartLoading::StartLoading(GameObject* loadNode, GameObject* popupNode) : LoadGo(loadNode), systemTips(popupNode) {}

StartLoading::~StartLoading() { Port<ILoadingScreen>::uninstall(this); }

std::shared_ptr<StartLoading> StartLoading::Create(GameObject* loadNode, GameObject* popupNode) {
  auto screen = std::make_shared<StartLoading>(loadNode, popupNode);
  // This assignment may destroy the previous screen, whose destructor uninstalls its port.
  // Installing the new screen afterwards leaves the new one in place.
  Instance = screen;
  Port<ILoadingScreen>::install(screen.get());
  screen->Init();
  return screen;
}

// When either node is missing the result is null, and the current Instance and loadDisposed stay
// as they were.
std::shared_ptr<StartLoading> StartLoading::CreateOnForwardRoot() {
  GameObject* root = GameObject::FindWithTag("ForwardRoot");
  GameObject* load = child(root, "Load");
  GameObject* popup = child(root, "SystemTips");
  if (!load || !popup) {
    HostLog::LogError("loading screen: \"Load\" or \"SystemTips\" missing under ForwardRoot");
    return nullptr;
  }
  loadDisposed = false;
  return Create(load, popup);
}

// Stores handles to the parts below the two nodes; a part the scene lacks stays null, and the
// other methods test for that. The bar is chosen before the tip, percent text and light are looked
// up, because they are searched for below the chosen bar.
void StartLoading::Init() {
  GameObject* load = LoadGo.get();
  if (!load) {
    HostLog::LogError("loading screen: no \"Load\" node");
    return;
  }
  load->SetActive(true);
  sliderBg = child(load, "Panel");
  loadBg = child(load, "LoadBg");
  imageBg = loadBg ? loadBg->GetComponent<engine::Image>() : nullptr;
  imageLogo = componentAt<engine::Image>(load, "LogoT");
  if (int forward = engine::LayerMask::NameToLayer("Forward"); forward >= 0) load->setLayer(forward);
  load->transform().setLocalScale(Vector3::one());
  load->transform().setLocalPosition({0, 0, 1});
  GameObject* thaiBar = child(load, "SliderThai");
  GameObject* plainBar = child(load, "Slider");
  setActive(thaiBar, false);
  setActive(plainBar, false);

  // The Thai bar leaves room for the tall Thai glyphs on iOS 13 and 14.
  const std::string stored = engine::PlayerPrefs::GetString("Language");
  const std::string os = Application::operatingSystem();
  HostLog::LogOnScreen("Thai:" + stored + "_" + systemLanguageName(DeviceInfo::systemLanguage()) + "_" + os);
  GameObject* bar = nullptr;
  bool thai = false;
  if ((stored == "th" || launch::SystemLanguageIsThai()) && Application::platform() == Platform::IOS &&
      containsIOS13or14(os)) {
    HostLog::LogOnScreen("Thai2:");
    if (thaiBar) {
      bar = thaiBar;
      thai = true;
      HostLog::LogOnScreen("Thai3:");
    }
  }
  // A scene without the Thai bar falls back to the plain one; thai is then still false, so the
  // overflow settings below are skipped too.
  if (!bar) bar = plainBar;
  setActive(bar, true);
  sliderGo = bar;

  popupText = componentAt<engine::Text>(systemTips.get(), "Content/TxtContent/Text");
  popupBtn1 = componentAt<engine::UIButton>(systemTips.get(), "Content/Actions/Btn1");
  popupBtn2 = componentAt<engine::UIButton>(systemTips.get(), "Content/Actions/Btn2");
  // The captions are copied at this point, so a later change to SURE or CANCEL does not reach the
  // buttons of a screen already built.
  for (auto [button, caption] : {std::pair{popupBtn1.get(), &SURE}, std::pair{popupBtn2.get(), &CANCEL}})
    if (button)
      if (auto* text = button->gameObject().GetComponentInChildren<engine::Text>(true)) text->text = *caption;

  ResizeCovered(load->rectTransform());
  if (loadBg) ResizeAuto(loadBg->rectTransform());
  if (GameObject* anim = child(load, "LoadBgAnim")) ResizeAuto(anim->rectTransform());
  if (GameObject* popup = systemTips.get()) ResizeCovered(popup->rectTransform());

  LoadLight = child(bar, "light");
  setActive(LoadLight.get(), false);
  GameObject* percent = child(bar, "PercentTxt");
  PercentTxt = percent ? percent->GetComponent<engine::Text>() : nullptr;
  setActive(percent, false);
  slider = bar ? bar->GetComponent<engine::Slider>() : nullptr;
  if (engine::Slider* s = slider.get()) {
    s->interactable = false;
    s->setValue(0);
  }
  RectTransform* barRect = bar ? bar->rectTransform() : nullptr;
  // The distance the light can travel along the bar, which UpdateSlider scales by the progress. A
  // bar 658 wide gives 600.
  proWidth = barRect ? barRect->rect().width - 58 : 0;

  LoadTips = componentAt<engine::Text>(bar, "LoadTips");
  if (thai && LoadTips) {
    // Tall Thai glyphs must not be clipped.
    LoadTips->verticalOverflow = engine::VerticalWrapMode::Overflow;
    if (engine::Text* percent = PercentTxt.get()) percent->verticalOverflow = engine::VerticalWrapMode::Overflow;
    HostLog::LogOnScreen("Thai4:");
  }
  if (engine::Text* tips = LoadTips.get()) {
    tips->text = WAIT_FOR_LOADING;
    tips->text = "......";
  }

  // The partner edition on iOS shows only the tip until ShowSlider.
  if (AppConst::isTs() && Application::platform() == Platform::IOS) {
    setActive(child(bar, "back"), false);
    setActive(child(bar, "Fill Area"), false);
  }
}

void StartLoading::InitLang() {
  lang = engine::PlayerPrefs::GetString("Language");
  for (const auto& field : textFields()) *field.value = ClientSettings::getMessageByLang(field.name, *field.value);
  // The Arabic conversion is a second pass so that it works on the looked-up texts and not on the
  // previous ones.
  if (lang == "ar")
    for (const auto& field : textFields()) *field.value = launch::GetRichArabicText(*field.value);
}

void StartLoading::Dispose() {
  loadDisposed = true;
  // The nodes are hidden and not destroyed, so CreateOnForwardRoot can build another screen on
  // them.
  setActive(LoadGo.get(), false);
  setActive(systemTips.get(), false);
  LoadGo.reset();
  systemTips.reset();
  Port<ILoadingScreen>::uninstall(this);
  // Last: dropping the instance may end this object.
  if (Instance.get() == this) {
    // The move empties Instance before the local pointer lets go at the end of this block, so a
    // destructor run from here already finds no current screen.
    auto self = std::move(Instance);
  }
}

// ---- bar ----

GameObject* StartLoading::barPart(const char* name) const { return child(sliderGo.get(), name); }

void StartLoading::SetLoadTips(const std::string& tips, float value, float maxValue) {
  // Without a tip text the whole call is dropped, bar and percentage included. That is the state
  // HidLoadTips leaves behind.
  engine::Text* text = LoadTips.get();
  if (!text) return;
  if (GameObject* load = LoadGo.get(); load && !load->activeSelf()) load->SetActive(true);
  text->text = tips;
  if (engine::Slider* s = slider.get()) {
    // The maximum goes first: a slider that clamps to its range would cut a value of 60 if its
    // maximum were still 1.
    s->setMaxValue(maxValue);
    s->setValue(value);
  }
  if (engine::Text* percent = PercentTxt.get()) {
    // The percentage is truncated: 3 of 8 gives 37.5 and shows "37%". A maximum of 0 makes the
    // ratio infinite or NaN, which becomes 0, and the bound of 2e9 keeps the cast within int.
    float ratio = value * 100 / maxValue;
    int whole = std::isfinite(ratio) && std::fabs(ratio) < 2e9f ? static_cast<int>(ratio) : 0;
    percent->text = std::to_string(whole) + "%";
  }
  UpdateSlider();
}

void StartLoading::UpdateSlider() {
  if (AppConst::IsIOSBeta()) return;
  engine::Slider* s = slider.get();
  GameObject* light = LoadLight.get();
  if (!s || !light) return;
  // The position is measured from the middle of the bar. With proWidth 600, half progress gives
  // 300 - 300 - 5.5 = -5.5 and full progress 294.5. A maximum of 0 gives no finite number, and the
  // next line puts the light at 0.
  float x = proWidth * s->value() / s->maxValue() - proWidth / 2 - 5.5f;
  if (!std::isfinite(x)) x = 0;
  light->SetActive(s->value() != 0);
  if (RectTransform* rt = light->rectTransform()) {
    Vector3 p = rt->anchoredPosition3D();
    p.x = x;
    rt->setAnchoredPosition3D(p);
  }
}

// Brings back the two parts that Init hides for isTs() on iOS. A bar switched off by HideSlider
// stays off, since the bar node itself is not touched.
void StartLoading::ShowSlider() {
  setActive(barPart("back"), true);
  setActive(barPart("Fill Area"), true);
}

void StartLoading::HideSlider() {
  setActive(sliderGo.get(), false);
  setActive(LoadLight.get(), false);
}

// Final for this screen, unlike HideSlider: with the handles cleared, later calls to SetLoadTips,
// SetPercentText, SetSliderRange and ShowSlider do nothing. The Load node, its background and the
// popup stay available.
void StartLoading::HidLoadTips() {
  setActive(sliderGo.get(), false);
  setActive(sliderBg.get(), false);
  sliderGo.reset();
  sliderBg.reset();
  slider.reset();
  LoadTips.reset();
  PercentTxt.reset();
  LoadLight.reset();
}

void StartLoading::SetPercentText(const std::string& text) {
  if (engine::Text* percent = PercentTxt.get()) percent->text = text;
}

void StartLoading::SetSliderRange(float minValue, float maxValue) {
  if (engine::Slider* s = slider.get()) {
    s->setMinValue(minValue);
    s->setMaxValue(maxValue);
  }
}

// ---- pictures and layout ----

void StartLoading::SetImageBgSprite(const std::shared_ptr<engine::Sprite>& picture) {
  engine::Image* image = imageBg.get();
  if (!image) return;
  // The image is given just the picture's name, so this member is what keeps the sprite itself
  // alive with the screen.
  bgPicture_ = picture;
  image->sprite = picture ? picture->name : "";
  image->color = engine::Color::white();
}

void StartLoading::SetLogoSprite(const std::shared_ptr<engine::Sprite>& picture) {
  engine::Image* logo = imageLogo.get();
  if (!logo || !picture) return;
  logo->gameObject().SetActive(true);
  logoPicture_ = picture;
  logo->sprite = picture->name;
  RectTransform* rt = logo->gameObject().rectTransform();
  if (!rt) return;
  const float w = picture->rect.width, h = picture->rect.height;
  // The default (0, 1) is the top left corner. For a 300 x 100 logo the shift is (0.5 * 300, -0.5
  // * 100) = (150, -50), which puts the logo's centre that far inside, before the configured
  // offset is added.
  const Vector2 align = parsePair(AppConst::GetMetaValueString("logo_align"), {0, 1});
  const Vector2 offset = parsePair(AppConst::GetMetaValueString("logo_offset"), {0, 0});
  rt->setAnchorMin(align);
  rt->setAnchorMax(align);
  rt->setSizeDelta({w, h});
  // Puts the logo's corner that matches the alignment at the anchor.
  rt->setAnchoredPosition(offset + Vector2((0.5f - align.x) * w, (0.5f - align.y) * h));
}

void StartLoading::ResizeCovered(RectTransform* rect) {
  if (!rect) return;
  rect->setLocalScale(Vector3::one());
  rect->setAnchorMin({0, 0});
  rect->setAnchorMax({1, 1});
  rect->setSizeDelta({0, 0});
  rect->setAnchoredPosition({0, 0});
}

void StartLoading::ResizeAuto(RectTransform* rect) {
  if (!rect) return;
  const std::string& name = rect->gameObject().name();
  // Set before the rect is read, so the scaling below starts from this shape.
  if (AppConst::GetMetaValueInt("width_bg") == 1 && name == "LoadBg") rect->setSizeDelta({1792, 828});
  const engine::Rect r = rect->rect();
  if (r.width <= 0 || r.height <= 0) {
    HostLog::LogWarning("ResizeAuto: " + name + " has no size");
    return;
  }
  float width = r.width, height = r.height;
  // Scales the picture to cover the canvas in its own proportions. On a 1334 x 750 screen and
  // canvas, 1792 x 828 is relatively wider, takes the height 750 and becomes about 1623 wide,
  // overlapping at the sides; 1000 x 750 takes the width and becomes 1000.5 high.
  if (width / height > ScreenWidth / ScreenHeight) {
    width = CanvasHeight / height * width;
    height = CanvasHeight;
  } else {
    height = CanvasWidth / width * height;
    width = CanvasWidth;
  }
  rect->SetSizeWithCurrentAnchors(engine::RectAxis::Horizontal, width);
  rect->SetSizeWithCurrentAnchors(engine::RectAxis::Vertical, height);
  HostLog::Log("canvasw=" + num(CanvasWidth) + ",canvash=" + num(CanvasHeight));
  const Vector2 size = rect->sizeDelta();
  HostLog::Log("rt.name=" + name + ",sizedelta=" + fmt::format("({:.1f}, {:.1f})", size.x, size.y));
}

// ---- popups ----

void StartLoading::quit(int exitCode) { Application::Quit(exitCode); }

// A failure of the Java call is logged and goes no further, so the quit at the end is reached
// either way.
void StartLoading::killProcess() {
  try {
    java::android::currentActivity().call<void>("killProcess");
  } catch (const std::exception& e) {
    HostLog::LogError(std::string("killProcess: ") + e.what());
  }
  // The stand-in activity cannot end the host; the orderly exit does.
  quit(kBlockedExitCode);
}

// The common path of the popups. Old listeners are removed first, so a popup that replaces another
// does not run the earlier actions as well, and an empty action leaves its button without effect.
// The quitOnly flag is kept for state to report.
void StartLoading::showPopup(const std::string& text, Action button1, Action button2, bool quitOnly) {
  GameObject* popup = systemTips.get();
  if (!popup) {
    HostLog::LogError("system popup missing; its text: " + text);
    return;
  }
  popup->SetActive(true);
  for (auto [button, action] : {std::pair{popupBtn1.get(), &button1}, std::pair{popupBtn2.get(), &button2}}) {
    if (!button) continue;
    button->onClick.RemoveAllListeners();
    if (*action) button->onClick.AddListener(*action);
  }
  if (engine::Text* t = popupText.get()) t->text = text;
  popupQuitOnly_ = quitOnly;
}

// More than a query: true also means the network popup has been requested, so Main::Begin can
// simply return on it.
bool StartLoading::NoNetwork() {
  if (Folders::NetAvailable()) return false;
  ShowNetworkTips();
  return true;
}

void StartLoading::ShowNetworkTips() {
  if (AppConst::isTs()) NET_STATE1 = "检测不到网络";
  Action end = Application::platform() == Platform::Android ? Action(&StartLoading::killProcess)
                                                            : Action([] { quit(kBlockedExitCode); });
  showPopup(NET_STATE1, end, end, true);
}

void StartLoading::ClientDisable(const std::string& error) {
  // The action captures a handle to the node and not this, because the button can still be pressed
  // after this screen object has been replaced.
  engine::Handle<GameObject> popup = systemTips;
  Action end = [popup] {
    if (GameObject* g = popup.get()) g->SetActive(false);
    quit(kBlockedExitCode);
  };
  showPopup(error, end, end, true);
}

void StartLoading::ShowDownLoadPopup() {
  APK_UPDATE = APK_UPDATE + "_" + Application::version() + "_" + AppConst::appVer.value_or("");
  // With a PackageUrl the first button opens it and the popup stays up. Without one both buttons
  // quit, which is why the popup then counts as quit-only.
  Action open = [] {
    if (!AppConst::PackageUrl.empty()) launch::OpenURL(AppConst::PackageUrl);
    else quit(kBlockedExitCode);
  };
  showPopup(APK_UPDATE, open, [] { quit(kBlockedExitCode); }, AppConst::PackageUrl.empty());
}

void StartLoading::ShowQuitPopup() {
  GameObject* popup = systemTips.get();
  // A popup already on show keeps its text and actions; the quit question does not replace, say,
  // the network message.
  if (popup && popup->activeSelf()) return;
  engine::Handle<GameObject> node = systemTips;
  // The player chose to leave: a normal exit. Cancel closes the question.
  showPopup(QUIT_GAME, [] { quit(0); }, [node] {
    if (GameObject* g = node.get()) g->SetActive(false);
  }, false);
}

// Puts up the maintenance popup on each call and returns a constant false; no condition is checked
// here.
bool StartLoading::IsGameUpdate() {
  Action end = [] { quit(kBlockedExitCode); };
  showPopup(GAME_UPDATEING, end, end, true);
  return false;
}

void StartLoading::CheckPermission(const std::string& permission) {
  showPopup("是否请求授权信息", [permission] { launch::RequestPermission(permission); },
            [] { quit(kBlockedExitCode); }, false);
}

// ---- texts and state ----

std::string StartLoading::GetText(std::string_view field) const {
  for (const auto& f : textFields())
    if (field == f.name) return *f.value;
  return {};
}

void StartLoading::SetText(std::string_view field, std::string value) {
  // The loop runs on after a hit, but the names in the table are distinct, so value is moved from
  // at most once. An unknown name changes nothing, just as GetText answers it with an empty
  // string.
  for (const auto& f : textFields())
    if (field == f.name) *f.value = std::move(value);
}

// Returns copies, so the snapshot stays usable after the screen is gone. Visibility is taken from
// the hierarchy, which makes a node under a hidden parent count as hidden. The popup fields are
// filled in only while the popup is visible.
LoadingScreenState StartLoading::state() const {
  LoadingScreenState st;
  st.exists = true;
  GameObject* load = LoadGo.get();
  st.loadVisible = load && load->activeInHierarchy();
  if (engine::Text* tips = LoadTips.get()) st.tip = tips->text;
  if (engine::Slider* s = slider.get()) {
    st.value = s->value();
    st.maxValue = s->maxValue();
  }
  if (engine::Text* percent = PercentTxt.get()) st.percentText = percent->text;
  GameObject* popup = systemTips.get();
  st.popupVisible = popup && popup->activeInHierarchy();
  if (st.popupVisible) {
    if (engine::Text* t = popupText.get()) st.popupText = t->text;
    auto caption = [](engine::UIButton* b) -> std::string {
      if (!b) return "";
      auto* text = b->gameObject().GetComponentInChildren<engine::Text>(true);
      return text ? text->text : "";
    };
    st.caption1 = caption(popupBtn1.get());
    st.caption2 = caption(popupBtn2.get());
    st.popupQuitOnly = popupQuitOnly_;
  }
  return st;
}

LoadingScreenState StartLoading::CurrentState() { return Instance ? Instance->state() : LoadingScreenState{}; }

void StartLoading::reset() {
  // Uninstalled here explicitly, because another owner of the shared pointer could delay the
  // destructor that would otherwise do it.
  if (Instance) Port<ILoadingScreen>::uninstall(Instance.get());
  Instance.reset();
  CanvasWidth = 1334;
  CanvasHeight = 750;
  ScreenWidth = 1334;
  ScreenHeight = 750;
  loadDisposed = false;
// Restores the defaults that InitLang, SetText or a popup may have overwritten.
#define X(name, text) name = text;
  VELMOR_LOADING_TEXTS(X)
#undef X
}

const engine::StateReset screenReset(&StartLoading::reset);
