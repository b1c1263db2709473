// CdnLoadManager: on-demand downloads for the scripts. A batch
// (CdnLoadTaskList) of resources is fetched from the CDN into the data
// folder, at most three at a time; progress goes to a callback every frame
// and a second callback runs once when the batch is over (all tasks done,
// failed or not, or 60 seconds passed). A component the scripts attach.
// A resource the server manifest lists replaces its file only with the
// manifest's length and digest, and is then recorded in the local manifest;
// any other body leaves the file (and the local manifest) as they were.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Object.h"

namespace engine {
class WebRequest;
}

class CdnLoadManager;
class CdnLoadTaskList;

class CdnLoadTask {
 public:
  explicit CdnLoadTask(const std::string& resName);
  ~CdnLoadTask();
  CdnLoadTask(const CdnLoadTask&) = delete;
  CdnLoadTask& operator=(const CdnLoadTask&) = delete;

  std::string resName;
  std::string webUrl;    // root + name (+ "?v=" + md5 when the server manifest lists it)
  std::string localUrl;  // data folder + name, trimmed
  bool listed = false;      // the server manifest lists the name: the body must be its entry
  std::string expectedMd5;  // that entry
  int expectedSize = 0;
  std::unique_ptr<engine::WebRequest> request;
  double startTime = 0;
  CdnLoadTaskList* taskList = nullptr;
  bool isComplete = false;

  void StartLoad();
  void Update();
  // 0..1 of the request; 0 without one.
  float progress() const;
  void SaveFile();
};

class CdnLoadTaskList {
 public:
  using Complete = std::function<void()>;
  using Progress = std::function<void(float progress)>;

  CdnLoadTaskList(Complete luaComplete, Progress luaProgress, CdnLoadManager* manager);
  ~CdnLoadTaskList();

  bool enable = false;
  bool isComplete = false;
  Complete luaComplete;
  Progress luaProgress;
  double startTime = 0;
  float totalProgress = 0;
  float progress = 0;
  std::vector<std::shared_ptr<CdnLoadTask>> waitTasks;
  std::vector<std::shared_ptr<CdnLoadTask>> runTasks;
  std::vector<std::shared_ptr<CdnLoadTask>> allTasks;
  engine::Handle<CdnLoadManager> manager;  // null once the manager is gone

  void AddTask(std::shared_ptr<CdnLoadTask> task);
  // Starts waiting tasks while fewer than three run.
  void Check();
  // The batch's frame step.
  void Update();
  void DoComplete();
  void updateProgress();
  // A task is over: it leaves runTasks.
  void Finish(CdnLoadTask& task);
  // Drops every request and both callbacks; leaves the manager.
  void Dispose();
};

class CdnLoadManager : public engine::Component {
 public:
  CdnLoadManager() = default;
  CdnLoadManager(const CdnLoadManager&) = delete;

  std::shared_ptr<CdnLoadTaskList> Load(const std::string& resName, CdnLoadTaskList::Complete loadComplete,
                                        CdnLoadTaskList::Progress loadProgress);
  // Duplicates dropped (first occurrence kept, order kept).
  std::shared_ptr<CdnLoadTaskList> Load(const std::vector<std::string>& resNames, CdnLoadTaskList::Complete loadComplete,
                                        CdnLoadTaskList::Progress loadProgress);
  // Forgets the batch; nothing is called back.
  void RemoveTask(const std::shared_ptr<CdnLoadTaskList>& taskList);
  void RemoveTask(CdnLoadTaskList* taskList);

  // The running batches (created when the component wakes).
  std::unique_ptr<std::vector<std::shared_ptr<CdnLoadTaskList>>> taskLists;

 protected:
  void Awake() override;
  void Update() override;
};
