// The engine's static classes as scripts see them: Time, Screen,
// Application, PlayerPrefs and Debug, with the enumerations their members
// take (ScreenOrientation, SleepTimeout, RuntimePlatform,
// NetworkReachability). Input lives in EngineInput.cpp, Mathf in
// EngineMathf.cpp.
//
// Debug writes to the engine log (info, warning, error) always: it is the
// engine's own log, so Util's switches (Util.EnableLog and the others,
// which belong to Util's functions) do not silence it.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/Application.h"
#include "engine/CompositeFormat.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/SystemLanguage.h"
#include "engine/Time.h"
#include "lua/bind/Class.h"
#include "lua/bind/Registry.h"

namespace lua {

namespace {

// A float as scripts read it (WidenFloat), remembered: the frame's times
// change once a frame and are read many times in it.
class Widened {
 public:
  // Compares bit patterns rather than float values. With == a NaN would never match itself and
  // would be widened on every read, while 0.0f and -0.0f would match although their bits differ (0
  // and 0x80000000) and the sign would be lost.
  double operator()(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (bits != bits_ || !filled_) {
      bits_ = bits;
      value_ = WidenFloat(f);
      filled_ = true;
    }
    return value_;
  }

 private:
  // Zero is also the bit pattern of 0.0f, so bits_ alone cannot tell an empty memo from one that
  // holds 0.0f. The filled_ flag does, and value_ is therefore not returned before WidenFloat has
  // set it.
  uint32_t bits_ = 0;
  double value_ = 0;
  bool filled_ = false;
};

// RuntimePlatform, numbered as scripts know it from mobile engines.
enum class RuntimePlatform { OSXEditor = 0, OSXPlayer = 1, WindowsPlayer = 2, WindowsEditor = 7, IPhonePlayer = 8,
                             // Scripts receive these as plain integers, both from the
                             // RuntimePlatform table and from Application.platform. Both cast this
                             // enum, so they agree with each other, but a number written out in a
                             // script would not follow a change here.
                             Android = 11, LinuxPlayer = 13, LinuxEditor = 16 };

// Desktop leaves the switch and shares the final return with any value outside the enumerators.
// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// newly added Platform.
RuntimePlatform runtimePlatform(engine::Platform p) {
  switch (p) {
    case engine::Platform::Android: return RuntimePlatform::Android;
    case engine::Platform::IOS: return RuntimePlatform::IPhonePlayer;
    case engine::Platform::Editor: return RuntimePlatform::LinuxEditor;
    case engine::Platform::Desktop: break;
  }
  return RuntimePlatform::LinuxPlayer;
}

// The global tables of the enumerations.
struct ScreenOrientations {};
// These empty structs are only tags: classes are looked up by C++ type, so each table needs a type
// of its own.
struct SleepTimeouts {};
struct RuntimePlatforms {};
struct NetworkReachabilities {};

// Only the two ends are tested, so the check relies on Portrait being the lowest orientation,
// AutoRotation the highest, and the numbers between them having no gaps. It throws before the
// cast, so Screen::setOrientation does not see a rejected number.
engine::ScreenOrientation checkOrientation(int value) {
  if (value < static_cast<int>(engine::ScreenOrientation::Portrait) ||
      value > static_cast<int>(engine::ScreenOrientation::AutoRotation))
    throw std::runtime_error("no screen orientation " + std::to_string(value));
  return static_cast<engine::ScreenOrientation>(value);
}

// Debug's message: nil reads "Null", anything else as tostring gives it.
std::string messageText(lua_State* L, int index) { return lua_isnoneornil(L, index) ? "Null" : ToText(L, index); }

// The level is a template argument because a Lua C function has no parameter to carry it; each
// level becomes a function of its own. Only the first argument is written, so Debug.Log("a", "b")
// logs "a", and a call without arguments logs "Null".
template <engine::LogLevel Level>
int debugLog(lua_State* L) {
  engine::Log::write(Level, messageText(L, 1));
  return 0;
}

// Arguments from the second on become text in order. The loop runs to lua_gettop, so a trailing
// nil still counts: LogFormat(f, 3, nil) has top 3 and fills args with the text of 3 and "Null",
// which keeps later positions from shifting. The format itself goes through ToText, without the
// "Null" rule.
template <engine::LogLevel Level>
int debugLogFormat(lua_State* L) {
  const std::string format = ToText(L, 1);
  std::vector<std::string> args;
  for (int i = 2, top = lua_gettop(L); i <= top; ++i) args.push_back(messageText(L, i));
  engine::Log::write(Level, engine::CompositeFormatOrVerbatim(format, args));
  return 0;
}

void registerTime(State& state) {
  using engine::Time;
  // One memo per value, since a shared one would be overwritten whenever a script alternates
  // between two of them. Being static, they can be used by lambdas without a capture and outlive
  // this call. They are shared by every State registered in the process and have no lock, so the
  // getters belong on one thread.
  static Widened deltaTime, unscaledDeltaTime, timeScale, fixedDeltaTime;
  Class<StaticClass<"Time">>(state, "Time")
      .plainProperty("time", [] { return Time::time(); })
      .plainProperty("deltaTime", [] { return deltaTime(Time::deltaTime()); })
      .plainProperty("unscaledTime", [] { return Time::unscaledTime(); })
      .plainProperty("unscaledDeltaTime", [] { return unscaledDeltaTime(Time::unscaledDeltaTime()); })
      .plainProperty("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); })
      .plainProperty("timeSinceLevelLoad", [] { return Time::timeSinceLevelLoad(); })
      .plainProperty("frameCount", [] { return Time::frameCount(); })
      .plainProperty("timeScale", [] { return timeScale(Time::timeScale()); }, [](float s) { Time::setTimeScale(s); })
      .plainProperty("fixedDeltaTime", [] { return fixedDeltaTime(Time::fixedDeltaTime()); },
                     [](float s) { Time::setFixedDeltaTime(s); });
}

// Orientation crosses to scripts as an integer and comes back through checkOrientation. Members
// given a getter alone, such as width or safeArea, cannot be assigned through this binding.
void registerScreen(State& state) {
  using engine::Screen;
  using O = engine::ScreenOrientation;
  Class<ScreenOrientations>(state, "ScreenOrientation")
      .constant("Portrait", static_cast<int>(O::Portrait))
      .constant("PortraitUpsideDown", static_cast<int>(O::PortraitUpsideDown))
      .constant("LandscapeLeft", static_cast<int>(O::LandscapeLeft))
      .constant("LandscapeRight", static_cast<int>(O::LandscapeRight))
      .constant("AutoRotation", static_cast<int>(O::AutoRotation));
  // The sleepTimeout property is bound straight to the engine's getter and setter, so unlike
  // orientation its number is not range-checked here.
  Class<SleepTimeouts>(state, "SleepTimeout")
      .constant("NeverSleep", engine::SleepTimeout::NeverSleep)
      .constant("SystemSetting", engine::SleepTimeout::SystemSetting);
  Class<StaticClass<"Screen">>(state, "Screen")
      .property("width", &Screen::width)
      .property("height", &Screen::height)
      .property("dpi", &Screen::dpi)
      .property("safeArea", &Screen::safeArea)
      .property("orientation", [] { return static_cast<int>(Screen::orientation()); },
                [](int o) { Screen::setOrientation(checkOrientation(o)); })
      .property("sleepTimeout", &Screen::sleepTimeout, &Screen::setSleepTimeout)
      .property("autorotateToPortrait", &Screen::autorotateToPortrait, &Screen::setAutorotateToPortrait)
      .property("autorotateToPortraitUpsideDown", &Screen::autorotateToPortraitUpsideDown,
                &Screen::setAutorotateToPortraitUpsideDown)
      .property("autorotateToLandscapeLeft", &Screen::autorotateToLandscapeLeft, &Screen::setAutorotateToLandscapeLeft)
      .property("autorotateToLandscapeRight", &Screen::autorotateToLandscapeRight,
                &Screen::setAutorotateToLandscapeRight);
}

void registerApplication(State& state) {
  using engine::Application;
  using P = RuntimePlatform;
  // All eight names are listed for scripts to compare with, but runtimePlatform returns just
  // Android, IPhonePlayer, LinuxEditor and LinuxPlayer. A comparison with WindowsPlayer, for
  // example, is false on every platform.
  Class<RuntimePlatforms>(state, "RuntimePlatform")
      .constant("OSXEditor", static_cast<int>(P::OSXEditor))
      .constant("OSXPlayer", static_cast<int>(P::OSXPlayer))
      .constant("WindowsPlayer", static_cast<int>(P::WindowsPlayer))
      .constant("WindowsEditor", static_cast<int>(P::WindowsEditor))
      .constant("IPhonePlayer", static_cast<int>(P::IPhonePlayer))
      .constant("Android", static_cast<int>(P::Android))
      .constant("LinuxPlayer", static_cast<int>(P::LinuxPlayer))
      .constant("LinuxEditor", static_cast<int>(P::LinuxEditor));
  using R = engine::NetworkReachability;
  // The script names are longer than the engine's: ReachableViaCarrierDataNetwork stands for
  // ViaCarrierDataNetwork.
  Class<NetworkReachabilities>(state, "NetworkReachability")
      .constant("NotReachable", static_cast<int>(R::NotReachable))
      .constant("ReachableViaCarrierDataNetwork", static_cast<int>(R::ViaCarrierDataNetwork))
      .constant("ReachableViaLocalAreaNetwork", static_cast<int>(R::ViaLocalAreaNetwork));
  // Enumerations are cast to int here to match the tables above. isPlaying is a fixed true and
  // asks the engine nothing; Quit without an argument exits with code 0.
  Class<StaticClass<"Application">>(state, "Application")
      .property("platform", [] { return static_cast<int>(runtimePlatform(Application::platform())); })
      .property("isMobilePlatform", [] { return Application::isMobile(); })
      .property("isEditor", [] { return Application::isEditor(); })
      .constant("isPlaying", true)
      .property("dataPath", [] { return Application::dataPath(); })
      .property("persistentDataPath", [] { return Application::persistentDataPath(); })
      .property("streamingAssetsPath", &Application::streamingAssetsPath)
      .property("temporaryCachePath", &Application::temporaryCachePath)
      .property("version", [] { return Application::version(); })
      .property("identifier", [] { return Application::identifier(); })
      .property("targetFrameRate", &Application::targetFrameRate, &Application::setTargetFrameRate)
      .property("systemLanguage", [] { return static_cast<int>(engine::DeviceInfo::systemLanguage()); })
      .property("internetReachability", [] { return static_cast<int>(Application::internetReachability()); })
      .method("Quit", [] { Application::Quit(0); }, [](int code) { Application::Quit(code); })
      .method("OpenURL", [](std::string_view url) { Application::OpenURL(url); });
}

void registerPlayerPrefs(State& state) {
  using engine::PlayerPrefs;
  // Failures to store are logged by the store; scripts get nothing back, as from the engine.
  Class<StaticClass<"PlayerPrefs">>(state, "PlayerPrefs")
      .method("GetInt", [](std::string_view key, std::optional<int> fallback) {
        // A fallback the script leaves out becomes 0 here, so GetInt("lives") asks the store with
        // 0 and GetInt("lives", 3) with 3.
        return PlayerPrefs::GetInt(key, fallback.value_or(0));
      })
      .method("SetInt", [](std::string_view key, int value) { PlayerPrefs::SetInt(key, value); })
      .method("GetFloat", [](std::string_view key, std::optional<float> fallback) {
        return PlayerPrefs::GetFloat(key, fallback.value_or(0.0f));
      })
      .method("SetFloat", [](std::string_view key, float value) { PlayerPrefs::SetFloat(key, value); })
      .method("GetString", [](std::string_view key, std::optional<std::string_view> fallback) {
        // The default is a string literal, whose storage lasts for the whole program, so the view
        // made from it stays valid during the call.
        return PlayerPrefs::GetString(key, fallback.value_or(""));
      })
      .method("SetString", [](std::string_view key, std::string_view value) { PlayerPrefs::SetString(key, value); })
      .method("HasKey", [](std::string_view key) { return PlayerPrefs::HasKey(key); })
      .method("DeleteKey", [](std::string_view key) { PlayerPrefs::DeleteKey(key); })
      .method("DeleteAll", [] { PlayerPrefs::DeleteAll(); })
      .method("Save", [] { PlayerPrefs::Save(); });
}

// Bound raw because the functions read the Lua stack themselves: they take values of any type, and
// the Format ones any number of them.
void registerDebug(State& state) {
  using engine::LogLevel;
  Class<StaticClass<"Debug">>(state, "Debug")
      .raw("Log", debugLog<LogLevel::Info>)
      .raw("LogWarning", debugLog<LogLevel::Warning>)
      .raw("LogError", debugLog<LogLevel::Error>)
      .raw("LogFormat", debugLogFormat<LogLevel::Info>)
      .raw("LogWarningFormat", debugLogFormat<LogLevel::Warning>)
      .raw("LogErrorFormat", debugLogFormat<LogLevel::Error>);
}

}  // namespace

// EngineInput.cpp, EngineMathf.cpp
void RegisterEngineInput(State& state);
// Both declarations stand outside the unnamed namespace on purpose. Inside it they would declare
// separate functions local to this file, and the calls below would not reach the definitions
// elsewhere.
void RegisterEngineMathf(State& state);

// Fills one State with all the static classes. Mathf's SmoothDamp reads Time.deltaTime when it is
// called, not when its chunk loads, so it does not depend on Time being registered first. A
// failure in the Mathf chunk is logged there and does not undo the classes before it.
void RegisterEngineStatics(State& state) {
  registerTime(state);
  registerScreen(state);
  registerApplication(state);
  registerPlayerPrefs(state);
  registerDebug(state);
  RegisterEngineInput(state);
  RegisterEngineMathf(state);
}

}  // namespace lua
