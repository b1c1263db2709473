// The launcher's development aids on the shipped first scene: the address
// test panel (isTest 1) edited by taps and typing fed through an input
// script, its button starting the status query with the edited addresses;
// the on-screen log viewer shown at start, with the launcher's own lines,
// its limits, scrolling by drag and its clear button.
#include <memory>
#include <string>

#include "LauncherFixture.h"
#include "core/HostLog.h"
#include "engine/InputScript.h"
#include "engine/Reporter.h"
#include "engine/UIControls.h"
#include "framework/PlatformUtil.h"
#include "launcher/TestPanel.h"

namespace {

using namespace launchertest;
using engine::GameObject;

class DevAidsTest : public LauncherTest {
 protected:
  // The first scene as shipped, with the launcher's isTest switched on.
  void bootWithTestPanel(const std::string& meta) {
    std::string scene = firstSceneText();
    const std::string off = "\"isTest\": 0";
    const size_t at = scene.find(off);
    ASSERT_NE(at, std::string::npos);
    scene.replace(at, off.size(), "\"isTest\": 1");
    onAndroid(meta);
    auto loaded = engine::SceneManager::LoadSceneFromText(scene, "main.scene.json");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    step();
  }

  // Input-script lines that empty the focused field, one backspace every other frame.
  static std::string clearLines(int& frame, size_t count) {
    std::string lines;
    for (size_t i = 0; i < count && i < 200; ++i, frame += 2) lines += std::to_string(frame) + " press backspace\n";
    return lines;
  }

  static engine::Reporter* viewer() {
    GameObject* g = PlatformUtil::reporterGo.get();
    return g ? g->GetComponent<engine::Reporter>() : nullptr;
  }
  // Whether the viewer holds a line with `fragment` (on screen or scrolled off).
  static bool holds(const engine::Reporter& r, const std::string& fragment) {
    for (const auto& line : r.lines())
      if (line.text.find(fragment) != std::string::npos) return true;
    return false;
  }
};

TEST_F(DevAidsTest, TestPanelEditsTheAddressesAndItsButtonStartsTheQuery) {
  bootWithTestPanel(R"({"apptype": 4, "address": "http://127.0.0.1:1", "web": "http://old.cdn/"})");
  step();
  TestPanel* panel = main().testPanelView();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(statusUrls.empty()) << "the panel's button starts the query, not the start sequence";
  EXPECT_EQ(panel->httpAddressField()->text(), "http://127.0.0.1:1") << "the field shows the address";

  // On 1334 x 750 the fields' centres are at y 405 and 535 from the top, the button's at 655.
  int frame = 10;
  std::string script = std::to_string(frame) + " tap 667 345\n";
  frame += 2;
  script += clearLines(frame, AppConst::HttpAddress.size());
  script += std::to_string(frame++) + " type http://127.0.0.1:2\n";
  script += std::to_string(++frame) + " tap 667 215\n";
  frame += 2;
  script += clearLines(frame, AppConst::WebUrl.size());
  script += std::to_string(frame++) + " type http://new.cdn/assets/x/\n";
  const int tapStart = ++frame;
  script += std::to_string(tapStart) + " tap 667 95\n";
  auto parsed = engine::InputScript::Parse(script);
  ASSERT_TRUE(parsed.has_value());
  engine::InputScript::Install(std::make_shared<engine::InputScript>(std::move(*parsed)));

  for (int i = 0; i < 400 && engine::Time::frameCount() < tapStart; ++i) step();
  EXPECT_EQ(AppConst::HttpAddress, "http://127.0.0.1:2");
  EXPECT_EQ(AppConst::WebUrl, "http://new.cdn/assets/x/");
  EXPECT_TRUE(statusUrls.empty());
  step(3);
  engine::InputScript::Install(nullptr);
  ASSERT_EQ(statusUrls.size(), 1u);
  EXPECT_EQ(statusUrls[0].rfind("http://127.0.0.1:2/api/v1/server/status/?cc=4", 0), 0u) << statusUrls[0];
  EXPECT_TRUE(main().isBegin);

  // A second press starts nothing more.
  ASSERT_TRUE(engine::ClickObject(&panel->startButton()->gameObject()));
  step(2);
  EXPECT_EQ(statusUrls.size(), 1u);
}

TEST_F(DevAidsTest, FieldsFollowTheAddressesUnlessBeingEdited) {
  bootWithTestPanel(R"({"apptype": 4, "address": "http://127.0.0.1:1"})");
  step();
  TestPanel* panel = main().testPanelView();
  ASSERT_NE(panel, nullptr);
  AppConst::HttpAddress = "http://elsewhere";
  step();
  EXPECT_EQ(panel->httpAddressField()->text(), "http://elsewhere");
  ASSERT_TRUE(panel->httpAddressField()->Type("/x"));
  AppConst::HttpAddress = "http://changed-meanwhile";
  step();
  EXPECT_EQ(panel->httpAddressField()->text(), "http://elsewhere/x") << "a field being edited keeps what is typed";

  main().isTest = 0;
  step();
  EXPECT_FALSE(panel->gameObject().activeSelf()) << "shown only while isTest is 1";
}

TEST_F(DevAidsTest, WithoutIsTestThereIsNoPanelAndTheQueryStartsAtOnce) {
  boot();
  step(2);
  EXPECT_EQ(main().testPanelView(), nullptr);
  EXPECT_EQ(statusUrls.size(), 1u);
}

TEST_F(DevAidsTest, LogViewerShowsTheLaunchLines) {
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "enableReporter": 1})");
  step(3);
  engine::Reporter* r = viewer();
  ASSERT_NE(r, nullptr) << "shown at start";
  EXPECT_TRUE(log.contains("ForceLog:load reporter success."));
  EXPECT_TRUE(PlatformUtil::reporterGo->activeInHierarchy());
  EXPECT_TRUE(holds(*r, "ForceLog:Main.Start"));
  EXPECT_TRUE(holds(*r, "ForceLog:LogOnScreen:检测版本设置：")) << "the version line after the status reply";
  Main::OnInitComplete();
  step();
  EXPECT_EQ(r->shownLines().back(), "ForceLog:LogOnScreen:Success - OnInitComplete");
}

TEST_F(DevAidsTest, LogViewerKeepsItsLimitsScrollsByDragAndClears) {
  boot(R"({"apptype": 4, "address": "http://127.0.0.1:1", "enableReporter": 1})");
  step();
  engine::Reporter* r = viewer();
  ASSERT_NE(r, nullptr);
  const size_t total = engine::Reporter::kMaxLines + 50;
  for (size_t i = 0; i < total; ++i) HostLog::ForceLog("line " + std::to_string(i));
  HostLog::ForceLog(std::string(2000, 'w'));
  step();
  EXPECT_EQ(r->lines().size(), engine::Reporter::kMaxLines);
  EXPECT_GE(r->dropped(), 50u);
  EXPECT_EQ(r->lines().front().text, "ForceLog:line 51") << "the oldest went first";
  EXPECT_TRUE(holds(*r, "ForceLog:line " + std::to_string(total - 1)));
  bool cut = false;
  for (const auto& line : r->lines()) cut = cut || line.text == "ForceLog:" + std::string(engine::Reporter::kMaxLineBytes - 9, 'w');
  EXPECT_TRUE(cut) << "a long line is cut";
  ASSERT_EQ(r->shownLines().size(), static_cast<size_t>(engine::Reporter::kVisibleLines));
  EXPECT_EQ(r->shownLines().back(), r->lines().back().text) << "following the newest line";

  // A drag down the scroll strip (the right edge of the upper half) by five line heights shows older lines.
  engine::Input::drag({1314, 650}, {1314, 650 - 5 * engine::Reporter::kLineHeight - 1}, 5);
  step(8);
  EXPECT_EQ(r->scrollBack(), 5);
  engine::Input::drag({600, 650}, {600, 500}, 5);
  step(8);
  EXPECT_EQ(r->scrollBack(), 5) << "the lines themselves let pointers through";
  const std::string bottom = r->shownLines().back();
  EXPECT_EQ(bottom, r->lines()[r->lines().size() - 6].text);
  HostLog::ForceLog("newer");
  step();
  EXPECT_EQ(r->shownLines().back(), bottom) << "scrolled back, the view stays";

  // The clear button, tapped where it is drawn: top right of the panel.
  engine::Input::tap({1334 - 60, 750 - 20});
  step(3);
  EXPECT_FALSE(holds(*r, "newer"));
  EXPECT_FALSE(holds(*r, "ForceLog:line "));
  EXPECT_EQ(r->scrollBack(), 0);
}

}  // namespace
