// The stand-ins of the Lua host and the bundle manager (StandInManagers.h).
#include "support/StandInManagers.h"

#include <mutex>

#include "engine/StateReset.h"
#include "update/ZipHelper.h"

namespace testsupport {

namespace {
std::mutex callsLock;
// Being a function-local static, the list is built on first use, whatever the order in which other
// files' globals are initialised.
std::vector<std::string>& callList() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void Placeholders::record(std::string call) {
  std::lock_guard<std::mutex> guard(callsLock);
  callList().push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can go through it while other threads record.
std::vector<std::string> Placeholders::calls() {
  std::lock_guard<std::mutex> guard(callsLock);
  return callList();
}

void Placeholders::clear() {
  std::lock_guard<std::mutex> guard(callsLock);
  callList().clear();
}

const engine::StateReset callsReset(&Placeholders::clear);

// ---- StandInLuaHost ----

void StandInLuaHost::Awake() {
  engine::Handle<StandInLuaHost> self(this);
  // The hook can outlive this object, so it captures a handle and tests it on each call instead of
  // keeping a bare this.
  ZipHelper::createTable = [self](const std::string& tableName, std::vector<uint8_t> bytes) {
    if (self) self->CallFunction("Game.CreateTable", {tableName, static_cast<int64_t>(bytes.size())});
  };
}

void StandInLuaHost::OnDestroy() { ZipHelper::createTable = nullptr; }

void StandInLuaHost::InitStart(std::function<void()> ready) {
  Placeholders::record("LuaManager.InitStart");
  started = true;
  if (ready) ready();
}

ScriptArgs StandInLuaHost::DoFile(const std::string& fileName) {
  Placeholders::record("LuaManager.DoFile(" + fileName + ")");
  return {};
}

std::optional<ScriptArgs> StandInLuaHost::CallFunction(const std::string& funcName, const ScriptArgs& args) {
  // The arguments are joined into the entry: "Game.CreateTable" with "hero" and 4 is recorded as
  // LuaManager.CallFunction(Game.CreateTable, hero, 4).
  std::string text = "LuaManager.CallFunction(" + funcName;
  for (const auto& a : args) {
    text += ", ";
    if (auto* s = std::get_if<std::string>(&a)) text += *s;
    else if (auto* i = std::get_if<int64_t>(&a)) text += std::to_string(*i);
    else if (auto* d = std::get_if<double>(&a)) text += std::to_string(*d);
    else if (auto* b = std::get_if<bool>(&a)) text += *b ? "true" : "false";
    else text += "nil";
  }
  Placeholders::record(text + ")");
  auto it = functions.find(funcName);
  if (it == functions.end() || !it->second) return std::nullopt;
  return it->second(args);
}

void StandInLuaHost::Close() {
  Placeholders::record("LuaManager.Close");
  started = false;
}

void StandInLuaHost::LuaGC() { Placeholders::record("LuaManager.LuaGC"); }

// ---- StandInResourceLoader ----

void StandInResourceLoader::Initialize(const std::string& manifestName, std::function<void()> initOK) {
  Placeholders::record("ResourceManager.Initialize(" + manifestName + ")");
  if (initOK) initOK();
}

void StandInResourceLoader::SetPrefab(const std::string& abName, const std::string& assetName, engine::GameObject* prefab) {
  prefabs_[{abName, assetName}] = engine::Handle<engine::GameObject>(prefab);
}

void StandInResourceLoader::LoadPrefab(const std::string& abName, const std::string& assetName, LoadCallback callback) {
  Placeholders::record("ResourceManager.LoadPrefab(" + abName + ", " + assetName + ")");
  // An empty assetName gives the callback an empty array, while an asset that was never set gives
  // it an array holding one null.
  ObjectArray objects;
  if (!assetName.empty()) {
    auto it = prefabs_.find({abName, assetName});
    objects.push_back(it == prefabs_.end() ? nullptr : it->second.get());
  }
  if (callback) callback(&objects);
}

}  // namespace testsupport
