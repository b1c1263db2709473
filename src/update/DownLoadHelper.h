// DownLoadHelper: the start-up downloader. Fetches the files the pipeline
// selected from the CDN, at most five at a time, most important first;
// detects stalls (15 s without bytes) and bad files (wrong length or MD5; a
// body is read no further than the manifest's length), retries a limited
// number of times, switches CDN hosts on errors, puts each good file into the
// data folder (a bad one never replaces what is there) and records it in the
// local manifest.
// A component on its own scene object, driven by the frame loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {
class WebRequest;
}

class DownLoadHelper : public engine::Component {
 public:
  // Resource name, CDN URL (unused: rebuilt per attempt), destination path,
  // md5, size as decimal text.
  using Record = std::array<std::string, 5>;

  class LoadInfo {
   public:
    LoadInfo(DownLoadHelper* helper, std::string resName, std::string localFile, std::string md5, int size, int index);
    ~LoadInfo();
    LoadInfo(const LoadInfo&) = delete;
    LoadInfo& operator=(const LoadInfo&) = delete;

    std::string resName;
    std::string fileUrl;
    std::string cdnUrl;
    std::string localFile;
    std::string md5;          // also the cache-busting query; grows a suffix after a bad file
    std::string manifestMd5;  // the digest a good file must have
    int size = 0;
    DownLoadHelper* helper = nullptr;
    bool isLoad = false;
    int index = 0;
    int order = 2;  // 1, 2 or 9; lower starts first
    long long lastReceived = 0;
    std::unique_ptr<engine::WebRequest> www;
    int errorCount = 0;
    double startTime = 0;
    double dtUpdateTime = 0;
    std::string savedMd5;          // digest of the body the last attempt received ("" when unknown)
    std::int64_t savedLength = 0;  // its length (for a body that could not be written: the file on disk)

    void StartLoad();
    void Update();
    bool SaveFile();
    void DisposeRequest();
  };
  using LoadInfoPtr = std::shared_ptr<LoadInfo>;

  DownLoadHelper() = default;
  DownLoadHelper(const DownLoadHelper&) = delete;  // owns running requests

  // A new scene object "DownLoadHelper" with a DownLoadHelper on it.
  static DownLoadHelper* GetLoadHelper();

  // Milestones of a batch: started, and over with its manifest written.
  static constexpr const char* kStartedMilestone = "download";
  static constexpr const char* kDoneMilestone = "downloaded";

  // Queues the records and starts the batch; loadUpdate runs every frame
  // while it runs, loadComplete once at the end.
  void StartLoad(const std::vector<Record>& records, std::function<void()> loadUpdate,
                 std::function<void()> loadComplete);

  // Back to the end of the queue (not re-sorted).
  void LoadInfoError(LoadInfo& info);
  // Done for good; a good file is recorded in the local manifest.
  void LoadInfoFinish(LoadInfo& info, bool isCorrect);

  std::vector<LoadInfoPtr> allLoadInfos;  // waiting to start
  std::vector<LoadInfoPtr> loadingList;   // running (at most 5)
  int totalCount = 0;
  int loadCount = 0;
  int correctCount = 0;
  bool isStart = false;
  bool isError = false;  // a full disk: all work stops
  std::function<void()> loadUpdate;
  std::function<void()> loadComplete;
  double totalByteLoad = 0;
  double saveTime = 0;
  int countWhenSave = 0;
  double changeHostTime = 0;
  int errorCount = 0;
  int proTrack = 5;
  double speedCheckTime = 0;
  double speedCheckSize = 0;
  int speed = 0;  // KB per second
  double startTime = 0;
  int UserStartLoadCount = 0;

  // "ag_update_res_complete_..." for the share of good files.
  static std::string CompletionLabel(int correctCount, int totalCount);
  // "af_downloadquit..." for the seconds a batch ran before the application quit.
  static std::string QuitLabel(double seconds);

 protected:
  void Update() override;
  void OnApplicationQuit() override;
};
