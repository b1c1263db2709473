// Util: the script utility library (static; scripts see it as the global
// `Util`). This file holds the families every part needs from the first
// scene on: logging with its switches, the client's folders and the
// device's network state. Further families join this class as they are built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Declared for the language and Android families below.
#include <optional>
namespace engine {
class Camera;
class GameObject;
class Text;
}  // namespace engine
namespace java {
struct Value;
using Args = std::vector<Value>;
}  // namespace java

class Util {
 public:
  // ---- logging ----
  // Switches of the ordinary, warning and error log functions; the launcher
  // sets them at start (ApplyStartupLogSwitches) and scripts may flip them.
  static bool EnableLog;
  static bool EnableLogWarning;
  static bool EnableLogError;

  // Frame counter + " " + obj.
  static void Log(std::string_view obj);
  static void LogWarning(std::string_view obj);
  static void LogError(std::string_view obj);
  // Composite formats: "{0}", "{1,-8}", "{{" and "}}" as in .NET. A format
  // that does not parse (or names a missing argument) is written as it is.
  static void LogFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogWarningFormat(std::string_view format, const std::vector<std::string>& args);
  static void LogErrorFormat(std::string_view format, const std::vector<std::string>& args);
  // Always written: "ForceLog:" + obj.
  static void ForceLog(std::string_view obj);
  static void LogOnScreen(std::string_view text);

  // Warnings and errors on; ordinary log on in the editor, on Android and
  // iOS only when the meta-data integer "enableLog" is 1, off elsewhere;
  // AppConst::DebugMode ends false.
  static void ApplyStartupLogSwitches();

  // ---- folders and files ----
  // Cache of the data folder on mobile platforms.
  static std::string _dataPath;

  // The writable data folder, ending in "/".
  static std::string DataPath();
  // "file://" URL of the readable resource folder.
  static std::string GetRelativePath();
  // The packaged (read-only) resource folder.
  static std::string AppContentPath();
  // The whole file as text; "" and an error line when it cannot be read.
  static std::string GetFileText(const std::string& path);

  // ---- network state ----
  static bool NetAvailable();
  static bool IsWifi();
  // 0 not reachable, 1 carrier data network, 2 local area network.
  static int GetNetwork();

  // Switches and caches back to their initial values; for tests.
  static void reset();

  // ---- hashing and file sizes (update subsystem; Util_md5.cpp) ----
  // Digests render each byte as two lowercase hexadecimal digits.
  static std::string md5(std::string_view text);
  // Streamed; "" when the file cannot be opened or read.
  static std::string md5file(const std::string& path);
  static std::string md5file(const std::vector<uint8_t>& bytes);
  static std::string md5fileFromPath(const std::string& path);
  static std::string BytesToString(const std::vector<uint8_t>& bytes);
  // The default text encoding here is UTF-8, so this equals md5.
  static std::string convertToMd5(std::string_view text);
  // 0 when the file cannot be opened.
  static std::int64_t sizefile(const std::string& path);
  // (digest, length) of one opened file; ("", 0) and "> fail, error:" logged on failure.
  static std::pair<std::string, std::int64_t> md5andSize(const std::string& path);
  // A file (not a folder) exists at the path.
  static bool Exists(const std::string& path);

  // ---- language, fonts and Arabic text (Util_lang.cpp) ----
  // The game's language code for the device's system language ("en" when unmapped).
  static std::string GetLocalLang();
  // The objects of the active subtree that carry a LanguageSetting, in
  // subtree order; nullopt (nil) when the object is null or there are none.
  static std::optional<std::vector<engine::GameObject*>> GetLangGameObjects(engine::GameObject* object);
  // Clears every label of the subtree (inactive ones too) and gives it the
  // current language's "Bold" font when its font name contains "Bold", else
  // its "Regular" one. Throws std::out_of_range (before changing anything)
  // when the font table lacks the language or a key and there is a label.
  static void RefreshTextFont(engine::GameObject* object);
  static void RefreshTextFont2(engine::Text* label);  // does nothing
  static std::string GetArabicText(std::string_view text);
  // Shaped text with its rich-text tags kept around their words.
  static std::string GetRichArabicText(std::string_view text);
  // Binds the label to a self-updating ArabicLabel showing `text` shaped.
  static void SetArabicText(engine::Text* label, std::string_view text);

  // ---- Android bridge and device addresses (Util_android.cpp) ----
  // Off Android these do nothing and return "" or 0. Java exceptions
  // (java::Exception) reach the caller. Without an argument list an empty
  // one is passed and the log says "________0" / "CallAndroidStatic1:".
  static void CallAndroid(const std::string& methodName);
  static void CallAndroid(const std::string& methodName, const java::Args& args);
  static std::string CallAndroidBack(const std::string& methodName);
  static std::string CallAndroidBack(const std::string& methodName, const java::Args& args);
  static void CallAndroidStatic(const std::string& className, const std::string& methodName);
  static void CallAndroidStatic(const std::string& className, const std::string& methodName, const java::Args& args);
  static std::string CallAndroidStaticBack(const std::string& className, const std::string& methodName);
  static std::string CallAndroidStaticBack(const std::string& className, const std::string& methodName,
                                           const java::Args& args);
  // Checks the permission and requests it (request code 1) unless granted.
  static void CallPermission(const std::string& permission);
  static int GetVersionCode();
  // Every platform: the last IPv4 address of the interfaces, "" when none.
  static std::string GetUserIp();
  // Every platform: the first IPv4 address of the name, "" when none or on a resolution error.
  static std::string GetHostAddresses(const std::string& hostname);
  static std::string GetiOSDeviceToken();  // always ""
  static void SetAlias(const std::string& alias);

  // ---- canvas and cameras (Util_scene.cpp) ----
  // The canvas's logical size in reference units; the panel manager sets it.
  static float CanvasWidth;
  static float CanvasHeight;
  // Reference aspect (1334/750) over the screen's; above 1 on a narrower screen.
  static float GetResolutionRatio();
  // The camera of the object tagged "GuiCamera" / "ForwardCamera", cached;
  // null (and an error line) when there is none, looked up again next time.
  static engine::Camera* GetGuiCamera();
  static engine::Camera* GetForwardCamera();
};
