// The asset classes as scripts see them: ResourceManager with its
// AssetBundleInfo records, LoadManager with its tasks and units, and (in
// AssetClasses_lua.cpp and Pools_lua.cpp) the loaded asset classes, the
// material helpers, pools and singletons. Script functions given to loads
// are called with the loaded objects as one array (nil slots for missing
// assets), or without arguments when the load failed.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/BundleObjects.h"
#include "assets/LoadManager.h"
#include "assets/LuaFunction.h"
#include "assets/ResourceManager.h"
#include "engine/BundleFormat.h"
#include "engine/UIComponents.h"
#include "lua/bind/Class.h"

namespace lua {

// Binds the loading classes to Lua, so that scripts can start loads, inspect the records and drive
// unloading. RegisterAssets is the entry point and runs the separate registration functions on one
// State. Script functions go in wrapped as ScriptFunction, or through successOf and errorOf for
// load tasks. Records found by raw pointer come out as shared pointers through sharedOf and
// sharedInfo, and maps come out as NamedTable copies. The Type specializations at the centre
// convert asset type arguments from the Lua stack and push those copies onto it.
void RegisterAssetClasses(State& state);
void RegisterPools(State& state);

namespace {

// A script function held by the asset managers.
class ScriptFunction final : public LuaFunction {
 public:
  explicit ScriptFunction(LuaRef ref) : ref_(std::move(ref)) {}
  void Call() override { ref_.call(); }
  // Each object takes one slot, null ones included, so positions in the script's array match those
  // in objects. The script gets the array as a single argument.
  void Call(const ObjectArray& objects) override {
    Value::Array array;
    array.reserve(objects.size());
    for (engine::Object* o : objects) array.emplace_back(static_cast<const engine::Object*>(o));
    ref_.call({Value(std::move(array))});
  }
  void Call(engine::Object* object) override { ref_.call({Value(static_cast<const engine::Object*>(object))}); }
  // Lets go of the script function at once, without waiting for the last shared owner of this
  // wrapper to go.
  void Release() override { ref_.release(); }

 private:
  LuaRef ref_;
};

// An absent function becomes a null LuaFunc, which the load routines test for before calling,
// rather than a wrapper around nothing.
LuaFunc scriptFunction(const LuaRef& ref) { return ref ? std::make_shared<ScriptFunction>(ref) : nullptr; }

// The type argument of typed loads: an asset type number, or a type name as
// scripts write it ("GameObject", "TextAsset", "Sprite", ...).
struct AssetTypeArg {
  assets::AssetType type = assets::AssetType::Template;
};

// Several spellings lead to one type: "Texture2D", "Texture" and "texture" all give Texture. The
// match is exact, so "texture2d" gives nullopt, and the caller decides what to do about it.
std::optional<assets::AssetType> assetTypeNamed(const std::string& name) {
  static const std::map<std::string, assets::AssetType> names = {
      {"GameObject", assets::AssetType::Template},   {"template", assets::AssetType::Template},
      {"TextAsset", assets::AssetType::Text},        {"text", assets::AssetType::Text},
      {"Sprite", assets::AssetType::Sprite},         {"sprite", assets::AssetType::Sprite},
      {"Texture2D", assets::AssetType::Texture},     {"Texture", assets::AssetType::Texture},
      {"texture", assets::AssetType::Texture},       {"AudioClip", assets::AssetType::Audio},
      {"audio", assets::AssetType::Audio},           {"Font", assets::AssetType::Font},
      {"font", assets::AssetType::Font},             {"Material", assets::AssetType::Material},
      {"material", assets::AssetType::Material},     {"Shader", assets::AssetType::Shader},
      {"shader", assets::AssetType::Shader},         {"AssetBundleManifest", assets::AssetType::Manifest},
      {"manifest", assets::AssetType::Manifest},
  };
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Named records as one table name -> record (a snapshot; the records are shared).
template <class V>
struct NamedTable {
  // Pairs rather than a map: the items are only walked once, when the table is pushed, and keep
  // the order of their source.
  std::vector<std::pair<std::string, V>> items;
};

// Copies the names and values of a map into a NamedTable. Entries added to or removed from the map
// afterwards do not show in the copy.
template <class Map>
auto namedTable(const Map& map) {
  NamedTable<typename Map::mapped_type> t;
  for (const auto& [name, value] : map) t.items.emplace_back(name, value);
  return t;
}

// Hands out the shared record behind a raw pointer the manager returned.
template <class Map, class T>
auto sharedOf(const Map& map, const T* raw) -> typename Map::mapped_type {
  if (!raw) return nullptr;
  // Compares addresses, not names, in a walk over the whole map. A pointer that no entry owns
  // gives null, so a script does not receive a record without an owner.
  for (const auto& [name, value] : map)
    if (value.get() == raw) return value;
  return nullptr;
}

// The same search for bundle records, which are reached through entries() on the manager's table.
// Sharing ownership lets a script keep a record after the manager has dropped it from the table.
std::shared_ptr<AssetBundleInfo> sharedInfo(const ResourceManager& m, const AssetBundleInfo* raw) {
  if (!raw) return nullptr;
  for (const auto& [path, info] : m.m_LoadedAssetBundles.entries())
    if (info.get() == raw) return info;
  return nullptr;
}

// Works on its own copy of the bytes, so the caller's data stays as it was and the changed copy is
// the result.
std::vector<uint8_t> scrambled(std::vector<uint8_t> bytes, bool forceDo) {
  LoadUnit::DoSthCrazy(bytes, forceDo);
  return bytes;
}

// Without a function the callback itself stays empty, so a test for it works as usual. Otherwise
// the lambda holds its own copy of the reference for as long as the task keeps the callback.
LoadTask::Callback successOf(const LuaRef& fn) {
  if (!fn) return nullptr;
  return [fn] { fn.call(); };
}

// Like successOf, but the script function receives the error text as its one argument.
LoadTask::ErrorCallback errorOf(const LuaRef& fn) {
  if (!fn) return nullptr;
  return [fn](const std::string& error) { fn.call({Value(error)}); };
}

}  // namespace

// Turns a script's number or name into an asset type. Values that fit neither raise an ArgError
// carrying the argument index, before any load is started.
template <>
struct Type<AssetTypeArg> {
  static constexpr bool optional = false;
  static AssetTypeArg check(lua_State* L, int i) {
    // Tests the actual Lua type, so the string "3" is looked up as a name and refused, while the
    // number 3 is checked as a type number.
    if (lua_type(L, i) == LUA_TNUMBER) {
      const int value = Type<int>::check(L, i);
      // The range test has to come before the cast to uint8_t: 257 would otherwise wrap round to 1
      // and might pass as a known type.
      if (value < 0 || value > 255 || !engine::isKnownBundleAssetType(static_cast<uint8_t>(value)))
        throw ArgError(i, "unknown asset type " + std::to_string(value));
      return {static_cast<assets::AssetType>(value)};
    }
    const std::string name = Type<std::string>::check(L, i);
    auto type = assetTypeNamed(name);
    if (!type) throw ArgError(i, "unknown asset type '" + name + "'");
    return {*type};
  }
  // Looks only at the kind of value. An unknown name still scores 1 and is refused later by check;
  // a table or nil scores -1.
  static int score(lua_State* L, int i) {
    const int t = lua_type(L, i);
    return t == LUA_TNUMBER || t == LUA_TSTRING ? 1 : -1;
  }
};

template <class V>
struct Type<NamedTable<V>> {
  static int push(lua_State* L, const NamedTable<V>& t) {
    // Room is reserved for the named entries and none for an array part, since the keys are
    // strings.
    lua_createtable(L, 0, static_cast<int>(t.items.size()));
    for (const auto& [name, value] : t.items) {
      Type<V>::push(L, value);
      // The value just pushed is on top and the table right below it, hence -2. lua_setfield pops
      // the value, so the table is on top again for the next item.
      lua_setfield(L, -2, name.c_str());
    }
    return 1;
  }
};

namespace {

void registerResourceManager(State& state) {
  // The fields are bound to the members of the record itself, which scripts share with the
  // manager, so what they read is the live state and not a copy.
  Class<AssetBundleInfo>(state, "AssetBundleInfo")
      .field("m_AssetBundle", &AssetBundleInfo::m_AssetBundle)
      .field("m_ReferencedCount", &AssetBundleInfo::m_ReferencedCount)
      .field("m_forever", &AssetBundleInfo::m_forever)
      .field("unLoadTime", &AssetBundleInfo::unLoadTime)
      .field("m_abName", &AssetBundleInfo::m_abName)
      .field("surivalTime", &AssetBundleInfo::surivalTime)
      .field("useTime", &AssetBundleInfo::useTime)
      .property("ForeverAssets", [] { return AssetBundleInfo::ForeverAssets; });

  using RM = ResourceManager;
  // Methods given two functions can be called in two forms: LoadPrefab with one name or a list of
  // names, UnloadAssetBundle with or without isThorough. Lambdas stand in where an argument or
  // result needs converting, such as a LuaRef or a raw record pointer.
  Class<RM>(state, "ResourceManager")
      .base<engine::Component>()
      .field("m_FileURL", &RM::m_FileURL)
      .field("newLoad", &RM::newLoad)
      .property("m_AssetBundleManifest",
                [](RM& m) { return std::const_pointer_cast<engine::AssetBundleManifest>(m.m_AssetBundleManifest); },
                [](RM& m, std::shared_ptr<engine::AssetBundleManifest> manifest) {
                  m.m_AssetBundleManifest = std::move(manifest);
                })
      .property("m_LoadedAssetBundles",
                [](RM& m) {
                  // Builds a new table on each read. A script that adds or removes keys in it does
                  // not change what the manager has loaded, though the records inside are the
                  // shared ones.
                  NamedTable<std::shared_ptr<AssetBundleInfo>> t;
                  for (const auto& [path, info] : m.m_LoadedAssetBundles.entries()) t.items.emplace_back(path, info);
                  return t;
                })
      .field("WaitForUnLoads", &RM::WaitForUnLoads)
      .field("forerverList", &RM::forerverList)
      .method("Initialize",
              [](RM& m, const std::string& manifestName, LuaRef initOK) {
                std::function<void()> done;
                // done stays empty when the script passes no function, so Initialize gets an empty
                // callback and not one that calls nil.
                if (initOK) done = [initOK] { initOK.call(); };
                m.Initialize(manifestName, std::move(done));
              })
      .method("GetRealAssetPath", [](RM& m, const std::string& abName) { return m.GetRealAssetPath(abName); })
      .method("GetDependencies", &RM::GetDependencies)
      .method(
          "LoadPrefab",
          [](RM& m, const std::string& abName, const std::string& assetName, LuaRef fn) {
            std::vector<std::string> names;
            // An empty assetName gives an empty list, not a list holding one empty name that would
            // then be looked up as an asset.
            if (!assetName.empty()) names.push_back(assetName);
            // The host callback is null here; the answer goes to the script function alone.
            m.LoadAsset(abName, names, assets::AssetType::Template, nullptr, scriptFunction(fn));
          },
          [](RM& m, const std::string& abName, const std::vector<std::string>& assetNames, LuaRef fn) {
            m.LoadPrefab(abName, assetNames, scriptFunction(fn));
          })
      .method("GetPrefab", &RM::GetPrefab)
      .method("LoadSourceForImage",
              [](RM& m, engine::Image* image, const std::string& abName, const std::string& assetName, LuaRef fn) {
                m.SetSourceForImage(image, abName, assetName, scriptFunction(fn));
              })
      .method("AddReferencedCount", &RM::AddReferencedCount)
      .method("GetLoadUnit",
              [](RM& m, const std::string& name) { return sharedOf(LoadManager::unitDict, m.GetLoadUnit(name)); })
      .method("GetLoadedAssetBundle",
              [](RM& m, const std::string& abName) { return sharedInfo(m, m.GetLoadedAssetBundle(abName)); })
      .method("UnloadAssetBundle", [](RM& m, const std::string& abName) { m.UnloadAssetBundle(abName, false); },
              [](RM& m, const std::string& abName, bool isThorough) { m.UnloadAssetBundle(abName, isThorough); })
      .method("SetAbSurvivalTime", &RM::SetAbSurvivalTime)
      .method("SetAbForever", &RM::SetAbForever)
      .method("SetForeverAsset", &RM::SetForeverAsset)
      .method("UnLoadUnUsedBundle", &RM::UnLoadUnUsedBundle)
      .method("UnLoadUnUsedBundleCount", &RM::UnLoadUnUsedBundleCount)
      .method("UnLoadAllModel", &RM::UnLoadAllModel)
      .method("UnLoadAllBattleEff", &RM::UnLoadAllBattleEff)
      .method("UnLoadAllBundle", &RM::UnLoadAllBundle)
      .method("UnLoadOne", &RM::UnLoadOne)
      .method("ShowAllBundle", &RM::ShowAllBundle)
      .method("isRemoteCdnOpen", &RM::isRemoteCdnOpen);
}

// Binds the three classes of the other loader. LoadUnit exposes members as fields, LoadTask gives
// getters only, and LoadManager is used through its static members, so its lambdas take no
// instance.
void registerLoadManager(State& state) {
  Class<LoadUnit>(state, "LoadUnit")
      .field("key", &LoadUnit::key)
      .field("unitName", &LoadUnit::unitName)
      .field("isDone", &LoadUnit::isDone)
      .field("error", &LoadUnit::error)
      .field("useCount", &LoadUnit::useCount)
      .field("isForever", &LoadUnit::isForever)
      .field("isloadFromLocal", &LoadUnit::isloadFromLocal)
      .method("Update", &LoadUnit::Update)
      .method("GetAssetBundle", [](LoadUnit& u) { return u.m_AssetBundle; })
      .method("LoadGameObject", &LoadUnit::LoadGameObject)
      .method("LoadAssetByType",
              [](LoadUnit& u, const std::string& name, AssetTypeArg type) { return u.LoadAssetByType(name, type.type); })
      .method("Dispose", &LoadUnit::Dispose)
      .method("AddRef", &LoadUnit::AddRef)
      .method("Recovery", &LoadUnit::Recovery)
      // Lua strings cannot change in place: the results come back as new strings.
      .method("DoSthCrazy", [](std::vector<uint8_t> bytes, bool forceDo) { return scrambled(std::move(bytes), forceDo); })
      .method("NewDoSthCrazy", [](std::vector<uint8_t> bytes) {
        // Changes the by-value parameter in place and returns it, leaving the script's own string
        // untouched.
        LoadUnit::NewDoSthCrazy(bytes);
        return bytes;
      });

  Class<LoadTask>(state, "LoadTask")
      .property("taskName", [](LoadTask& t) { return t.taskName; })
      .property("isDone", [](LoadTask& t) { return t.isDone; })
      .property("error", [](LoadTask& t) { return t.error; })
      .property("useCount", [](LoadTask& t) { return t.useCount; })
      .property("DisposeTime", [](LoadTask& t) { return t.DisposeTime; })
      .property("units", [](LoadTask& t) { return t.units; })
      .method("AddRef", &LoadTask::AddRef)
      .method("AddCallback",
              [](LoadTask& t, LuaRef callback, LuaRef errorCallback) {
                // Either function may be left out; its callback is then empty.
                t.AddCallback(successOf(callback), errorOf(errorCallback));
              })
      .method("Dispose", &LoadTask::Dispose);

  Class<LoadManager>(state, "LoadManager")
      .property("loadTaskDict", [] { return namedTable(LoadManager::loadTaskDict); })
      .field("loadTaskList", &LoadManager::loadTaskList)
      .field("WaitForUnLoads", &LoadManager::WaitForUnLoads)
      .field("appendingToLocalResInfoList", &LoadManager::appendingToLocalResInfoList)
      .field("m_BaseDownloadingURL", &LoadManager::m_BaseDownloadingURL)
      .property("unitDict", [] { return namedTable(LoadManager::unitDict); })
      .method("Init", &LoadManager::Init)
      .method("CreateTask",
              [](const std::string& name, LuaRef callback, LuaRef errorCallback) {
                // Hands back what CreateTask returns, so the script can hold on to the task and
                // add further callbacks to it.
                return LoadManager::CreateTask(name, successOf(callback), errorOf(errorCallback));
              })
      .method("LoadAssetForLua",
              [](const std::string& abName, const std::string& assetName, AssetTypeArg type, LuaRef fn) {
                // The type argument has already been checked by Type<AssetTypeArg>, so only its
                // enum value is passed on.
                LoadManager::LoadAssetForLua(abName, assetName, type.type, scriptFunction(fn));
              })
      .method("CreateUnit", [](const std::string& name) { return LoadManager::CreateUnit(name); })
      .method("GetUnit",
              [](const std::string& name, bool isAlreadyRealAssetPath) {
                // GetUnit returns a raw pointer; the search in unitDict finds the shared owner, or
                // gives nil to the script when there is no such unit.
                return sharedOf(LoadManager::unitDict, LoadManager::GetUnit(name, isAlreadyRealAssetPath));
              })
      .method("RemoveTask", &LoadManager::RemoveTask)
      .method("UnloadUnusedTask", &LoadManager::UnloadUnusedTask)
      .method("RemoveUnit", &LoadManager::RemoveUnit)
      .method("ShowAllUnit", &LoadManager::ShowAllUnit);
}

}  // namespace

// Everything lands in the same State: the asset classes first, then the two managers with their
// records, and the pools last.
void RegisterAssets(State& state) {
  RegisterAssetClasses(state);
  registerResourceManager(state);
  registerLoadManager(state);
  RegisterPools(state);
}

}  // namespace lua
