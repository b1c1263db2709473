// Ports: how a lower layer reaches a higher one, the one way this host has.
// A port is a small interface declared here; the layer that implements it
// installs its object when it starts (and uninstalls it when it goes), and
// callers reach it with Port<I>::get(), which answers with the interface's
// null object while none is installed, so every layer also runs alone.
//
//   Port<ILoadingScreen>::get().SetLoadTips(tips, 0, 100);   // update -> launcher
//
// Main thread only. Ports hold plain pointers: an implementation uninstalls
// itself before it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {
class Object;
class Transform;
}  // namespace engine
namespace lua {
class State;
}

namespace ports {
// Adds a reset to the list resetAll() runs; each port adds its own once.
void addReset(void (*reset)());
// Every port back to its null object (and the null objects' state cleared); for tests.
void resetAll();
}  // namespace ports

template <class I>
class Port {
 public:
  static I& get() { return slot() ? *slot() : I::none(); }
  static bool installed() { return slot() != nullptr; }
  // The installed object, or null: for callers that report a missing one.
  static I* find() { return slot(); }
  // The newest installation wins.
  static void install(I* impl) {
    static const bool registered = (ports::addReset(&reset), true);
    (void)registered;
    slot() = impl;
  }
  // Only when `impl` is the installed one, so an older object leaving does
  // not take away a newer one.
  static void uninstall(I* impl) {
    if (slot() == impl) slot() = nullptr;
  }

 private:
  static I*& slot() {
    static I* impl = nullptr;
    return impl;
  }
  static void reset() { slot() = nullptr; }
};

// ---- the startup loading screen (launcher's StartLoading) ----
// The null screen keeps the texts (so a changed tip text holds) and shows nothing.
class ILoadingScreen {
 public:
  virtual ~ILoadingScreen() = default;
  static ILoadingScreen& none();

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

// The default loading texts, by field name ("" for an unknown field).
std::string defaultLoadingText(std::string_view field);

// ---- the launcher (Main and the local text tables) ----
class ILauncher {
 public:
  virtual ~ILauncher() = default;
  static ILauncher& none();

  // Main.serverVersion: the resource version suffix of the status reply ("10000" without one).
  virtual std::string serverVersion() = 0;
  // Main.Instance.Begin(): the launch again from the status query.
  virtual void Begin() = 0;
  // ClientSettings.getMessageByLang(key, default).
  virtual std::string getMessageByLang(const std::string& key, const std::string& fallback) = 0;
  // A new StartLoading on "Load" and "SystemTips" under the object tagged
  // "ForwardRoot"; false (logged) when there is no launcher to make one.
  virtual bool CreateLoadingScreen() = 0;
};

// ---- the resource pipeline (framework's GameManager) ----
class IPipeline {
 public:
  virtual ~IPipeline() = default;
  static IPipeline& none();

  // GameManager.StartUpdateResource(): the extractors and the asset-library
  // download hand control back through it.
  virtual void StartUpdateResource() = 0;
  // GameManager.isExtractRes: this launch copied the packaged resources.
  virtual bool IsExtractRes() = 0;
  // GameManager.updateMaxSize += bytes (bytes that will be fetched again).
  virtual void AddUpdateMaxSize(double bytes) = 0;
  // The parent of the game manager's scene object (where extractors go).
  virtual engine::Transform* ExtractParent() = 0;
};

// ---- the attribution tracker (platform's TracklyManager) ----
class IAttribution {
 public:
  virtual ~IAttribution() = default;
  // Without a tracker the event is dropped.
  static IAttribution& none();
  // TrackEvent(event_name, jsons): the downloader reports its progress milestones here.
  virtual void TrackEvent(const std::string& eventName, const std::string& json) = 0;
};

// ---- the managers the pipeline drives (assets' ResourceManager, lua's LuaManager) ----

// Loaded assets in request order; a null slot for an asset that is missing.
using ObjectArray = std::vector<engine::Object*>;
// Null when the load failed as a whole.
using LoadCallback = std::function<void(const ObjectArray* objects)>;

class IResourceLoader {
 public:
  virtual ~IResourceLoader() = default;
  // Without a bundle manager: every load fails, Initialize never answers.
  static IResourceLoader& none();
  // Loads the bundle manifest from the bundle `manifestName`, then calls initOK.
  virtual void Initialize(const std::string& manifestName, std::function<void()> initOK) = 0;
  // Loads one object template out of a bundle given by its short name.
  virtual void LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) = 0;
};

// A value passed to or returned from a script function.
using ScriptValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
using ScriptArgs = std::vector<ScriptValue>;

class ILuaHost {
 public:
  virtual ~ILuaHost() = default;
  // Without a Lua host: nothing runs, every call answers nothing.
  static ILuaHost& none();
  // Starts the runtime and the scripts' entry function; `ready` (may be empty) once it runs.
  virtual void InitStart(std::function<void()> ready) = 0;
  // Runs a script file; its chunk's return values.
  virtual ScriptArgs DoFile(const std::string& fileName) = 0;
  // Calls a global function by its dotted path ("Game.Start"); nothing when
  // there is no such function or the call failed.
  virtual std::optional<ScriptArgs> CallFunction(const std::string& funcName, const ScriptArgs& args) = 0;
  virtual void Close() = 0;
};

// ---- what panels ask of the layers above the asset manager ----
namespace engine {
class GameObject;
}

// The panels' script behaviours (lua's LuaBehaviour).
class IPanelBehaviours {
 public:
  virtual ~IPanelBehaviours() = default;
  // Without one a panel opens without a script behaviour.
  static IPanelBehaviours& none();
  // Gives a new panel its script behaviour, which remembers the panel's bundle.
  virtual void Attach(engine::GameObject& panel, const std::string& abName) = 0;
  // Destroys every panel under `root` (inactive ones too) through its behaviour.
  virtual void DestroyAll(engine::Transform& root) = 0;
};

// The battle scene's layers (battle's BattleManager).
class IBattleLayers {
 public:
  virtual ~IBattleLayers() = default;
  // Without one there is no forward layer.
  static IBattleLayers& none();
  // BattleManager.ForwardParent: the layer top-layer panels open on; null until the battle scene sets it.
  virtual engine::Transform* ForwardParent() = 0;
};

// The battle effects (battle's ParticleAutoDestruction): typed pools take
// back only effect objects.
class IEffectObjects {
 public:
  virtual ~IEffectObjects() = default;
  // Without one no object counts as an effect.
  static IEffectObjects& none();
  // Whether the object carries the particle auto-destruction component.
  virtual bool HasAutoDestruction(const engine::GameObject& object) = 0;
};

// ---- the composition root (startup/) ----
class IMessage;

class IStartUp {
 public:
  virtual ~IStartUp() = default;
  // Without one, AppFacade.StartUp logs an error and registers nothing.
  static IStartUp& none();
  // The start-up command's work: registers every manager and hands over to the game manager.
  virtual void StartUp(IMessage& message) = 0;
};

// ---- what scripts see (the composition root registers every binding) ----
class IScriptBindings {
 public:
  virtual ~IScriptBindings() = default;
  // Without one a new state has only the Lua libraries.
  static IScriptBindings& none();
  // Every script-visible class and static class, into a new state.
  virtual void RegisterAll(lua::State& state) = 0;
};

// ---- the error log overlay (framework's ErrorLog) ----
class IErrorLog {
 public:
  virtual ~IErrorLog() = default;
  // Without an overlay the line is dropped.
  static IErrorLog& none();
  // ErrorLog.Log(objs): the items joined with ", " as one line of the overlay.
  virtual void Log(const std::vector<std::string>& objs) = 0;
};
