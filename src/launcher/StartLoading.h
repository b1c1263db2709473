// StartLoading: the loading screen the player sees from launch until the
// scripts take over (background, logo, progress bar with its moving light,
// a tip with a percentage) and the one system popup that carries every
// blocking message of the launch. A plain object made on the scene nodes
// "Load" and "SystemTips"; it is the pipeline's current loading screen while
// it is StartLoading::Instance.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/UIComponents.h"
#include "core/Ports.h"

namespace engine {
class RectTransform;
class Slider;
class Sprite;
class UIButton;
}  // namespace engine

// What the screen shows now; for the terminal view and tests.
struct LoadingScreenState {
  bool exists = false;
  bool loadVisible = false;
  std::string tip;
  float value = 0;
  float maxValue = 0;
  std::string percentText;
  bool popupVisible = false;
  std::string popupText;
  std::string caption1, caption2;
  bool popupQuitOnly = false;  // every button of the popup ends the application
};

class StartLoading final : public ILoadingScreen {
 public:
  // Quitting from a popup that blocks the launch ends the host with this code.
  static constexpr int kBlockedExitCode = 3;

  static std::shared_ptr<StartLoading> Instance;

  static float CanvasWidth, CanvasHeight;  // canvas units
  static float ScreenWidth, ScreenHeight;  // pixels
  static bool loadDisposed;

  // The loading texts; each name is also its key in the server's text table.
  static std::string Release_Tips, Loading_Tips, UpdateRes_Tips, Check_Loading, NET_STATE1, NET_STATE2,
      APK_UPDATE, GAME_UPDATEING, QUIT_GAME, WAIT_FOR_LOADING, SURE, CANCEL;

  engine::Handle<engine::GameObject> LoadGo, systemTips, sliderBg, loadBg, sliderGo, LoadLight;
  engine::Handle<engine::Image> imageBg, imageLogo;
  engine::Handle<engine::Slider> slider;
  engine::Handle<engine::Text> LoadTips, PercentTxt, popupText;
  engine::Handle<engine::UIButton> popupBtn1, popupBtn2;
  float proWidth = 0;
  std::string lang;

  // Measures the screen and fixes the canvas size.
  static void InitCanvas();
  // Stores both nodes, becomes Instance (and the current loading screen) and runs Init().
  static std::shared_ptr<StartLoading> Create(engine::GameObject* loadNode, engine::GameObject* popupNode);
  // Creates the screen on "Load" and "SystemTips" under the object tagged "ForwardRoot".
  static std::shared_ptr<StartLoading> CreateOnForwardRoot();

  StartLoading(engine::GameObject* loadNode, engine::GameObject* popupNode);
  ~StartLoading() override;
  StartLoading(const StartLoading&) = delete;
  StartLoading& operator=(const StartLoading&) = delete;

  void Init();
  void InitLang();
  void SetLoadTips(const std::string& tips, float value, float maxValue) override;
  void UpdateSlider();
  void ShowSlider();
  void HideSlider() override;
  void HidLoadTips() override;
  void SetImageBgSprite(const std::shared_ptr<engine::Sprite>& picture);
  void SetLogoSprite(const std::shared_ptr<engine::Sprite>& picture);
  void ResizeCovered(engine::RectTransform* rect);
  void ResizeAuto(engine::RectTransform* rect);

  bool NoNetwork();
  void ShowNetworkTips();
  bool NoWifi(const std::function<void()>& action, float updateSize) { return false; }
  void ClientDisable(const std::string& error) override;
  void ShowDownLoadPopup();
  void ShowQuitPopup();
  bool IsGameUpdate();
  void CheckPermission(const std::string& permission);
  engine::GameObject* GetSystemPopupTips() const { return systemTips.get(); }
  void Dispose() override;

  // ---- the pipeline's view of the screen ----
  std::string GetText(std::string_view field) const override;
  void SetText(std::string_view field, std::string value) override;
  void SetPercentText(const std::string& text) override;
  void SetSliderRange(float minValue, float maxValue) override;

  // The state of the current screen (exists = false without one).
  static LoadingScreenState CurrentState();
  LoadingScreenState state() const;

  // The texts, sizes and flags back to their initial values; for tests.
  static void reset();

 private:
  using Action = std::function<void()>;
  void showPopup(const std::string& text, Action button1, Action button2, bool quitOnly);
  static void quit(int exitCode);
  static void killProcess();
  engine::GameObject* barPart(const char* name) const;

  bool popupQuitOnly_ = false;
  std::shared_ptr<engine::Sprite> bgPicture_, logoPicture_;
};
