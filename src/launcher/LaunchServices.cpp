// The launcher's calls into the other subsystems.
#include "launcher/LaunchServices.h"

#include "assets/LoadManager.h"

#include <fmt/format.h>

#include <exception>
#include <random>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "framework/PlatformUtil.h"
#include "core/ScriptCall.h"
#include "launcher/StartLoading.h"
#include "core/HostLog.h"
#include "platform/AndroidCalls.h"
#include "ui/LangUtil.h"
#include "platform/Analytics.h"
#include "platform/AnalyticsCrash.h"
#include "platform/AnalyticsTrackly.h"
#include "platform/AgentManager.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"
#include "ui/SystemLanguage.h"

namespace launch {

namespace {
// The scrambling key slot is the bundle loader's own.
int32_t& bundleKey() { return LoadUnit::key; }
std::function<void()>& handOverSeam() {
  static std::function<void()> fn;
  return fn;
}
ScriptCallFn& scriptSeam() {
  static ScriptCallFn fn;
  return fn;
}
}  // namespace

void StartFacadeOrReload() {
  if (handOverSeam()) {
    handOverSeam()();
    return;
  }
  AppFacade& facade = AppFacade::Instance();
  if (!facade.isStarted()) {
    facade.StartUp();
    return;
  }
  // The loading screen is optional on a reload and is set up again before the resource check
  // begins; a missing game manager is logged, since nothing else here would carry the launch on.
  if (StartLoading::Instance) StartLoading::Instance->Init();
  if (GameManager::Instance) GameManager::Instance->CheckExtractResource();
  else HostLog::LogError("reload: no game manager");
}

// The call's results are dropped, so a caller cannot tell a missing function or a missing Lua host
// from success.
void CallScript(const std::string& module, const std::string& function, const std::vector<std::string>& args) {
  if (scriptSeam()) {
    scriptSeam()(module, function, args);
    return;
  }
  // The range constructor turns each string into a ScriptValue holding a string; "1" reaches the
  // script as text, not as a number.
  ScriptArgs values(args.begin(), args.end());
  ScriptCall::CallMethod(module, function, values);
}

void StartAnalytics(const std::string& version) { Analytics::StartAfterStatus(version); }
void SelfTrackEvent(const std::string& eventId) { Analytics::SelfTrackEvent(eventId); }
void AnalyticsPause(bool paused) { Analytics::OnApplicationPause(paused); }
void AnalyticsQuit() { Analytics::OnApplicationQuit(); }

void AdvertisingPause(bool paused) { AgentManager::Pause(paused); }

void StartCrashReporter() { Kraso::StartFromMeta(); }

void CheckShowReport() { PlatformUtil::CheckShowReport(); }

void CreateTracker(engine::GameObject& parent) {
  engine::GameObject* go = engine::GameObject::Create("TracklyManager");
  go->transform().SetParent(&parent.transform(), false);
  // Registration happens only when AddComponent returned a component, so the facade is not given a
  // null manager.
  if (auto* tracker = go->AddComponent<TracklyManager>()) AppFacade::Instance().AddManager("TracklyManager", tracker);
}

std::string GetLocalLang() { return LangUtil::GetLocalLang(); }
bool SystemLanguageIsThai() { return DeviceInfo::systemLanguage() == SystemLanguage::Thai; }
std::string GetRichArabicText(const std::string& text) { return LangUtil::GetRichArabicText(text); }

void OpenURL(const std::string& url) { HostLog::ForceLog("OpenURL:" + url); }

void RequestPermission(const std::string& permission) {
  // A failed platform call is logged and ends here, so a refused or missing call does not unwind
  // into the launcher.
  try {
    AndroidCalls::CallPermission(permission);
  } catch (const std::exception& e) {
    HostLog::LogError("CallPermission:" + std::string(e.what()));
  }
}

// The scrambling key slot is the bundle loader's own.
void SetBundleKey(int32_t key) { LoadUnit::key = key; }
int32_t BundleKey() { return LoadUnit::key; }

std::string RandomUnitText() {
  // Seeded once per process; later calls continue the same sequence, so each one draws a new
  // number instead of repeating the first.
  static std::mt19937 rng{std::random_device{}()};
  return fmt::format("{}", std::uniform_real_distribution<double>(0, 1)(rng));
}

// Passing an empty function brings the real hand-over back, since StartFacadeOrReload tests the
// seam before using it.
void SetHandOverForTests(std::function<void()> handOver) { handOverSeam() = std::move(handOver); }
void SetScriptCallForTests(ScriptCallFn call) { scriptSeam() = std::move(call); }

void reset() {
  // Clears the same slot that SetBundleKey writes, LoadUnit::key, so the bundle loader's key goes
  // back to 0 as well.
  bundleKey() = 0;
  handOverSeam() = nullptr;
  scriptSeam() = nullptr;
}

// Hands reset to engine::StateReset during static initialization, so no launcher code has to
// register it.
const engine::StateReset seamsReset(&reset);

}  // namespace launch
