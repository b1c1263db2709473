// The loading screen: canvas arithmetic, the bar and its light, the logo
// placement, the background scaling, the popups and their buttons, texts.
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/TagsAndLayers.h"
#include "engine/UISlider.h"
#include "engine/UISprite.h"
#include "launcher/LauncherFixture.h"
#include "ui/LangUtil.h"

namespace {

using launchertest::LauncherTest;
using launchertest::Reply;
using engine::ScriptedResponse;
using engine::Vector2;

class StartLoadingTest : public LauncherTest {
 protected:
  // Booted with a status query that never answers, so the screen stays as Init left it.
  void bootQuiet(const std::string& meta = R"({"apptype": 4, "address": "http://127.0.0.1:1"})") {
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    boot(meta);
  }
  // The sprite has its pivot in the middle and as many pixels as units asked for, which lets the
  // logo test work out positions from half the size.
  static std::shared_ptr<engine::Sprite> picture(float w, float h, const std::string& name = "pic.png") {
    auto texture = std::make_shared<engine::Texture>(static_cast<int>(w), static_cast<int>(h));
    return engine::Sprite::Create(texture, engine::Rect(0, 0, w, h), {0.5f, 0.5f}, name);
  }
};

TEST_F(StartLoadingTest, CanvasSizeFollowsTheScreenAndTheScaler) {
  struct Case {
    engine::Platform platform;
    int w, h;
    float canvasW, canvasH, match;
    float rectW;  // the canvas itself still covers the whole screen
  };
  // The design ratio is 1334 / 750 = 1.779. A 1024x768 screen has 1.333, so the width is matched
  // and the height becomes 768 * 1334 / 1024 = 1000.5. On iOS, 2436x1125 loses 68 pixels: (2436 -
  // 68) * 750 / 1125 is about 1578.7, while the canvas rectangle keeps the full 1624.
  const Case cases[] = {
      {engine::Platform::Android, 1334, 750, 1334, 750, 1, 1334},         // the design screen
      {engine::Platform::Android, 2000, 750, 2000, 750, 1, 2000},         // wider: match the height
      {engine::Platform::Android, 1024, 768, 1334, 1000.5f, 0, 1334},     // 4:3, narrower: match the width
      {engine::Platform::IOS, 2436, 1125, 2368 * 750.0f / 1125, 750, 1,   // cut-out: 68 pixels less
       2436 * 750.0f / 1125},
      {engine::Platform::Android, 2436, 1125, 2436 * 750.0f / 1125, 750, 1, 2436 * 750.0f / 1125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    prepare();
    // The size is set after prepare() and before loadScene(), because the canvas values are worked
    // out while the scene starts up.
    engine::Screen::setSize(c.w, c.h);
    if (c.platform == engine::Platform::IOS) onIOS(R"({"apptype": 4, "address": "http://127.0.0.1:1"})");
    else onAndroid(R"({"apptype": 4, "address": "http://127.0.0.1:1"})");
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    loadScene();
    step();
    EXPECT_FLOAT_EQ(StartLoading::CanvasWidth, c.canvasW);
    EXPECT_FLOAT_EQ(StartLoading::CanvasHeight, c.canvasH);
    auto* canvas = engine::GameObject::Find("ForwardCanvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_FLOAT_EQ(canvas->GetComponent<engine::CanvasScaler>()->matchWidthOrHeight, c.match);
    EXPECT_TRUE(canvas->GetComponent<engine::Canvas>()->overrideSorting);
    EXPECT_EQ(canvas->GetComponent<engine::Canvas>()->sortingOrder, 1);
    // CanvasWidth is the usable width and may be smaller than the canvas object itself. They
    // differ in the iOS cut-out case, which is why the table has separate columns for them.
    EXPECT_EQ(canvas->rectTransform()->rect().size(), Vector2(c.rectW, c.canvasH));
  }
}

TEST_F(StartLoadingTest, InitFindsThePartsAndSetsTheFirstState) {
  bootQuiet();
  StartLoading& s = screen();
  EXPECT_EQ(s.sliderGo.get(), forwardChild("Load/Slider"));
  EXPECT_FALSE(forwardChild("Load/SliderThai")->activeSelf());
  EXPECT_FALSE(forwardChild("Load/Slider/light")->activeSelf());
  EXPECT_FALSE(forwardChild("Load/Slider/PercentTxt")->activeSelf());
  ASSERT_TRUE(s.slider);
  // The bar is a display. Were it interactable, a touch could drag the progress.
  EXPECT_FALSE(s.slider->interactable);
  // This width of 842 is the base for placing the light in SetLoadTips, so a change to the bar's
  // layout moves the light as well.
  EXPECT_FLOAT_EQ(s.proWidth, 900 - 58);
  EXPECT_EQ(s.LoadGo->layer(), engine::LayerMask::NameToLayer("Forward"));
  EXPECT_FLOAT_EQ(s.LoadGo->transform().localPosition().z, 1);
  EXPECT_EQ(forwardChild("SystemTips/Content/Actions/Btn1/Text")->GetComponent<engine::Text>()->text, "Sure");
  EXPECT_EQ(forwardChild("SystemTips/Content/Actions/Btn2/Text")->GetComponent<engine::Text>()->text, "Cancel");
  EXPECT_FALSE(s.imageLogo->gameObject().activeSelf()) << "the logo waits for its picture";
  EXPECT_EQ(s.imageBg->color, engine::Color::black());
  // Load and the popup cover the forward root.
  EXPECT_EQ(s.LoadGo->rectTransform()->rect().size(), Vector2(1334, 750));
}

TEST_F(StartLoadingTest, TheThaiBarIsForThaiOnIOS13And14) {
  struct Case {
    std::string stored;
    bool systemThai;
    engine::Platform platform;
    std::string os;
    bool thaiBar;
  };
  // Thai may come from the stored language or from the system: the second case stores "en" and
  // still gets the Thai bar. The Android case has 14.0 in its system name, so a check of the
  // version number without the platform would pick the wrong bar.
  const Case cases[] = {
      {"th", false, engine::Platform::IOS, "iOS 14.2", true},
      {"en", true, engine::Platform::IOS, "iOS 13.5", true},
      {"th", false, engine::Platform::IOS, "iOS 12.1", false},
      {"th", false, engine::Platform::Android, "Android OS 14.0", false},
      {"en", false, engine::Platform::IOS, "iOS 14.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.os);
    prepare();
    // Language, system language and system version all go in before loadScene(), since the bar is
    // chosen once during start-up.
    engine::PlayerPrefs::SetString("Language", c.stored);
    if (c.systemThai) DeviceInfo::setSystemLanguage(SystemLanguage::Thai);
    if (c.platform == engine::Platform::IOS) onIOS(R"({"apptype": 4, "address": "http://127.0.0.1:1"})", c.os);
    else {
      onAndroid(R"({"apptype": 4, "address": "http://127.0.0.1:1"})");
      engine::Application::setOperatingSystem(c.os);
    }
    statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
    loadScene();
    step();
    EXPECT_EQ(screen().sliderGo.get(), forwardChild(c.thaiBar ? "Load/SliderThai" : "Load/Slider"));
    EXPECT_TRUE(screen().sliderGo->activeSelf());
    // Both bars have a child called LoadTips. The text must be taken from the bar that was chosen,
    // or the tips would be written to the hidden one.
    EXPECT_EQ(screen().LoadTips.get(), screen().sliderGo->transform().Find("LoadTips")->gameObject().GetComponent<engine::Text>());
    EXPECT_EQ(log.contains("Thai3:"), c.thaiBar);
    const auto wrap = c.thaiBar ? engine::VerticalWrapMode::Overflow : engine::VerticalWrapMode::Truncate;
    EXPECT_EQ(screen().LoadTips->verticalOverflow, wrap);
    EXPECT_EQ(screen().PercentTxt->verticalOverflow, wrap);
  }
}

TEST_F(StartLoadingTest, TipPercentageAndTheLight) {
  bootQuiet();
  StartLoading& s = screen();
  s.SetLoadTips("Loading", 50, 200);
  EXPECT_EQ(s.LoadTips->text, "Loading");
  EXPECT_EQ(s.PercentTxt->text, "25%");
  EXPECT_FLOAT_EQ(s.slider->value(), 50);
  EXPECT_FLOAT_EQ(s.slider->maxValue(), 200);
  EXPECT_TRUE(s.LoadLight->activeSelf());
  // The light's position is measured from the middle of the bar. With proWidth 842 and a quarter
  // filled, that is 210.5 - 421 - 5.5 = -216, left of the centre.
  EXPECT_FLOAT_EQ(s.LoadLight->rectTransform()->anchoredPosition().x, s.proWidth * 0.25f - s.proWidth / 2 - 5.5f);

  s.SetLoadTips("Loading", 0, 200);
  EXPECT_FALSE(s.LoadLight->activeSelf()) << "a value of 0 hides the light";
  EXPECT_EQ(s.PercentTxt->text, "0%");

  s.SetLoadTips("Empty", 0, 0);  // an empty range is not a number: no junk position
  EXPECT_EQ(s.PercentTxt->text, "0%");
  EXPECT_FLOAT_EQ(s.LoadLight->rectTransform()->anchoredPosition().x, 0);

  s.LoadGo->SetActive(false);
  s.SetLoadTips("Back", 10, 100);
  EXPECT_TRUE(s.LoadGo->activeSelf()) << "a tip shows the screen again";

  s.HidLoadTips();
  EXPECT_FALSE(forwardChild("Load/Slider")->activeSelf());
  EXPECT_FALSE(forwardChild("Load/Panel")->activeSelf());
  // HidLoadTips does more than deactivate the objects: a later tip neither brings the bar back nor
  // changes its text, so the label still reads "Back" from the call before.
  s.SetLoadTips("ignored", 1, 2);  // the bar is forgotten: nothing happens
  EXPECT_EQ(forwardChild("Load/Slider/LoadTips")->GetComponent<engine::Text>()->text, "Back");
}

TEST_F(StartLoadingTest, LogoPlacementByMetaData) {
  struct Case {
    std::string meta;
    Vector2 anchor, position;
  };
  const std::string base = R"("apptype": 4, "address": "http://127.0.0.1:1")";
  // The pivot is the middle of the logo, so it is moved inwards by (0.5 - anchor) * size and the
  // offset is then added. For the 200x100 logo at "0.5_1" with "10_-20", x is 0 + 10 and y is -50
  // - 20 = -70. Values that cannot be read as two numbers fall back to the top-left corner without
  // an offset.
  const Case cases[] = {
      {"{" + base + "}", {0, 1}, {100, -50}},  // default: top-left corner
      {"{" + base + R"(, "logo_align": "1_0", "logo_offset": ""})", {1, 0}, {-100, 50}},
      {"{" + base + R"(, "logo_align": "0.5_1", "logo_offset": "10_-20"})", {0.5f, 1}, {10, -70}},
      {"{" + base + R"(, "logo_align": "a_b", "logo_offset": "3"})", {0, 1}, {100, -50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    prepare();
    bootQuiet(c.meta);
    screen().SetLogoSprite(picture(200, 100));
    engine::RectTransform* rt = screen().imageLogo->gameObject().rectTransform();
    EXPECT_TRUE(rt->gameObject().activeSelf());
    EXPECT_EQ(screen().imageLogo->sprite, "pic.png");
    EXPECT_EQ(rt->sizeDelta(), Vector2(200, 100));
    EXPECT_EQ(rt->anchorMin(), c.anchor);
    EXPECT_EQ(rt->anchorMax(), c.anchor);
    EXPECT_EQ(rt->anchoredPosition(), c.position);
  }
  // "1_0": the logo's bottom-right corner sits on the canvas's bottom-right corner.
  prepare();
  bootQuiet("{" + base + R"(, "logo_align": "1_0"})");
  screen().SetLogoSprite(picture(200, 100));
  engine::RectTransform* rt = screen().imageLogo->gameObject().rectTransform();
  engine::Rect r = rt->rect();
  // The local position is relative to the middle of the canvas and y points up. The logo's centre
  // lies at (567, -325); adding half its size to the right and downwards gives the corner at (667,
  // -375).
  engine::Vector3 corner = rt->localPosition() + engine::Vector3(r.x + r.width, r.y, 0);
  EXPECT_NEAR(corner.x, 1334 / 2.0f, 1e-3);
  EXPECT_NEAR(corner.y, -750 / 2.0f, 1e-3);
}

TEST_F(StartLoadingTest, BackgroundCoversTheCanvasAndOverflowsOneAxis) {
  struct Case {
    int w, h;
    std::string meta;
    Vector2 size;
  };
  const std::string base = R"("apptype": 4, "address": "http://127.0.0.1:1")";
  // The picture keeps its ratio and is enlarged until both axes are covered. On 1024x768 the
  // canvas is 1334x1000.5, so full height needs a width of about 1779.6; on 2000x750 full width
  // needs a height of about 1124.4. With width_bg the ratio is 1792 / 828 instead, giving about
  // 1623.2 by 750.
  const Case cases[] = {
      {1024, 768, "{" + base + "}", {1000.5f * 1334 / 750, 1000.5f}},  // 16:9 on 4:3: full height
      {2000, 750, "{" + base + "}", {2000, 750 * 2000 / 1334.0f}},     // on a wider screen: full width
      {1334, 750, "{" + base + "}", {1334, 750}},
      {1334, 750, "{" + base + R"(, "width_bg": 1})", {750 * 1792 / 828.0f, 750}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + c.meta);
    prepare();
    engine::Screen::setSize(c.w, c.h);
    bootQuiet(c.meta);
    Vector2 size = screen().loadBg->rectTransform()->sizeDelta();
    EXPECT_NEAR(size.x, c.size.x, 0.01);
    EXPECT_NEAR(size.y, c.size.y, 0.01);
    // Whatever the ratio, neither axis may be smaller than the canvas, or a bare strip would show
    // at the edge. The 0.01 allows for float rounding.
    EXPECT_GE(size.x, StartLoading::CanvasWidth - 0.01f);
    EXPECT_GE(size.y, StartLoading::CanvasHeight - 0.01f);
  }
}

TEST_F(StartLoadingTest, EachPopupsTextAndButtons) {
  // Killed: the Java side was asked to end the process (its stand-in quits with 1).
  enum class Press { Quit3, Quit0, Killed, Nothing, Close };
  // In the quit-only popups both buttons have the same effect. In the others they differ, so
  // button1 and button2 are listed separately.
  struct Case {
    const char* what;
    engine::Platform platform;
    std::string meta;
    std::function<void(StartLoading&)> show;
    std::string text;
    Press button1, button2;
    bool quitOnly;
    std::string javaCall;  // recorded by button 1 on Android
  };
  const std::string base = R"("apptype": 4, "address": "http://127.0.0.1:1")";
  const std::string android = "{" + base + "}";
  // The download text ends with the current version followed by the new one, here 1.0.0 and 2.0.0.
  // Without PackageUrl there is no page to open, so button 1 quits as well; with it, the game
  // keeps running. The missing network ends an Android process through Java, while on the desktop
  // the application quits with 3.
  const Case cases[] = {
      {"no network, Android", engine::Platform::Android, android, [](StartLoading& s) { s.ShowNetworkTips(); },
       "No networks detected, unable to access the game", Press::Killed, Press::Killed, true, "killProcess"},
      {"no network, desktop", engine::Platform::Desktop, "{}", [](StartLoading& s) { s.ShowNetworkTips(); },
       "No networks detected, unable to access the game", Press::Quit3, Press::Quit3, true, ""},
      {"no network, partner edition", engine::Platform::Android, "{" + base + R"(, "isTessaly": 1})",
       [](StartLoading& s) { s.ShowNetworkTips(); }, "检测不到网络", Press::Killed, Press::Killed, true, "killProcess"},
      {"client disabled", engine::Platform::Android, android, [](StartLoading& s) { s.ClientDisable("off"); }, "off",
       Press::Quit3, Press::Quit3, true, ""},
      {"download without a store page", engine::Platform::Android, android,
       [](StartLoading& s) {
         AppConst::appVer = "2.0.0";
         s.ShowDownLoadPopup();
       },
       "The installation package has been updated, please update it_1.0.0_2.0.0", Press::Quit3, Press::Quit3, true, ""},
      {"download with a store page", engine::Platform::Android, "{" + base + R"(, "PackageUrl": "https://store/velmor"})",
       [](StartLoading& s) {
         AppConst::appVer = "2.0.0";
         s.ShowDownLoadPopup();
       },
       "The installation package has been updated, please update it_1.0.0_2.0.0", Press::Nothing, Press::Quit3, false, ""},
      {"quit question", engine::Platform::Android, android, [](StartLoading& s) { s.ShowQuitPopup(); },
       "Are you sure to quit game?", Press::Quit0, Press::Close, false, ""},
      {"maintenance", engine::Platform::Android, android, [](StartLoading& s) { EXPECT_FALSE(s.IsGameUpdate()); },
       "The game is under maintenance", Press::Quit3, Press::Quit3, true, ""},
      {"permission", engine::Platform::Android, android,
       [](StartLoading& s) { s.CheckPermission("android.permission.CAMERA"); }, "是否请求授权信息", Press::Nothing,
       Press::Quit3, false, "checkSelfPermission"},
  };
  for (const auto& c : cases) {
    // A press can quit the application, which would spoil the check of the other button. Each
    // button therefore gets a freshly prepared launch.
    for (int button : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + ", button " + std::to_string(button));
      prepare();
      // The meta data is used on Android alone; the desktop case just switches the platform, so
      // its "{}" has no effect.
      if (c.platform == engine::Platform::Android) onAndroid(c.meta);
      else engine::Application::setPlatform(c.platform);
      statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
      loadScene();
      step();
      c.show(screen());
      LoadingScreenState st = state();
      ASSERT_TRUE(st.popupVisible);
      EXPECT_EQ(st.popupText, c.text);
      EXPECT_EQ(st.popupQuitOnly, c.quitOnly);
      // Calls recorded while starting up and showing the popup are dropped, so a match below can
      // come only from the button press.
      java::Bridge::clearCalls();
      ASSERT_TRUE(clickPopup(button));
      Press expect = button == 1 ? c.button1 : c.button2;
      switch (expect) {
        case Press::Quit3:
          EXPECT_TRUE(engine::Application::isQuitting());
          EXPECT_EQ(engine::Application::exitCode(), 3);
          break;
        case Press::Killed:
          EXPECT_TRUE(engine::Application::isQuitting());
          EXPECT_EQ(engine::Application::exitCode(), 1);
          break;
        case Press::Quit0:
          EXPECT_TRUE(engine::Application::isQuitting());
          EXPECT_EQ(engine::Application::exitCode(), 0);
          break;
        case Press::Nothing:
          EXPECT_FALSE(engine::Application::isQuitting());
          break;
        case Press::Close:
          EXPECT_FALSE(engine::Application::isQuitting());
          EXPECT_FALSE(state().popupVisible);
          break;
      }
      // The Java call belongs to button 1, except where both buttons end the process. In the
      // permission case button 2 quits without asking Java, so nothing is checked for it.
      if ((button == 1 || expect == Press::Killed) && !c.javaCall.empty()) {
        bool called = false;
        for (const auto& t : java::Bridge::callTexts()) called = called || t.find(c.javaCall) != std::string::npos;
        EXPECT_TRUE(called) << c.javaCall;
      }
    }
  }
}

TEST_F(StartLoadingTest, PopupsReplaceEachOtherAndTheQuitQuestionWaits) {
  bootQuiet(R"({"apptype": 4, "address": "http://127.0.0.1:1", "PackageUrl": "https://store/velmor"})");
  StartLoading& s = screen();
  s.ClientDisable("first");
  // The quit question gives way to a popup that is already showing, whereas the maintenance
  // message below takes its place.
  s.ShowQuitPopup();  // the popup is already up
  EXPECT_EQ(state().popupText, "first");
  s.IsGameUpdate();
  EXPECT_EQ(state().popupText, "The game is under maintenance");
  // A second handler left on the button would make one press carry out the action of an earlier
  // popup too.
  EXPECT_EQ(s.popupBtn1->onClick.listenerCount(), 1u) << "earlier handlers are removed";

  AppConst::appVer = "2.0.0";
  s.ShowDownLoadPopup();
  // The version pair is appended to the stored text rather than to a copy, so two showings leave
  // "_1.0.0_2.0.0" in it twice.
  s.ShowDownLoadPopup();  // the text grows with every showing
  EXPECT_EQ(state().popupText,
            "The installation package has been updated, please update it_1.0.0_2.0.0_1.0.0_2.0.0");
  ASSERT_TRUE(clickPopup(1));
  EXPECT_TRUE(log.contains("OpenURL:https://store/velmor"));
}

TEST_F(StartLoadingTest, ArabicTextsAreShapedForRightToLeft) {
  const std::string arabic = "مرحبا بكم";
  // The translated text and the language must both be in place before InitLang, which reads them
  // and shapes the result.
  ClientSettings::WriteLangSetttings2(R"({"SURE": ")" + arabic + R"("})");
  engine::PlayerPrefs::SetString("Language", "ar");
  bootQuiet();
  screen().InitLang();
  EXPECT_EQ(StartLoading::SURE, LangUtil::GetRichArabicText(arabic));
  // If the shaping returned its input unchanged, the check above would pass even without any
  // shaping in InitLang. This one rules that out.
  EXPECT_NE(StartLoading::SURE, arabic);
}

TEST_F(StartLoadingTest, DisposeEndsTheScreenAndTheFactoryMakesANewOne) {
  bootQuiet();
  // The pointer is fetched now because the screen instance is gone after Dispose. The object
  // itself stays in the scene, merely inactive, and the new screen takes it over: the same pointer
  // is checked as active again further down.
  engine::GameObject* load = screen().LoadGo.get();
  ASSERT_TRUE(Port<ILoadingScreen>::installed());
  Port<ILoadingScreen>::get().Dispose();
  EXPECT_TRUE(StartLoading::loadDisposed);
  EXPECT_EQ(StartLoading::Instance, nullptr);
  EXPECT_FALSE(Port<ILoadingScreen>::installed());
  EXPECT_FALSE(load->activeSelf());
  EXPECT_EQ(StartLoading::CurrentState().exists, false);

  ASSERT_TRUE(Port<ILauncher>::get().CreateLoadingScreen());
  ASSERT_NE(StartLoading::Instance, nullptr);
  EXPECT_FALSE(StartLoading::loadDisposed);
  EXPECT_TRUE(load->activeSelf());
  // The port must lead to the new instance. Had Dispose left the old one installed, callers would
  // go on using a screen that has ended.
  EXPECT_EQ(&Port<ILoadingScreen>::get(), StartLoading::Instance.get());
  // The texts can be changed and read by name through the port, and SetText acts on the same
  // static fields that the screen uses.
  Port<ILoadingScreen>::get().SetText("Loading_Tips", "from the pipeline");
  EXPECT_EQ(StartLoading::Loading_Tips, "from the pipeline");
  EXPECT_EQ(Port<ILoadingScreen>::get().GetText("NET_STATE2"), StartLoading::NET_STATE2);
}

TEST_F(StartLoadingTest, PartnerEditionOnIOSShowsOnlyTheTipUntilShowSlider) {
  onIOS(R"({"apptype": 4, "address": "http://127.0.0.1:1", "isTessaly": 1})");
  statusAnswer = [](int) { return ScriptedResponse{.delayFrames = -1}; };
  loadScene();
  step();
  // Only the two graphic parts of the bar are switched off. Hiding the whole Slider object would
  // take the tip with it, since LoadTips is its child.
  EXPECT_FALSE(forwardChild("Load/Slider/back")->activeSelf());
  EXPECT_FALSE(forwardChild("Load/Slider/Fill Area")->activeSelf());
  screen().ShowSlider();
  EXPECT_TRUE(forwardChild("Load/Slider/back")->activeSelf());
  EXPECT_TRUE(forwardChild("Load/Slider/Fill Area")->activeSelf());
}

}  // namespace
