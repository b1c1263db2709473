// What the pipeline asks of the startup loading screen. The launcher's
// StartLoading implements ILoadingScreen and registers itself as the current
// screen when it becomes StartLoading.Instance (and unregisters on Dispose);
// it also installs the factory CreateLoad uses. Without a registered screen
// every call goes to a null screen that keeps the default texts and shows
// nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class ILoadingScreen {
 public:
  virtual ~ILoadingScreen() = default;

  // The loading texts by field name ("Release_Tips", "Loading_Tips",
  // "UpdateRes_Tips", "Check_Loading", ...).
  virtual std::string GetText(std::string_view field) const = 0;
  virtual void SetText(std::string_view field, std::string value) = 0;

  virtual void SetLoadTips(const std::string& tips, float value, float maxValue) = 0;
  // The percentage text beside the bar ("" clears it).
  virtual void SetPercentText(const std::string& text) = 0;
  // The bar's range (the extraction uses 0 .. number of manifest lines).
  virtual void SetSliderRange(float minValue, float maxValue) = 0;
  virtual void HidLoadTips() = 0;
  virtual void HideSlider() = 0;
  // The client-disabled popup; its buttons quit.
  virtual void ClientDisable(const std::string& error) = 0;
  virtual void Dispose() = 0;
};

class LoadingScreens {
 public:
  // The registered screen, or the null screen.
  static ILoadingScreen& Current();
  static bool HasCurrent();
  static void SetCurrent(ILoadingScreen* screen);
  // Unregisters `screen` only when it is the current one.
  static void ClearCurrent(ILoadingScreen* screen);

  // Creates a new screen on "Load" and "SystemTips" under the object tagged
  // "ForwardRoot" and clears the disposed flag (the launcher's StartLoading).
  using Factory = std::function<void()>;
  static void SetFactory(Factory factory);
  // False (logged) when no factory is installed.
  static bool Create();

  static void reset();
};

// The default loading texts, by field name ("" for an unknown field).
std::string defaultLoadingText(std::string_view field);
