// Main: the launcher component of the first scene. It drives the client from
// process start to the hand-over to the framework: screen set-up, the scene
// nodes, logging switches, meta-data settings, the loading screen, language,
// crash reporter, the optional server picker, the status query with its
// watchdog, the application-version gate and the facade start-up. Afterwards
// it keeps forwarding the back key, pause and quit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "engine/Routine.h"

namespace engine {
class Sprite;
}

class TestPanel;

class Main : public engine::Component {
 public:
  using PictureCallback = std::function<void(std::shared_ptr<engine::Sprite>)>;

  static Main* Instance;
  static std::string serverVersion;  // resource version suffix, "10000" until the status reply

  bool isBegin = false;
  int getServerVerCount = 0;
  bool getServerStateSuccess = false;
  std::string loadingLang;
  int isTest = 0;  // 1 shows the address test panel
  std::shared_ptr<engine::Sprite> loginSpr, logoSpr;

  // Starts the status query once per launcher.
  void Begin();
  // After a valid status reply: analytics, update mode, the version gate, the facade.
  void LoadVerSuccess();
  // The application-version gate: true when the installed application must be replaced.
  bool NeedDownLoadApp(const std::string& appVer);

  static void OnInitComplete();
  static void FrendoInitComplete();
  static void OnSignInVisibility(bool visible);

  // Reads the packaged picture "game/" + imgName and hands it to `callback`
  // (not called when the picture cannot be read).
  static engine::Routine ReadImg(std::string imgName, PictureCallback callback);

  // The test panel's controls for a w x h screen (laid out on every GUI pass).
  struct TestPanelLayout {
    engine::Rect httpAddressField, webUrlField, startButton;
  };
  static TestPanelLayout LayoutTestPanel(float w, float h);
  const TestPanelLayout* testPanel() const { return isTest == 1 ? &testPanel_ : nullptr; }
  // The panel itself once a GUI pass showed it (null before, and when it is gone).
  TestPanel* testPanelView() const;
  // The panel's "开 始" button.
  void PressTestPanelStart() { Begin(); }

  // Statics back to their initial values; for tests.
  static void reset();

 protected:
  void Start() override;
  void Update() override;
  void OnGUI() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

 private:
  void SetUpSceneNodes();
  void CreateLoadingScreen();
  void InitLanguage();
  void StartLoadServerVer();
  engine::Routine StatusWatchdog();
  engine::Routine LoadServerVersion();
  // Applies one finished status request; false when the attempt ends without an accepted reply.
  bool OnStatusReply(const std::string& url, const std::string& error, const std::vector<uint8_t>& body);

  TestPanelLayout testPanel_;
  engine::Handle<TestPanel> testPanelView_;
};
