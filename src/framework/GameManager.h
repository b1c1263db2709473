// GameManager: the resource preparation pipeline. From the status reply to
// the scripts' start: extract the package on first start, fetch the CDN's
// files.txt under a watchdog (switching CDN hosts between attempts),
// download what differs, initialise the asset-bundle manager, start the Lua
// runtime, run "Logic/Game", unpack the base data, load the font set and hand
// over to the scripts. Also receives the Java side's messages by name and
// runs the tick list every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"
#include "core/Manager.h"
#include "core/Ports.h"

class DownLoadHelper;

class GameManager : public Manager {
 public:
  static GameManager* Instance;  // set by Init, cleared when destroyed

  // This launch copied the packaged resources (read by the downloader; scripts read and write it).
  bool isExtractRes = false;
  // The server manifest arrived and the update step began.
  bool isUpdateRes = false;
  int updateResCount = 0;
  // Bytes to download; the downloader adds re-fetched bytes (scripts read and write it).
  float updateMaxSize = 0;

  std::string priorityModelStr = kPriorityModels;
  std::vector<std::string> priorityModels;
  std::string prioritySceneMapStr = "asset_scene_01|asset_scene_02|asset_scene_03";
  std::vector<std::string> prioritySceneMap;
  std::string unnecessaryUIStr = "icon_halfrole";
  std::vector<std::string> unnecessaryUIs;

  static const char* const kPriorityModels;

  // ---- called by the host ----
  void Init();
  void CheckExtractResource();
  // Also called by the extractors and the asset-library download when they finish.
  void StartUpdateResource();
  // Starts the update routine (fetch files.txt, select, download).
  void OnUpdateResource();
  void OnResourceInited();
  void OnInitialize();
  // Unpacks the base data; `loadBack` after a good unpack only.
  void LoadBaseData(std::function<void()> loadBack);
  void LoadFontSet();
  void FontSetComplete();

  // ---- called by scripts ----
  // Throws std::invalid_argument("token is Null or Empty:") for an empty token.
  void SaveAuthTokenToLocal(const std::string& token);
  void SetPreLoadTips(int tick, int total);
  void PrepareEnd();
  void CreateLoad();
  void LoadDispose();
  void ReLoad();
  bool UnZipBaseData(const std::string& fileName);
  // Writes the file whole; false when it could not (a full disk also shows the popup).
  bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes);
  void goComment() {}

  // ---- messages from the Java side (sent to "GameManager" by method name) ----
  void AndroidMessage(const std::string& msg);
  void AndroidJsonData(const std::string& msg);
  void AndroidToScript(const std::string& msg);
  void GoogleLoginBack(const std::string& msg);

  // The megabytes text of the running download ("12.5").
  const std::string& updateSizeText() const { return updateSizeMb_; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Routine OnExtractResource();
  engine::Routine UpdateWatchdog(double seconds);
  engine::Routine UpdateRoutine();
  engine::Routine LoadBaseDataFromCdn(std::function<void()> loadBack);
  // Two tries, the second with UTF-8 entry names; false after both failed.
  bool unzipWithRetry(const std::string& path, bool firstFailureAsWarning);
  std::string baseDataPath() const;
  void OnUpdateProgress();
  void OnUpdateComplete();

  // What the update classes reach of the pipeline; installed by Init.
  class PipelinePort final : public IPipeline {
   public:
    explicit PipelinePort(GameManager& owner) : owner_(owner) {}
    void StartUpdateResource() override { owner_.StartUpdateResource(); }
    bool IsExtractRes() override { return owner_.isExtractRes; }
    void AddUpdateMaxSize(double bytes) override { owner_.updateMaxSize += static_cast<float>(bytes); }
    engine::Transform* ExtractParent() override { return owner_.transform().parent(); }

   private:
    GameManager& owner_;
  };

  engine::Handle<DownLoadHelper> loader_;
  std::string updateSizeMb_;
  PipelinePort pipelinePort_{*this};
};
