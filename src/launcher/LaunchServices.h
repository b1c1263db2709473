// The services of other subsystems the launcher calls at fixed points of the
// launch: the facade start-up and the reload road, the scripts' module
// functions, analytics and the crash reporter, the attribution tracker, the
// device language and Arabic shaping, and the platform actions behind the
// popups. One place, so the launcher's own code reads as its steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class GameObject;
}

namespace launch {

// AppFacade.Instance.StartUp() the first time; afterwards (the first scene
// loaded again) the loading screen's Init and the game manager's CheckExtractResource.
void StartFacadeOrReload();

// Calls module "." function of the scripts with text arguments; nothing without scripts.
void CallScript(const std::string& module, const std::string& function, const std::vector<std::string>& args = {});

void StartAnalytics(const std::string& version);
void SelfTrackEvent(const std::string& eventId);
void AnalyticsPause(bool paused);
void AnalyticsQuit();
void AdvertisingPause(bool paused);
void StartCrashReporter();
// The on-screen log viewer (created once).
void CheckShowReport();
// The attribution tracker on `parent`'s new child "TracklyManager", registered with the facade.
void CreateTracker(engine::GameObject& parent);

// The device language as a game language code ("en", "zh-CN", "th"...).
std::string GetLocalLang();
bool SystemLanguageIsThai();
// Rich-text Arabic shaping for display.
std::string GetRichArabicText(const std::string& text);

void OpenURL(const std::string& url);
void RequestPermission(const std::string& permission);

// The asset-bundle scrambling key of the status reply (the loader uses its low byte).
void SetBundleKey(int32_t key);
int32_t BundleKey();

// A random number in [0, 1] as decimal text (a cache-busting resource version).
std::string RandomUnitText();

// Test seams: when set, these stand in for the facade hand-over and for the scripts.
using ScriptCallFn = std::function<void(const std::string& module, const std::string& function,
                                        const std::vector<std::string>& args)>;
void SetHandOverForTests(std::function<void()> handOver);
void SetScriptCallForTests(ScriptCallFn call);

void reset();

}  // namespace launch
