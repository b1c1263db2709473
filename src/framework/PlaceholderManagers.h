// Stand-ins. `StandInLuaHost` and `StandInResourceLoader` answer the Lua
// host's and the bundle manager's ports without scripts or bundles: tests of
// the pipeline register them under "LuaManager" and "ResourceManager" before
// the start-up command runs (which keeps a name that is already registered).
// Each records what it is asked in Placeholders::calls() and completes at once.
// The managers below them are PLACEHOLDERS without behaviour, so the start-up
// command registers the real list in its real order until each is written.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "core/Manager.h"
#include "core/Ports.h"

class Placeholders {
 public:
  static void record(std::string call);
  static std::vector<std::string> calls();
  static void clear();
};

// Stands in for the Lua runtime host.
class StandInLuaHost : public Manager, public ILuaHost {
 public:
  StandInLuaHost() { Port<ILuaHost>::install(this); }
  ~StandInLuaHost() override { Port<ILuaHost>::uninstall(this); }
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

// Stands in for the asset-bundle manager.
class StandInResourceLoader : public Manager, public IResourceLoader {
 public:
  StandInResourceLoader() { Port<IResourceLoader>::install(this); }
  ~StandInResourceLoader() override { Port<IResourceLoader>::uninstall(this); }
  void Initialize(const std::string& manifestName, std::function<void()> initOK) override;
  void LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) override;

  // The templates this stand-in serves, by bundle and asset name.
  void SetPrefab(const std::string& abName, const std::string& assetName, engine::GameObject* prefab);

 private:
  std::map<std::pair<std::string, std::string>, engine::Handle<engine::GameObject>> prefabs_;
};

// PLACEHOLDERS without behaviour.
class TranslateManager : public Manager {};
