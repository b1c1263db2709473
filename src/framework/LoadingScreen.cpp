// The current loading screen and the null screen used without one.
#include "framework/LoadingScreen.h"

#include <map>

#include "engine/Log.h"

namespace {

// Decides which loading screen callers talk to: the registered one, or a null screen that displays
// nothing but still answers text queries. The registered pointer, the factory and the null screen
// are process-wide statics behind small accessors. Only a raw pointer is kept, so a screen must be
// unregistered before it is destroyed. Create just runs the factory; registering the new screen
// takes a separate SetCurrent call.
const std::map<std::string, std::string, std::less<>>& defaults() {
  // std::less<> lets find take a string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"Release_Tips", "Releasing resources......"},
      {"Loading_Tips", "Loading resources......"},
      {"UpdateRes_Tips", "Update resources......"},
      {"Check_Loading", "check loading......"},
      {"NET_STATE1", "No networks detected, unable to access the game"},
      {"NET_STATE2", "No WIFI detected, [X]M resources need to be loaded, whether to continue downloading?"},
      {"APK_UPDATE", "The installation package has been updated, please update it"},
      {"GAME_UPDATEING", "The game is under maintenance"},
      {"QUIT_GAME", "Are you sure to quit game?"},
      {"WAIT_FOR_LOADING", "Wait For Loading......"},
      {"SURE", "Sure"},
      {"CANCEL", "Cancel"},
  };
  return texts;
}

// Keeps the texts (so a changed tip text holds) and shows nothing.
class NullLoadingScreen final : public ILoadingScreen {
 public:
  std::string GetText(std::string_view field) const override {
    // A text that was set wins even when it is "", since presence is tested, not content.
    if (auto it = texts_.find(field); it != texts_.end()) return it->second;
    return defaultLoadingText(field);
  }
  void SetText(std::string_view field, std::string value) override { texts_[std::string(field)] = std::move(value); }
  void SetLoadTips(const std::string&, float, float) override {}
  void SetPercentText(const std::string&) override {}
  void SetSliderRange(float, float) override {}
  void HidLoadTips() override {}
  void HideSlider() override {}
  // With no popup to show, the error goes to the log.
  void ClientDisable(const std::string& error) override { engine::Log::error("client disabled: " + error); }
  void Dispose() override {}
  void clear() { texts_.clear(); }

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

NullLoadingScreen& nullScreen() {
  static NullLoadingScreen screen;
  return screen;
}

// Returns a reference to the pointer, so callers can assign through it.
ILoadingScreen*& current() {
  static ILoadingScreen* screen = nullptr;
  return screen;
}

LoadingScreens::Factory& factory() {
  static LoadingScreens::Factory f;
  return f;
}

}  // namespace

std::string defaultLoadingText(std::string_view field) {
  auto it = defaults().find(field);
  return it == defaults().end() ? std::string() : it->second;
}

ILoadingScreen& LoadingScreens::Current() {
  ILoadingScreen* screen = current();
  return screen ? *screen : nullScreen();
}

bool LoadingScreens::HasCurrent() { return current() != nullptr; }

void LoadingScreens::SetCurrent(ILoadingScreen* screen) { current() = screen; }

void LoadingScreens::ClearCurrent(ILoadingScreen* screen) {
  // If B has replaced A, a late ClearCurrent(A) leaves B registered.
  if (current() == screen) current() = nullptr;
}

void LoadingScreens::SetFactory(Factory f) { factory() = std::move(f); }

bool LoadingScreens::Create() {
  // Calling an empty std::function would throw, so this is logged and reported instead.
  if (!factory()) {
    engine::Log::error("no loading screen to create");
    return false;
  }
  factory()();
  return true;
}

void LoadingScreens::reset() {
  // The screen is only forgotten, not disposed or deleted.
  current() = nullptr;
  factory() = nullptr;
  nullScreen().clear();
}
