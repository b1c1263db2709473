// The asset-library download and unpacking.
#include "update/AssetLibLoadHelper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Time.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileSafety.h"
#include "update/HttpDownLoad.h"
#include "core/Ports.h"

namespace {
// Rounds to two decimals by scaling up, rounding and scaling down: 1,234,567 bytes is 1.1774 MB,
// which becomes 118 and then 1.18.
float megabytes(int64_t bytes) { return static_cast<float>(std::round(static_cast<double>(bytes) / (1024.0 * 1024.0) * 100) / 100); }
// fmt prints the shortest form of a float, so 1.5 shows as "1.5" and not as "1.500000", as
// std::to_string would give.
std::string num(float v) { return fmt::format("{}", v); }
}  // namespace

AssetLibLoadHelper::AssetLibLoadHelper() = default;
// Defined here because the header merely declares HttpDownLoad, and unique_ptr needs the full type
// to delete it.
AssetLibLoadHelper::~AssetLibLoadHelper() = default;

AssetLibLoadHelper* AssetLibLoadHelper::StartLoad() {
  return engine::GameObject::Create("AndroidExtractHelper")->AddComponent<AssetLibLoadHelper>();
}

// "/a/data/" gives "/a/velmroLib". The trailing slashes go first, since parent_path of "/a/data/"
// would be "/a/data" itself. Lying outside the data folder, the archive survives when Complete
// empties that folder.
std::string AssetLibLoadHelper::AssetLibPath() {
  std::string data = Folders::DataPath();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  std::string parent = std::filesystem::path(data).parent_path().string();
  if (!parent.empty() && parent.back() != '/') parent += '/';
  return parent + "velmroLib";
}

void AssetLibLoadHelper::Awake() {
  loadComplete = false;
  load_tips = Port<ILauncher>::get().getMessageByLang("LOAD_ZIP", "Loading compressed package... ");
  release_tips = Port<ILauncher>::get().getMessageByLang("ZIP_RELEASE", "Loading is complete and decompressing …");
  // Must be set before CreateDownloader, which copies it into the downloader's savePath.
  assetLibPath = AssetLibPath();
  CreateDownloader();
  Port<ILoadingScreen>::get().SetLoadTips(load_tips, 0, 100);
}

void AssetLibLoadHelper::CreateDownloader() {
  // On a retry the old thread is stopped and joined before its object is replaced, so two threads
  // do not write to the same savePath.
  if (httpDownLoad) {
    httpDownLoad->Close();
    httpDownLoad->Join();
  }
  // Built anew on each call, because Update may have switched the CDN host since the last attempt.
  url = AppConst::WebUrl + zipName;
  HostLog::Log("zipUrl:" + url);
  HostLog::Log("zipFile:" + assetLibPath);
  httpDownLoad = std::make_unique<HttpDownLoad>();
  httpDownLoad->url = url;
  httpDownLoad->savePath = assetLibPath;
  // Runs on the download thread, so it touches no engine object but the log and just raises an
  // atomic flag. Update picks the flag up on the main thread.
  httpDownLoad->callBack = [this] {
    engine::Log::info("UpdateAssetLibComplete");  // on the download thread
    loadComplete = true;
  };
  // Comes last: the thread reads the fields set above.
  httpDownLoad->CreateLoadThread();
}

void AssetLibLoadHelper::Update() {
  if (loadComplete) {
    // loadComplete stays true, so without this the next frames would start Complete again.
    setEnabled(false);
    StartCoroutine(Complete());
    return;
  }
  // A failed download is retried without a limit, on the same host when ReGetCdnHost returns
  // false.
  if (httpDownLoad && httpDownLoad->error == 1) {
    if (AppConst::ReGetCdnHost()) AppConst::RefreshCdnUrl();
    CreateDownloader();  // resumes from the bytes on disk
  }
  // Zero means the length is not known yet, so there is nothing to show.
  if (!httpDownLoad || httpDownLoad->totalLength == 0) return;
  const float p = httpDownLoad->progress;
  // The thread's fields may be a step behind: never show the bar going back.
  if (p < progress) return;
  progress = p;
  const int64_t fileLength = httpDownLoad->fileLength;
  const int64_t totalLength = httpDownLoad->totalLength;
  const double now = engine::Time::time();
  // The first sample fixes the total and the starting point for the speed, so bytes counted before
  // it, such as those of a resumed download, do not appear as speed.
  if (!sizesShown_) {
    sizesShown_ = true;
    maxSize = megabytes(totalLength);
    currentLoadStart = static_cast<double>(fileLength);
    currentSize = megabytes(fileLength);
  }
  if (now - updateSpeedTime > 1) {
    // Bytes since the last sample, per second, in units of 1024: 3,145,728 bytes in 1.5 seconds
    // show as 2048 k/s.
    loadSpeed = static_cast<float>(std::round((static_cast<double>(fileLength) - currentLoadStart) / (now - updateSpeedTime) / 1024));
    currentLoadStart = static_cast<double>(fileLength);
    updateSpeedTime = now;
    currentSize = megabytes(fileLength);
  }
  // The cast drops the fraction, so 0.456 shows as 45.
  const int percent = static_cast<int>(std::min(progress * 100.0f, 100.0f));
  Port<ILoadingScreen>::get().SetLoadTips(load_tips + std::to_string(percent) + "%   " + num(currentSize) + "M/" + num(maxSize) + "M   " +
                              num(loadSpeed) + "k/s",
                          static_cast<float>(fileLength / 100), static_cast<float>(totalLength / 100));
}

engine::Routine AssetLibLoadHelper::Complete() {
  Port<ILoadingScreen>::get().SetLoadTips(release_tips, 0, 1);
  const std::string dataFolder = Folders::DataPath();
  std::error_code ec;
  std::filesystem::remove_all(dataFolder, ec);
  co_await engine::WaitForSeconds(0.1);

  auto infos = ZipHelper::UnZipResFile(assetLibPath, dataFolder, "");
  // No result is treated as an empty archive: the loop below is skipped and the update step still
  // starts.
  zipFileInfos = infos ? std::move(*infos) : std::vector<ZipFileInfo>{};
  const size_t count = zipFileInfos.size();
  size_t written = 0;
  size_t next = 0;
  while (next < count) {
    // One batch per frame, each at the frame's end.
    co_await engine::EndOfFrame{};
    // With 40 files the batches are 15, 15 and 10.
    const size_t end = std::min(count, next + kWritesPerFrame);
    for (; next < end; ++next) {
      ZipFileInfo& info = zipFileInfos[next];
      update::EnsureParentFolder(info.fileName);
      auto result = update::WriteFileAtomic(info.fileName, info.data);
      // Ends the unpacking for good: the archive stays on disk and the update step is not started.
      if (!result.ok) {
        HostLog::LogError("unpack " + info.fileName + ": " + result.message);
        Port<ILoadingScreen>::get().ClientDisable("Disk full,Please Clear Disk");
        co_return;
      }
      std::vector<uint8_t>().swap(info.data);  // written: let the memory go
      ++written;
    }
    // The loop runs with at least one file, so count is not zero here. 30 of 40 files show as 75%.
    Port<ILoadingScreen>::get().SetLoadTips(release_tips + std::to_string(written * 100 / count) + "%", 0, 1);
  }
  zipFileInfos.clear();
  co_await engine::WaitForSeconds(0.1);
  HostLog::Log(dataFolder + "velmorLib");
  std::filesystem::remove(assetLibPath, ec);
  Port<IPipeline>::get().StartUpdateResource();
}

void AssetLibLoadHelper::OnApplicationPause(bool paused) {
  if (paused && engine::Application::isMobile()) HostLog::LogOnScreen("af_loadzip_background");
}

void AssetLibLoadHelper::OnApplicationQuit() {
  if (engine::Application::isMobile()) HostLog::LogOnScreen("af_loadzip_appquit");
}

// The callback holds a plain pointer to this component, so the thread must have ended before the
// component goes away.
void AssetLibLoadHelper::OnDestroy() {
  if (httpDownLoad) {
    httpDownLoad->Close();
    httpDownLoad->Join();
  }
}
