// The plain-folder package extractor.
#include "update/ExtractHelper.h"

#include <filesystem>

#include "engine/FrameWake.h"
#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "core/AppConst.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "core/Ports.h"

std::vector<std::string> ExtractHelper::files;

ExtractHelper* ExtractHelper::StartExtracter(const std::vector<std::string>& lines) {
  files = lines;
  auto* go = engine::GameObject::Create("ExtractHelper");
  if (engine::Transform* parent = Port<IPipeline>::get().ExtractParent()) go->transform().SetParent(parent, false);
  return go->AddComponent<ExtractHelper>();
}

void ExtractHelper::Awake() { StartCoroutine(Extract()); }

namespace {
// In the partner edition's iOS beta only these are copied.
bool betaCopies(const std::string& source) {
  for (const char* part : {"game_lua", "basedata", "files", "StreamingAssets"})
    if (source.find(part) != std::string::npos) return true;
  return false;
}
}  // namespace

engine::Routine ExtractHelper::Extract() {
  const std::string dataFolder = Folders::DataPath();
  const std::string packageFolder = Folders::AppContentPath();
  const bool tsIOSBeta = AppConst::IsTsIOSBeta();
  const std::vector<std::string> lines = files;  // the routine's own copy
  const size_t lineCount = lines.size();
  size_t count = 0;
  for (const auto& line : lines) {
    const std::string name = line.substr(0, line.find('|'));
    ++count;
    if (update::CheckResName(name, "ExtractHelper")) {
      const std::string source = packageFolder + name;
      const std::string target = dataFolder + name;
      update::EnsureParentFolder(target);
      std::error_code ec;
      if (FileDigest::Exists(source) && (!tsIOSBeta || betaCopies(source))) {
        // A failed copy is skipped like a missing source: the update step fetches the file.
        // Made durable with the others before the update writes the manifest.
        auto result = update::CopyFileAtomic(source, target, update::Durability::Deferred);
        if (!result.ok) {
          HostLog::LogError("extract " + name + " failed: " + result.message);
          std::filesystem::remove(target, ec);
        }
      } else {
        std::filesystem::remove(target, ec);
      }
    }
    if (!tsIOSBeta) {
      const int percent = static_cast<int>(static_cast<double>(count) * 100 / static_cast<double>(lineCount));
      Port<ILoadingScreen>::get().SetLoadTips(Port<ILoadingScreen>::get().GetText("Release_Tips") + std::to_string(percent) + "%", static_cast<float>(count),
                              static_cast<float>(lineCount));
      if (count % 5 == 0) {
        // Files are left: the next frame need not wait for its turn.
        engine::FrameWake::signal();
        co_await engine::NextFrame{};
      }
    }
  }
  // Every extracted file on stable storage before the update goes on: the
  // sync runs during the last frame.
  auto synced = update::SyncDeferredWritesInBackground();
  engine::FrameWake::signal();
  co_await engine::NextFrame{};
  // A file the sync could not make durable is not trusted to the manifest.
  Md5Manager::ForgetUnsynced(synced.get());
  Port<IPipeline>::get().StartUpdateResource();
}
