// LoadManager: the registry of tasks and units, the frame step, delayed
// release and the periodic save of the local resource manifest.
#include "assets/LoadManager.h"

#include <fmt/format.h>

#include <algorithm>

#include "assets/ResourceManager.h"
#include "engine/Bundle.h"
#include "engine/StateReset.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/TickManager.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/Md5Manager.h"

// Keeps the static registry of load tasks and bundle units and advances it once per frame.
// CreateTask shares an existing task or builds one from the units of the dependencies and of the
// bundle itself. OnUpdate polls the tasks in loadTaskList; a finished one leaves that list, but
// only a successful one stays in loadTaskDict to serve later requests. RemoveTask parks a task
// with no users in WaitForUnLoads, and UnloadUnusedTask disposes of what is parked. Init must have
// run before tasks are polled, which CreateTask sees to.
std::map<std::string, std::shared_ptr<LoadTask>> LoadManager::loadTaskDict;
std::vector<std::shared_ptr<LoadTask>> LoadManager::loadTaskList;
std::vector<std::shared_ptr<LoadTask>> LoadManager::WaitForUnLoads;
double LoadManager::_lastResInfoTime = 0;
bool LoadManager::appendingToLocalResInfoList = false;
std::string LoadManager::m_BaseDownloadingURL;
std::map<std::string, std::shared_ptr<LoadUnit>> LoadManager::unitDict;
bool LoadManager::isInited = false;

namespace {

// The on-demand manifest is written at most this often.
constexpr double kResInfoSaveInterval = 20;
constexpr float kDefaultDisposeDelay = 10;

// Init and reset need the very same action object, one to add it to the tick list and the other to
// remove it.
TickManager::Action& frameTick() {
  static TickManager::Action action;
  return action;
}

}  // namespace

void LoadManager::Init() {
  if (isInited) return;
  isInited = true;
  loadTaskDict.clear();
  loadTaskList.clear();
  WaitForUnLoads.clear();
  unitDict.clear();
  appendingToLocalResInfoList = false;
  m_BaseDownloadingURL = Folders::GetRelativePath();
  frameTick() = TickManager::MakeAction([] { OnUpdate(); });
  TickManager::AddTick(frameTick());
}

std::shared_ptr<LoadTask> LoadManager::CreateTask(const std::string& name, LoadTask::Callback callback,
                                                  LoadTask::ErrorCallback errorCallback) {
  Init();
  const std::string path = ResourceManager::RealAssetPath(name);
  if (auto it = loadTaskDict.find(path); it != loadTaskDict.end()) {
    auto task = it->second;
    // Counted before the callback is added, because a finished task answers at once and that
    // callback may already call RemoveTask.
    task->AddRef();
    task->AddCallback(std::move(callback), std::move(errorCallback));
    return task;
  }
  auto task = std::make_shared<LoadTask>();
  task->taskName = path;
  task->AddCallback(std::move(callback), std::move(errorCallback));
  // Dependencies come before the bundle's own unit; this order also decides which unit's error the
  // task reports. Without a dependency list the task has just its own unit.
  if (auto deps = ResourceManager::Dependencies(path))
    for (const auto& dep : *deps) task->units.push_back(CreateUnit(dep));
  task->units.push_back(CreateUnit(path));
  loadTaskDict[path] = task;
  loadTaskList.push_back(task);
  task->AddRef();
  return task;
}

void LoadManager::LoadAssetForLua(const std::string& abName, const std::string& assetName, assets::AssetType type,
                                  LuaFunc luaFunc) {
  // The use taken by CreateTask is not given back here; it lasts until RemoveTask is called for
  // the same bundle.
  CreateTask(
      abName,
      [abName, assetName, type, luaFunc] {
        // Looked up again when the load completes. A unit that has gone by then leads to a call
        // with a null object.
        LoadUnit* unit = GetUnit(abName, false);
        engine::Object* object = unit ? unit->LoadAssetByType(assetName, type) : nullptr;
        if (luaFunc) {
          luaFunc->Call(object);
          luaFunc->Release();
        }
      },
      nullptr);
}

std::shared_ptr<LoadUnit> LoadManager::CreateUnit(std::string name) {
  // Normalised first, so a name with and without the extension shares one unit.
  if (!name.ends_with(AppConst::ExtName)) name += AppConst::ExtName;
  auto it = unitDict.find(name);
  if (it == unitDict.end()) {
    auto unit = std::make_shared<LoadUnit>(name);
    unit->isForever = ResourceManager::IsForeverPath(name);
    it = unitDict.emplace(name, std::move(unit)).first;
  }
  auto unit = it->second;
  // Each call takes one use, also when the unit already existed, so each needs its own Recovery.
  ++unit->useCount;
  return unit;
}

// Returns a borrowed pointer and takes no use, so it must not be kept past the unit's removal.
// Gives null before Init and for an unknown unit.
LoadUnit* LoadManager::GetUnit(const std::string& name, bool isAlreadyRealAssetPath) {
  if (!isInited) return nullptr;
  const std::string path = isAlreadyRealAssetPath ? name : ResourceManager::RealAssetPath(name);
  auto it = unitDict.find(path);
  return it == unitDict.end() ? nullptr : it->second.get();
}

void LoadManager::RemoveTask(const std::string& name, float delayTime) {
  const std::string path = ResourceManager::RealAssetPath(name);
  auto it = loadTaskDict.find(path);
  if (it == loadTaskDict.end()) {
    HostLog::LogWarning("remove task not found. taskName = " + path);
    return;
  }
  auto task = it->second;
  --task->useCount;
  // With two users the count drops to 1 and the task stays; the next call brings it to 0 and parks
  // it. One call too many gives -1, which is set back to 0 with a warning before going on to
  // parking.
  if (task->useCount > 0) return;
  if (task->useCount < 0) {
    task->useCount = 0;
    HostLog::LogWarning("loadtask use count less then zero!" + path);
  }
  AddWaitForUnloadTask(task, delayTime);
}

void LoadManager::AddWaitForUnloadTask(const std::shared_ptr<LoadTask>& task, float delayTime) {
  // A task already parked keeps its first DisposeTime.
  if (std::find(WaitForUnLoads.begin(), WaitForUnLoads.end(), task) != WaitForUnLoads.end()) return;
  // At time 100 a delay of 3 gives 103, and -1 gives 110.
  task->DisposeTime = engine::Time::time() + (delayTime == -1 ? kDefaultDisposeDelay : delayTime);
  WaitForUnLoads.push_back(task);
}

void LoadManager::UnloadUnusedTask() {
  // The count is fixed up front, so tasks parked while others are disposed of wait for the next
  // call. The empty check covers a disposal that removes more than one entry.
  const size_t n = WaitForUnLoads.size();
  HostLog::Log("UnloadUnusedTask " + std::to_string(n));
  for (size_t i = 0; i < n && !WaitForUnLoads.empty(); ++i) {
    auto task = WaitForUnLoads.front();
    // Moves the time into the past: this call disposes of parked tasks even when their delay has
    // not run out.
    task->DisposeTime = engine::Time::time() - 1;
    DisposeTaskInternal(task);
  }
}

void LoadManager::DisposeTaskInternal(const std::shared_ptr<LoadTask>& task) {
  auto keep = task;  // the lists may hold the last references
  loadTaskList.erase(std::remove(loadTaskList.begin(), loadTaskList.end(), keep), loadTaskList.end());
  // The path may by now belong to a newer task, which must stay registered.
  if (auto it = loadTaskDict.find(keep->taskName); it != loadTaskDict.end() && it->second == keep)
    loadTaskDict.erase(it);
  WaitForUnLoads.erase(std::remove(WaitForUnLoads.begin(), WaitForUnLoads.end(), keep), WaitForUnLoads.end());
  // Last, so that code reached from Dispose no longer finds this task in the tables.
  keep->Dispose();
}

void LoadManager::RemoveUnit(const std::string& name) {
  auto it = unitDict.find(name);
  if (it == unitDict.end()) return;
  // Holds the unit until the map entry is gone, so its destructor never runs in the middle of the
  // erase.
  auto keep = std::move(it->second);  // removed, not unloaded
  unitDict.erase(it);
}

void LoadManager::ShowAllUnit() {
  for (const auto& [name, unit] : unitDict) HostLog::Log(unit->unitName + "____" + std::to_string(unit->useCount));
}

void LoadManager::OnUpdate() {
  // Indexed, with a copied pointer, because an update or callback may add tasks and reallocate the
  // list. Tasks appended meanwhile are polled in the same frame.
  for (size_t i = 0; i < loadTaskList.size();) {
    auto task = loadTaskList[i];
    task->Update();
    if (!task->isDone) {
      ++i;
      continue;
    }
    // The task that moves into this slot is polled next.
    auto it = std::find(loadTaskList.begin(), loadTaskList.end(), task);
    // Searched for rather than erased at `i`, since Update may have changed the list.
    if (it != loadTaskList.end()) loadTaskList.erase(it);
    if (task->error.empty()) {
      task->Complete();
      continue;
    }
    // A failed task is forgotten before its callers hear of it, so that a
    // request made then or later (one from an error callback too) tries
    // again instead of sharing this failure. A failed load holds no users:
    // the units it took are given back once the callers have been told.
    if (auto found = loadTaskDict.find(task->taskName); found != loadTaskDict.end() && found->second == task)
      loadTaskDict.erase(found);
    // Left parked, the task would be disposed of a second time by UnloadUnusedTask.
    WaitForUnLoads.erase(std::remove(WaitForUnLoads.begin(), WaitForUnLoads.end(), task), WaitForUnLoads.end());
    task->Complete();
    if (!task->units.empty()) task->Dispose();
  }
  const double now = engine::Time::timeSinceLevelLoad();
  // Zero means the timer has not started; the first frame with a nonzero time starts it.
  if (_lastResInfoTime == 0) _lastResInfoTime = now;
  // With the last save at 100, a flag raised at 105 is acted on in the first frame after 120, but
  // one raised at 130 in that same frame.
  if (appendingToLocalResInfoList && now - _lastResInfoTime > kResInfoSaveInterval) {
    _lastResInfoTime = now;
    // Cleared before saving, so that a request raised during SaveLocal is not lost.
    appendingToLocalResInfoList = false;
    Md5Manager::SaveLocal();
  }
}

void LoadManager::reset() {
  if (frameTick()) TickManager::RemoveTick(frameTick());
  frameTick().reset();
  // The table is moved out first, so that Dispose calls reaching back into the registry find it
  // empty and cannot disturb this loop.
  auto tasks = std::move(loadTaskDict);
  loadTaskDict.clear();
  loadTaskList.clear();
  WaitForUnLoads.clear();
  for (auto& [name, task] : tasks)
    if (!task->units.empty()) task->Dispose();
  auto units = std::move(unitDict);
  unitDict.clear();
  // Covers units that outlived their tasks, such as pinned ones. Pending requests are dropped
  // before the bundle and its objects are destroyed.
  for (auto& [name, unit] : units) {
    unit->request.reset();
    unit->abCreateRequest.reset();
    if (unit->m_AssetBundle) unit->m_AssetBundle->Unload(true);
    unit->m_AssetBundle.reset();
  }
  _lastResInfoTime = 0;
  appendingToLocalResInfoList = false;
  m_BaseDownloadingURL.clear();
  // Lets the next Init set everything up again.
  isInited = false;
}

// Load tasks hold bundles and objects: they go before the scene does.
const engine::StateReset loadManagerReset(&LoadManager::reset, engine::ResetStage::BeforeScene);
