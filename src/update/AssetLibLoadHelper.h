// AssetLibLoadHelper: the alternative to package extraction. Downloads the
// whole resource set as one zip ("velmor.txt") with resumption, shows the
// progress on the loading screen, empties the data folder, unpacks the
// archive into it (15 files a frame) and hands over to the update step.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "update/ZipHelper.h"

namespace engine {
class Routine;
}
class HttpDownLoad;

class AssetLibLoadHelper : public engine::Component {
 public:
  AssetLibLoadHelper();
  ~AssetLibLoadHelper() override;
  AssetLibLoadHelper(const AssetLibLoadHelper&) = delete;

  // Creates "AndroidExtractHelper" with an AssetLibLoadHelper, which starts at once.
  static AssetLibLoadHelper* StartLoad();

  // Beside the data folder: its parent + "velmroLib".
  static std::string AssetLibPath();

  std::string zipName = "velmor.txt";
  std::string url;
  std::string assetLibPath;
  std::unique_ptr<HttpDownLoad> httpDownLoad;
  std::atomic<bool> loadComplete{false};
  float maxSize = 0;
  float currentSize = 0;
  double currentLoadStart = 0;
  double updateSpeedTime = 0;
  float loadSpeed = 0;
  float progress = 0;
  std::string load_tips;
  std::string release_tips;
  std::vector<ZipFileInfo> zipFileInfos;

  static constexpr int kWritesPerFrame = 15;

 protected:
  void Awake() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

 private:
  void CreateDownloader();
  engine::Routine Complete();
  bool sizesShown_ = false;
};
