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
#include "launcher/AppConst.h"
#include "lua/Util.h"
#include "update/FileSafety.h"
#include "update/HttpDownLoad.h"
#include "update/UpdateHost.h"

namespace {
float megabytes(int64_t bytes) { return static_cast<float>(std::round(static_cast<double>(bytes) / (1024.0 * 1024.0) * 100) / 100); }
std::string num(float v) { return fmt::format("{}", v); }
}  // namespace

AssetLibLoadHelper::AssetLibLoadHelper() = default;
AssetLibLoadHelper::~AssetLibLoadHelper() = default;

AssetLibLoadHelper* AssetLibLoadHelper::StartLoad() {
  return engine::GameObject::Create("AndroidExtractHelper")->AddComponent<AssetLibLoadHelper>();
}

std::string AssetLibLoadHelper::AssetLibPath() {
  std::string data = Util::DataPath();
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  std::string parent = std::filesystem::path(data).parent_path().string();
  if (!parent.empty() && parent.back() != '/') parent += '/';
  return parent + "velmroLib";
}

void AssetLibLoadHelper::Awake() {
  loadComplete = false;
  load_tips = UpdateHost::MessageByLang("LOAD_ZIP", "Loading compressed package... ");
  release_tips = UpdateHost::MessageByLang("ZIP_RELEASE", "Loading is complete and decompressing …");
  assetLibPath = AssetLibPath();
  CreateDownloader();
  UpdateHost::SetLoadTips(load_tips, 0, 100);
}

void AssetLibLoadHelper::CreateDownloader() {
  if (httpDownLoad) {
    httpDownLoad->Close();
    httpDownLoad->Join();
  }
  url = AppConst::WebUrl + zipName;
  Util::Log("zipUrl:" + url);
  Util::Log("zipFile:" + assetLibPath);
  httpDownLoad = std::make_unique<HttpDownLoad>();
  httpDownLoad->url = url;
  httpDownLoad->savePath = assetLibPath;
  httpDownLoad->callBack = [this] {
    engine::Log::info("UpdateAssetLibComplete");  // on the download thread
    loadComplete = true;
  };
  httpDownLoad->CreateLoadThread();
}

void AssetLibLoadHelper::Update() {
  if (loadComplete) {
    setEnabled(false);
    StartCoroutine(Complete());
    return;
  }
  if (httpDownLoad && httpDownLoad->error == 1) {
    if (AppConst::ReGetCdnHost()) AppConst::RefreshCdnUrl();
    CreateDownloader();  // resumes from the bytes on disk
  }
  if (!httpDownLoad || httpDownLoad->totalLength == 0) return;
  const float p = httpDownLoad->progress;
  // The thread's fields may be a step behind: never show the bar going back.
  if (p < progress) return;
  progress = p;
  const int64_t fileLength = httpDownLoad->fileLength;
  const int64_t totalLength = httpDownLoad->totalLength;
  const double now = engine::Time::time();
  if (!sizesShown_) {
    sizesShown_ = true;
    maxSize = megabytes(totalLength);
    currentLoadStart = static_cast<double>(fileLength);
    currentSize = megabytes(fileLength);
  }
  if (now - updateSpeedTime > 1) {
    loadSpeed = static_cast<float>(std::round((static_cast<double>(fileLength) - currentLoadStart) / (now - updateSpeedTime) / 1024));
    currentLoadStart = static_cast<double>(fileLength);
    updateSpeedTime = now;
    currentSize = megabytes(fileLength);
  }
  const int percent = static_cast<int>(std::min(progress * 100.0f, 100.0f));
  UpdateHost::SetLoadTips(load_tips + std::to_string(percent) + "%   " + num(currentSize) + "M/" + num(maxSize) + "M   " +
                              num(loadSpeed) + "k/s",
                          static_cast<float>(fileLength / 100), static_cast<float>(totalLength / 100));
}

engine::Routine AssetLibLoadHelper::Complete() {
  UpdateHost::SetLoadTips(release_tips, 0, 1);
  const std::string dataFolder = Util::DataPath();
  std::error_code ec;
  std::filesystem::remove_all(dataFolder, ec);
  co_await engine::WaitForSeconds(0.1);

  auto infos = ZipHelper::UnZipResFile(assetLibPath, dataFolder, "");
  zipFileInfos = infos ? std::move(*infos) : std::vector<ZipFileInfo>{};
  const size_t count = zipFileInfos.size();
  size_t written = 0;
  size_t next = 0;
  while (next < count) {
    // One batch per frame, each at the frame's end.
    co_await engine::EndOfFrame{};
    const size_t end = std::min(count, next + kWritesPerFrame);
    for (; next < end; ++next) {
      ZipFileInfo& info = zipFileInfos[next];
      update::EnsureParentFolder(info.fileName);
      auto result = update::WriteFileAtomic(info.fileName, info.data);
      if (!result.ok) {
        Util::LogError("unpack " + info.fileName + ": " + result.message);
        UpdateHost::ClientDisable("Disk full,Please Clear Disk");
        co_return;
      }
      std::vector<uint8_t>().swap(info.data);  // written: let the memory go
      ++written;
    }
    UpdateHost::SetLoadTips(release_tips + std::to_string(written * 100 / count) + "%", 0, 1);
  }
  zipFileInfos.clear();
  co_await engine::WaitForSeconds(0.1);
  Util::Log(dataFolder + "velmorLib");
  std::filesystem::remove(assetLibPath, ec);
  UpdateHost::StartUpdateResource();
}

void AssetLibLoadHelper::OnApplicationPause(bool paused) {
  if (paused && engine::Application::isMobile()) Util::LogOnScreen("af_loadzip_background");
}

void AssetLibLoadHelper::OnApplicationQuit() {
  if (engine::Application::isMobile()) Util::LogOnScreen("af_loadzip_appquit");
}

void AssetLibLoadHelper::OnDestroy() {
  if (httpDownLoad) {
    httpDownLoad->Close();
    httpDownLoad->Join();
  }
}
