// What the game manager asks of the asset-bundle manager and of the Lua
// host. The managers registered under "ResourceManager" and "LuaManager"
// implement these; the pipeline reaches them only through them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {
class Object;
}

// Loaded assets in request order; a null slot for an asset that is missing.
using ObjectArray = std::vector<engine::Object*>;
// Null when the load failed as a whole.
using LoadCallback = std::function<void(const ObjectArray* objects)>;

class IResourceLoader {
 public:
  virtual ~IResourceLoader() = default;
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
  // Starts the runtime and the scripts' entry function; `ready` (may be empty) once it runs.
  virtual void InitStart(std::function<void()> ready) = 0;
  // Runs a script file; its chunk's return values.
  virtual ScriptArgs DoFile(const std::string& fileName) = 0;
  // Calls a global function by its dotted path ("Game.Start"); nothing when
  // there is no such function or the call failed.
  virtual std::optional<ScriptArgs> CallFunction(const std::string& funcName, const ScriptArgs& args) = 0;
  virtual void Close() = 0;
};
