// PlatformUtil: the error log switch, the editor's runtime-file check, analytics
// events, the in-game log viewer and ending the run.
#include "framework/PlatformUtil.h"

#include <filesystem>
#include <system_error>

#include "engine/Application.h"
#include "engine/BuiltinResources.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "framework/ErrorLog.h"
#include "core/AppConst.h"
#include "core/HostLog.h"
#include "platform/Analytics.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"

engine::Handle<engine::GameObject> PlatformUtil::reporterGo;

namespace {

bool reporterChecked = false;

// The engine's built-in object templates (the log viewer is one).
const engine::GameObject* builtinTemplate(const std::string& name) { return engine::BuiltinResources::Load(name); }

}  // namespace

void PlatformUtil::reset() {
  reporterGo.reset();
  reporterChecked = false;
}

const engine::StateReset reporterReset(&PlatformUtil::reset);

void PlatformUtil::LogEnable(bool flag) { ErrorLog::SetEnable(flag); }

int PlatformUtil::CheckRuntimeFile() {
  if (!engine::Application::isEditor()) return 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = engine::Application::dataPath() + "/StreamingAssets/";
  if (!fs::is_directory(folder, ec) || fs::is_empty(folder, ec) || ec) return -1;
  if (!fs::exists(folder / "files.txt", ec)) return -1;
  // Our binding layer registers its classes in code: there is no generated
  // binding folder to check.
  return 0;
}

void PlatformUtil::SelfTrackEvent(const std::string& eventId) { Analytics::SelfTrackEvent(eventId); }

void PlatformUtil::CheckShowReport() {
  HostLog::Log("in CheckShowReport");
  if (reporterChecked) return;
  const bool wanted =
      AppConst::GetMetaValueInt("enableReporter") == 1 || AppConst::enableReporter || engine::Application::isEditor();
  if (!wanted) return;
  reporterChecked = true;
  const engine::GameObject* prefab = builtinTemplate("Reporter");
  if (!prefab) {
    HostLog::ForceLog("load reporter failed.");
    return;
  }
  HostLog::ForceLog("load reporter success.");
  engine::GameObject* reporter = engine::Instantiate(*prefab);
  if (!reporter) return;
  reporter->setName("Reporter");
  engine::DontDestroyOnLoad(reporter);
  reporter->SetActive(true);
  reporterGo = engine::Handle<engine::GameObject>(reporter);
}

void PlatformUtil::Exit() {
  if (engine::Application::platform() == engine::Platform::Android) {
    java::Bridge::findClass("java.lang.System").call<void>("exit", 0);
    return;
  }
  // No Java runtime off Android: the application ends the same orderly way.
  engine::Application::Quit(0);
}
