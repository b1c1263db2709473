// PLACEHOLDERS. Minimal stand-ins for the managers that are written
// elsewhere (asset bundles, Lua host, sound, panels, network, pools, battle,
// tweens, effects, singletons, UI events, translation), so the start-up
// command registers the real list in its real order. Each records what it
// is asked in Placeholders::calls(); the Lua host and the resource manager
// complete at once. Every class here is replaced by its own manager.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "framework/Base.h"
#include "framework/ServicePorts.h"

class Placeholders {
 public:
  static void record(std::string call);
  static std::vector<std::string> calls();
  static void clear();
};

// PLACEHOLDER for the Lua runtime host.
class LuaManager : public Manager, public ILuaHost {
 public:
  using Function = std::function<std::optional<ScriptArgs>(const ScriptArgs&)>;

  void InitStart(std::function<void()> ready) override;
  ScriptArgs DoFile(const std::string& fileName) override;
  std::optional<ScriptArgs> CallFunction(const std::string& funcName, const ScriptArgs& args) override;
  void Close() override;
  void LuaGC();

  // Script functions this stand-in answers ("Game.Start" -> body); others answer nothing.
  std::map<std::string, Function> functions;
  bool started = false;

 protected:
  // Hands base-data tables to "Game.CreateTable" as the real host does.
  void Awake() override;
  void OnDestroy() override;
};

// PLACEHOLDER for the asset-bundle manager.
class ResourceManager : public Manager, public IResourceLoader {
 public:
  void Initialize(const std::string& manifestName, std::function<void()> initOK) override;
  void LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) override;

  // The templates this stand-in serves, by bundle and asset name.
  void SetPrefab(const std::string& abName, const std::string& assetName, engine::GameObject* prefab);

 private:
  std::map<std::pair<std::string, std::string>, engine::Handle<engine::GameObject>> prefabs_;
};

// PLACEHOLDER for the network manager: only the event queue the game manager feeds.
class NetworkManager : public Manager {
 public:
  static void AddEvent(int event, std::string data);
  // Takes every queued event, oldest first.
  static std::vector<std::pair<int, std::string>> TakeEvents();
  void Unload();

 private:
  static std::mutex& lock();
  static std::vector<std::pair<int, std::string>>& events();
};

// PLACEHOLDERS without behaviour.
class SoundManager : public Manager {};
class PanelManager : public Manager {};
class ObjectPoolManager : public Manager {};
class BattleManager : public Manager {};
class TweenManager : public Manager {};
class EffectManager : public Manager {};
class SingletonObjectManager : public Manager {};
class UIEventManager : public Manager {};
class TranslateManager : public Manager {};
