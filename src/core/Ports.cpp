// The ports' null objects and their reset list.
#include "core/Ports.h"

#include <map>

#include "engine/Log.h"

namespace ports {

namespace {
// Built on first call, so addReset works from static initialisers in any source file, whatever
// their order.
std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}
// Declared early because resetAll uses it above the class of the null screen.
void clearNullScreen();
}  // namespace

// Duplicates are not filtered: a function added twice runs twice per reset.
void addReset(void (*reset)()) { resets().push_back(reset); }

// Runs the resets in the order they were added and keeps the list, so it can be called again. A
// reset must not call addReset, since growing the list would break the loop. The null screen is
// cleared here because it is the only null object with state of its own.
void resetAll() {
  for (auto reset : resets()) reset();
  clearNullScreen();
}

namespace {

// std::less<> lets find take a string_view without building a std::string. The texts are returned
// as they stand, so the "[X]" in NET_STATE2 is left for the caller to fill in.
const std::map<std::string, std::string, std::less<>>& defaultTexts() {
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

class NullLoadingScreen final : public ILoadingScreen {
 public:
  // A text stored with SetText wins over the default, even an empty one. A field found in neither
  // place gives an empty string.
  std::string GetText(std::string_view field) const override {
    if (auto it = texts_.find(field); it != texts_.end()) return it->second;
    return defaultLoadingText(field);
  }
  void SetText(std::string_view field, std::string value) override { texts_[std::string(field)] = std::move(value); }
  void SetLoadTips(const std::string&, float, float) override {}
  void SetPercentText(const std::string&) override {}
  void SetSliderRange(float, float) override {}
  void HidLoadTips() override {}
  void HideSlider() override {}
  // Nothing can be shown to the player here, so the reason goes to the engine log.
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

void clearNullScreen() { nullScreen().clear(); }

class NullLauncher final : public ILauncher {
 public:
  std::string serverVersion() override { return "10000"; }
  void Begin() override {}
  // Hands back the caller's own fallback, so the text stays usable without a launcher.
  std::string getMessageByLang(const std::string&, const std::string& fallback) override { return fallback; }
  // False tells the caller that no screen was made; the port itself stays usable.
  bool CreateLoadingScreen() override {
    engine::Log::error("no loading screen to create");
    return false;
  }
};

class NullPipeline final : public IPipeline {
 public:
  void StartUpdateResource() override {}
  bool IsExtractRes() override { return false; }
  void AddUpdateMaxSize(double) override {}
  // Callers have to accept null here, as with ForwardParent below.
  engine::Transform* ExtractParent() override { return nullptr; }
};

class NullAttribution final : public IAttribution {
 public:
  void TrackEvent(const std::string&, const std::string&) override {}
};

class NullResourceLoader final : public IResourceLoader {
 public:
  // The callback is dropped, so a step that waits for it does not go on.
  void Initialize(const std::string&, std::function<void()>) override {}
  // Answers with null before returning, so the caller's callback runs inside its own LoadPrefab
  // call. The test is needed because calling an empty std::function throws.
  void LoadPrefab(const std::string&, const std::string&, LoadCallback callback) override {
    if (callback) callback(nullptr);
  }
};

class NullLuaHost final : public ILuaHost {
 public:
  // The callback is never called: without a Lua host nothing reports ready.
  void InitStart(std::function<void()>) override {}
  ScriptArgs DoFile(const std::string&) override { return {}; }
  // Returns an empty optional, which a caller can tell apart from a call that gave back an empty
  // ScriptArgs.
  std::optional<ScriptArgs> CallFunction(const std::string&, const ScriptArgs&) override { return std::nullopt; }
  void Close() override {}
};

class NullPanelBehaviours final : public IPanelBehaviours {
 public:
  void Attach(engine::GameObject&, const std::string&) override {}
  void DestroyAll(engine::Transform&) override {}
};

class NullBattleLayers final : public IBattleLayers {
 public:
  engine::Transform* ForwardParent() override { return nullptr; }
};

class NullEffectObjects final : public IEffectObjects {
 public:
  bool HasAutoDestruction(const engine::GameObject&) override { return false; }
};

class NullStartUp final : public IStartUp {
 public:
  // When StartUpCommand ends up here, nothing is started beyond this error line, yet
  // AppFacade::isStarted() is true, because the flag is set before the message is sent.
  void StartUp(IMessage&) override { engine::Log::error("no start-up command installed"); }
};

class NullScriptBindings final : public IScriptBindings {
 public:
  void RegisterAll(lua::State&) override {}
};

class NullErrorLog final : public IErrorLog {
 public:
  void Log(const std::vector<std::string>&) override {}
};

}  // namespace
}  // namespace ports

// Looks only at the built-in table and ignores SetText. An unknown field gives an empty string and
// no log line.
std::string defaultLoadingText(std::string_view field) {
  const auto& texts = ports::defaultTexts();
  auto it = texts.find(field);
  return it == texts.end() ? std::string() : it->second;
}

// The same object that resetAll clears, so texts set through this reference are lost on a reset.
ILoadingScreen& ILoadingScreen::none() { return ports::nullScreen(); }

// Like the other none() functions below, this makes one shared object on first call. These objects
// have no fields, so they need no reset.
ILauncher& ILauncher::none() {
  static ports::NullLauncher launcher;
  return launcher;
}

IPipeline& IPipeline::none() {
  static ports::NullPipeline pipeline;
  return pipeline;
}

IAttribution& IAttribution::none() {
  static ports::NullAttribution attribution;
  return attribution;
}

IResourceLoader& IResourceLoader::none() {
  static ports::NullResourceLoader loader;
  return loader;
}

ILuaHost& ILuaHost::none() {
  static ports::NullLuaHost host;
  return host;
}

IPanelBehaviours& IPanelBehaviours::none() {
  static ports::NullPanelBehaviours behaviours;
  return behaviours;
}

IBattleLayers& IBattleLayers::none() {
  static ports::NullBattleLayers layers;
  return layers;
}

IEffectObjects& IEffectObjects::none() {
  static ports::NullEffectObjects objects;
  return objects;
}

IStartUp& IStartUp::none() {
  static ports::NullStartUp startUp;
  return startUp;
}

IScriptBindings& IScriptBindings::none() {
  static ports::NullScriptBindings bindings;
  return bindings;
}

IErrorLog& IErrorLog::none() {
  static ports::NullErrorLog errorLog;
  return errorLog;
}
