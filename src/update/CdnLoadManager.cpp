// On-demand CDN batches for the scripts.
#include "update/CdnLoadManager.h"

#include <algorithm>

#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"

namespace {
constexpr size_t kParallel = 3;
// Counted from the creation of the list, not from its first request.
constexpr double kBatchSeconds = 60;

// Compares addresses, so a caller that has just a reference or raw pointer can remove its entry.
// An item that is not in the list is ignored, which lets removal be repeated.
template <class T>
void eraseOne(std::vector<std::shared_ptr<T>>& list, const T* item) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == item; });
  if (it != list.end()) list.erase(it);
}
}  // namespace

// ---- CdnLoadTask ----

CdnLoadTask::CdnLoadTask(const std::string& name) : resName(name) {
  webUrl = AppConst::WebUrl + "StreamingAssets/" + name;
  if (auto server = Md5Manager::GetServerRes(name)) {
    // The digest in the query gives each version of a file its own URL, so a cache does not answer
    // with an older one.
    webUrl += "?v=" + server->md5;
    listed = true;
    expectedMd5 = server->md5;
    expectedSize = server->size;
  }
  localUrl = engine::Trim(Folders::DataPath() + name);
}

CdnLoadTask::~CdnLoadTask() = default;

void CdnLoadTask::StartLoad() {
  startTime = engine::Time::time();
  HostLog::Log(webUrl);
  request = engine::WebRequest::Get(webUrl);
  // Written (its folder made when missing) on the engine's writer threads as
  // it arrives. A name the server manifest lists is read no further than its
  // length and replaces the file only with that length and digest.
  if (listed) {
    // The limit is kept from going negative, while the length to check stays as the manifest gives
    // it.
    request->setMaxBodySize(std::max(expectedSize, 0));
    request->saveBodyTo(localUrl, {.length = expectedSize, .md5 = expectedMd5});
  } else {
    request->saveBodyTo(localUrl);
  }
  request->SendWebRequest();
}

float CdnLoadTask::progress() const { return request ? request->downloadProgress() : 0.0f; }

// Rejected means that a body came but was not the manifest's file. Not saved covers the remaining
// failures. Just a saved regular file goes on to be recorded.
void CdnLoadTask::SaveFile() {
  const engine::SavedBody& body = request->savedBody();
  if (body.rejected) {
    HostLog::LogError("SaveFile:not the manifest's file, left as it was: " + body.message);
    return;
  }
  if (!body.saved) {
    HostLog::Log("SaveFile:" + body.message);
    return;
  }
  if (body.inPlace) return;  // a device or pipe: nothing on disk to record
  // Durable before any manifest write that records it.
  update::RecordDeferredWrite(localUrl);
  // Checked against the server manifest before it took the name: the local
  // manifest may say so.
  if (listed) Md5Manager::UpdateLocalRes(resName, expectedMd5, expectedSize);
}

// Polled by the list each frame. A transport error skips SaveFile but still completes the task, so
// one failed file does not hold up its batch.
void CdnLoadTask::Update() {
  if (!request) return;
  if (request->bodyTooLarge()) HostLog::LogError(webUrl + "_" + request->error());
  if (request->error().empty()) {
    if (!request->isDone()) return;
    SaveFile();
  }
  HostLog::Log(resName + "_LoadComplete");
  isComplete = true;
  // Takes this task out of runTasks. The list's Update holds its own shared_ptr, so the task
  // outlives the call.
  if (taskList) taskList->Finish(*this);
}

// ---- CdnLoadTaskList ----

CdnLoadTaskList::CdnLoadTaskList(Complete complete, Progress onProgress, CdnLoadManager* owner)
    : enable(true),
      luaComplete(std::move(complete)),
      luaProgress(std::move(onProgress)),
      startTime(engine::Time::time()),
      manager(owner) {}

CdnLoadTaskList::~CdnLoadTaskList() = default;

void CdnLoadTaskList::AddTask(std::shared_ptr<CdnLoadTask> task) {
  // A plain back pointer, which Dispose clears because a task may be held longer than its list.
  task->taskList = this;
  waitTasks.push_back(task);
  allTasks.push_back(std::move(task));
  // Counts tasks, as the divisor of the average in updateProgress.
  totalProgress += 1;
}

void CdnLoadTaskList::Check() {
  while (!waitTasks.empty() && runTasks.size() < kParallel) {
    auto task = waitTasks.front();
    waitTasks.erase(waitTasks.begin());
    runTasks.push_back(task);
    task->StartLoad();
  }
}

void CdnLoadTaskList::updateProgress() {
  float sum = 0;
  for (const auto& task : allTasks)
    if (task->request) sum += task->progress();
  progress = totalProgress > 0 ? sum / totalProgress : 0;
}

void CdnLoadTaskList::Update() {
  if (isComplete) return;
  // Running out of time ends the batch like any other finish: the manager calls the completion
  // callback, and Dispose then drops the requests still open.
  if (engine::Time::time() - startTime > kBatchSeconds) {
    isComplete = true;
    return;
  }
  Check();
  updateProgress();
  if (luaProgress) luaProgress(progress);
  for (size_t i = 0; i < runTasks.size(); ++i) {
    auto task = runTasks[i];  // by index: one leaving makes the walk skip its successor this frame
    task->Update();
  }
  // A batch whose names were all refused has no tasks, so it ends here on its first frame and its
  // callback still runs.
  if (runTasks.empty() && waitTasks.empty()) isComplete = true;
}

void CdnLoadTaskList::DoComplete() {
  if (luaComplete) luaComplete();
}

void CdnLoadTaskList::Finish(CdnLoadTask& task) { eraseOne(runTasks, &task); }

// Cuts the links in both directions, so callbacks and whatever they captured are let go even if a
// script keeps the list.
void CdnLoadTaskList::Dispose() {
  for (auto& task : allTasks) {
    task->request.reset();
    task->taskList = nullptr;
  }
  luaComplete = nullptr;
  luaProgress = nullptr;
  waitTasks.clear();
  runTasks.clear();
  allTasks.clear();
  // Last, because the manager may hold the final reference to this list, and removing it would
  // then destroy the object. After the manager's own Update it finds nothing to remove.
  if (CdnLoadManager* owner = manager.get()) owner->RemoveTask(this);
}

// ---- CdnLoadManager ----

void CdnLoadManager::Awake() {
  // Load calls this too, so a batch can be added before the engine wakes the component. The check
  // keeps the batches already there.
  if (!taskLists) taskLists = std::make_unique<std::vector<std::shared_ptr<CdnLoadTaskList>>>();
}

std::shared_ptr<CdnLoadTaskList> CdnLoadManager::Load(const std::string& resName, CdnLoadTaskList::Complete loadComplete,
                                                      CdnLoadTaskList::Progress loadProgress) {
  return Load(std::vector<std::string>{resName}, std::move(loadComplete), std::move(loadProgress));
}

std::shared_ptr<CdnLoadTaskList> CdnLoadManager::Load(const std::vector<std::string>& resNames,
                                                      CdnLoadTaskList::Complete loadComplete,
                                                      CdnLoadTaskList::Progress loadProgress) {
  Awake();
  auto list = std::make_shared<CdnLoadTaskList>(std::move(loadComplete), std::move(loadProgress), this);
  std::vector<std::string> seen;
  for (const auto& name : resNames) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!update::CheckResName(name, "CdnLoadManager")) continue;
    if (update::IsManifestName(name)) {
      HostLog::LogWarning("CdnLoadManager: skipped \"" + name + "\": the manifest itself is never a resource");
      continue;
    }
    list->AddTask(std::make_shared<CdnLoadTask>(name));
  }
  // The list starts nothing by itself; its first requests go out in the manager's next Update.
  taskLists->push_back(list);
  return list;
}

void CdnLoadManager::RemoveTask(CdnLoadTaskList* taskList) {
  if (taskLists && taskList) eraseOne(*taskLists, taskList);
}

void CdnLoadManager::RemoveTask(const std::shared_ptr<CdnLoadTaskList>& taskList) { RemoveTask(taskList.get()); }

void CdnLoadManager::Update() {
  if (!taskLists || taskLists->empty()) return;
  for (size_t i = 0; i < taskLists->size();) {
    // A copy of the shared_ptr, since the list is removed below while still in use. Indexing also
    // stays valid when a callback calls Load and the vector grows.
    auto list = (*taskLists)[i];
    list->Update();
    if (list->isComplete) {
      // Must come before Dispose, which clears the callback.
      list->DoComplete();
      RemoveTask(list.get());
      list->Dispose();
      continue;  // the next batch moved into this slot
    }
    ++i;
  }
}
