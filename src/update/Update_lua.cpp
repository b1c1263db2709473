// The update classes scripts see: manifest entries (UpdateResInfo), the two
// manifest tables of Md5Manager, and the on-demand CDN loader with its
// batches and tasks. Manifest tables reach scripts as name -> entry tables
// holding the live entries. Batch callbacks are script functions: progress
// gets the batch's progress (0..1) every frame, completion runs once.
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "lua/bind/Class.h"
#include "update/CdnLoadManager.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "update/UpdateResInfo.h"

namespace lua {

namespace {

// Manifest entries as one Lua table name -> UpdateResInfo.
struct ResTable {
  // Order matters on the way in: SavePath feeds these to a Dict one after another, and that order
  // becomes the line order of the written manifest. The pointers are shared, so a script that
  // edits an entry edits the same object the table was built from.
  std::vector<UpdateResInfo::Ptr> entries;
};

// A null dictionary gives nullopt, which keeps "no table yet" distinct from an empty table. Only
// the vector of pointers is copied: entries added to or erased from the dictionary later don't
// show in a table already handed out, while changes to an entry's md5 or size do.
std::optional<ResTable> tableOf(const std::shared_ptr<UpdateResInfo::Dict>& dict) {
  if (!dict) return std::nullopt;
  return ResTable{dict->entries()};
}

// Batch callbacks kept as named functors, so the batch's fields read back
// as the script functions they were given.
struct ScriptComplete {
  LuaRef fn;
  void operator()() const {
    LuaRef f = fn;  // the batch may drop this functor while it runs
    f.call();
  }
};

struct ScriptProgress {
  LuaRef fn;
  void operator()(float progress) const {
    // Same precaution as in ScriptComplete: the local reference keeps the function alive if the
    // script replaces or clears luaProgress during the call.
    LuaRef f = fn;
    f.call({Value(progress)});
  }
};

// An invalid reference passes through and means "no callback"; a valid one must be a function. The
// index is the script argument position named in the error, so each caller passes its own.
LuaRef checkCallback(const LuaRef& fn, int index) {
  if (fn.valid() && !fn.isFunction()) throw ArgError(index, "function or nil expected");
  return fn;
}

// Returning nullptr leaves the std::function empty instead of wrapping an invalid reference, so
// the batch can test it for emptiness and functionOf reads it back as no function.
CdnLoadTaskList::Complete completeOf(const LuaRef& fn, int index) {
  if (!checkCallback(fn, index)) return nullptr;
  return ScriptComplete{fn};
}

CdnLoadTaskList::Progress progressOf(const LuaRef& fn, int index) {
  if (!checkCallback(fn, index)) return nullptr;
  return ScriptProgress{fn};
}

// std::function::target yields null when the function is empty or holds another callable type,
// such as a native lambda, so both cases read back as an empty reference. This works only while
// completeOf and progressOf store the bare functor; wrapping it in a lambda would hide fn.
template <class Functor, class F>
LuaRef functionOf(const F& f) {
  const Functor* held = f.template target<Functor>();
  return held ? held->fn : LuaRef();
}

// Index 2 because the batch itself is argument 1 in the method calls that use this.
std::shared_ptr<CdnLoadTask> checkTask(const std::shared_ptr<CdnLoadTask>& task) {
  if (!task) throw ArgError(2, "CdnLoadTask expected, got nil");
  return task;
}

}  // namespace

template <>
struct Type<ResTable> {
  static constexpr bool optional = false;
  // Array tables keep their order; named entries are taken by name.
  static ResTable check(lua_State* L, int i) {
    if (!lua_istable(L, i)) TypeError(L, i, "table of UpdateResInfo");
    // lua_next visits keys in no defined order, so entries are collected with their numeric keys
    // and sorted afterwards. For {[3]=c, x=b, [1]=a} the result is a, c, b: numbered entries
    // first, then named ones.
    std::vector<std::pair<double, UpdateResInfo::Ptr>> numbered;
    std::vector<UpdateResInfo::Ptr> named;
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
      // The value was just pushed, so the stack top is its absolute index; the key lies right
      // below it.
      const Boxed* b = ToBoxed(L, lua_gettop(L));
      // The exact type is compared before the static cast below, which makes no check of its own.
      if (!b || b->type != typeid(UpdateResInfo) || !b->ptr) {
        // Removes both key and value, leaving the stack as it was before the loop.
        lua_pop(L, 2);
        throw ArgError(i, "every value must be an UpdateResInfo");
      }
      auto entry = std::static_pointer_cast<UpdateResInfo>(b->ptr);
      // The key's actual type is tested, so a string key such as "10" counts as named. Calling
      // lua_tonumber on a string key would convert it in place and confuse the next lua_next.
      if (lua_type(L, -2) == LUA_TNUMBER) numbered.emplace_back(lua_tonumber(L, -2), std::move(entry));
      else named.push_back(std::move(entry));
      // Drops the value but keeps the key, which lua_next needs to find the following pair.
      lua_pop(L, 1);
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Sorted by the entry's own name, not by the key it was stored under, so the result is
    // repeatable from run to run.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    ResTable t;
    for (auto& [k, e] : numbered) t.entries.push_back(std::move(e));
    for (auto& e : named) t.entries.push_back(std::move(e));
    return t;
  }
  // Looks no further than the table itself; the elements are checked in check, which throws on a
  // wrong one.
  static int score(lua_State* L, int i) { return lua_istable(L, i) ? 1 : -1; }
  static int push(lua_State* L, const ResTable& t) {
    lua_createtable(L, 0, static_cast<int>(t.entries.size()));
    for (const auto& e : t.entries) {
      Type<UpdateResInfo::Ptr>::push(L, e);
      // Pops the entry and stores it under its name, so of two entries with the same name the
      // later one stays. The list's order is lost here.
      lua_setfield(L, -2, e->name.c_str());
    }
    return 1;
  }
};

void RegisterUpdate(State& state) {
  Class<UpdateResInfo>(state, "UpdateResInfo")
      .method("New",
              [](const std::string& name, const std::string& md5, int size) {
                return std::make_shared<UpdateResInfo>(name, md5, size);
              })
      .field("name", &UpdateResInfo::name)
      .field("md5", &UpdateResInfo::md5)
      .field("size", &UpdateResInfo::size)
      .method("ToString", &UpdateResInfo::ToString)
      .method("GetAllResInfoDict",
              [](const std::string& filePath) {
                // The dictionary dies at the end of the call, but its entries live on through the
                // shared pointers in the returned table.
                UpdateResInfo::Dict dict = UpdateResInfo::GetAllResInfoDict(filePath);
                return ResTable{dict.entries()};
              })
      .method("SavePath", [](const std::string& path, const ResTable& table) {
        UpdateResInfo::Dict dict;
        // Keyed by the entry's name, whatever key the script used. Entries a/1, b/2, a/3
        // (name/size) are written as a with 3, then b with 2.
        for (const auto& e : table.entries) dict.set(e->name, e->md5, e->size);
        return UpdateResInfo::SavePath(path, dict);
      });

  Class<Md5Manager>(state, "Md5Manager")
      .property("localResDict", [] { return tableOf(Md5Manager::localResDict); })
      .property("serverResDict", [] { return tableOf(Md5Manager::serverResDict); })
      .method("InitLocal", &Md5Manager::InitLocal)
      .method("AddServer", &Md5Manager::AddServer)
      .method("GetLocalRes", &Md5Manager::GetLocalRes)
      .method("GetServerRes", &Md5Manager::GetServerRes)
      .method("UpdateLocalRes", &Md5Manager::UpdateLocalRes)
      .method("UpdateLocalResFromServer", &Md5Manager::UpdateLocalResFromServer)
      .method("SaveLocal", &Md5Manager::SaveLocal)
      .method("CanUpdate", &Md5Manager::CanUpdate);

  Class<CdnLoadTask>(state, "CdnLoadTask")
      .method("New",
              [](const std::string& resName) {
                if (!update::CheckResName(resName, "CdnLoadTask"))
                  throw ArgError(1, "resource name outside the data folder");
                return std::make_shared<CdnLoadTask>(resName);
              })
      .readonly("resName", &CdnLoadTask::resName)
      .readonly("webUrl", &CdnLoadTask::webUrl)
      .readonly("localUrl", &CdnLoadTask::localUrl)
      .readonly("startTime", &CdnLoadTask::startTime)
      .readonly("isComplete", &CdnLoadTask::isComplete)
      .property("progress", [](CdnLoadTask& t) { return t.progress(); });

  using List = CdnLoadTaskList;
  Class<List>(state, "CdnLoadTaskList")
      .method("New",
              [](LuaRef complete, LuaRef progress, CdnLoadManager* manager) {
                // New takes no object, so the callbacks are arguments 1 and 2; the property
                // setters below use 2 because the batch comes first.
                return std::make_shared<List>(completeOf(complete, 1), progressOf(progress, 2), manager);
              })
      .readonly("enable", &List::enable)
      .field("isComplete", &List::isComplete)
      .readonly("startTime", &List::startTime)
      .readonly("totalProgress", &List::totalProgress)
      .readonly("progress", &List::progress)
      .property("luaComplete", [](List& l) { return functionOf<ScriptComplete>(l.luaComplete); },
                [](List& l, LuaRef fn) { l.luaComplete = completeOf(fn, 2); })
      .property("luaProgress", [](List& l) { return functionOf<ScriptProgress>(l.luaProgress); },
                [](List& l, LuaRef fn) { l.luaProgress = progressOf(fn, 2); })
      .property("waitTasks", [](List& l) { return l.waitTasks; })
      .property("runTasks", [](List& l) { return l.runTasks; })
      .property("allTasks", [](List& l) { return l.allTasks; })
      .property("manager", [](List& l) { return l.manager.get(); })
      .method("AddTask",
              [](List& l, std::shared_ptr<CdnLoadTask> task) {
                // A task answers to one batch: its owner pointer is not shared.
                if (checkTask(task)->taskList) throw ArgError(2, "the task already belongs to a batch");
                l.AddTask(std::move(task));
              })
      .method("Check", &List::Check)
      .method("Update", &List::Update)
      .method("DoComplete", &List::DoComplete)
      .method("updateProgress", &List::updateProgress)
      .method("Finish", [](List& l, std::shared_ptr<CdnLoadTask> task) { l.Finish(*checkTask(task)); })
      .method("Dispose", &List::Dispose);

  Class<CdnLoadManager>(state, "CdnLoadManager")
      .base<engine::Component>()
      // Scripts attach the loader to an object of theirs; one per object.
      .method("AddTo",
              [](engine::GameObject* obj) {
                if (!obj) throw ArgError(1, "GameObject expected");
                // Calling AddTo again on the same object returns the loader already attached, with
                // whatever batches it holds.
                if (auto* existing = obj->GetComponent<CdnLoadManager>()) return existing;
                return obj->AddComponent<CdnLoadManager>();
              })
      .method(
          "Load",
          [](CdnLoadManager& m, const std::string& resName, LuaRef complete, LuaRef progress) {
            // The loader is argument 1 and the name or name list argument 2, which puts the
            // callbacks at 3 and 4 in both overloads.
            return m.Load(resName, completeOf(complete, 3), progressOf(progress, 4));
          },
          [](CdnLoadManager& m, const std::vector<std::string>& resNames, LuaRef complete, LuaRef progress) {
            return m.Load(resNames, completeOf(complete, 3), progressOf(progress, 4));
          })
      .method("RemoveTask", [](CdnLoadManager& m, std::shared_ptr<List> list) { m.RemoveTask(list); })
      .property("taskLists", [](CdnLoadManager& m) -> std::optional<std::vector<std::shared_ptr<List>>> {
        // An unset list reads as nil. Otherwise the script gets a copy of the list, so removing a
        // batch from it leaves the loader's own list unchanged; RemoveTask does that.
        if (!m.taskLists) return std::nullopt;
        return *m.taskLists;
      });
}

}  // namespace lua
