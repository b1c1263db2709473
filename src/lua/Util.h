// Util: the script utility library (static; scripts see it as the global
// `Util`): logging with its switches, the client's folders and network
// state, digests, language, the Android bridge, conversions and random
// values, scene-object operations, cameras and battle coordinates,
// compression and MessagePack, and the small platform members.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Math.h"

namespace engine {
class Animator;
class Camera;
class Component;
class Material;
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

  // ---- conversions, time and random values (Util_convert.cpp) ----
  // Numbers go to the nearest integer (halfway to even), texts are parsed as
  // decimal integers (surrounding blanks and a sign allowed), booleans give
  // 1 or 0. std::invalid_argument for a text that is no integer,
  // std::out_of_range for a value outside the type.
  static int32_t Int(double value);
  static int32_t Int(std::string_view text);
  static int32_t Int(const char* text) { return Int(std::string_view(text)); }
  template <std::same_as<bool> B>
  static int32_t Int(B value) { return value ? 1 : 0; }
  static int64_t Long(double value);
  static int64_t Long(std::string_view text);
  static int64_t Long(const char* text) { return Long(std::string_view(text)); }
  template <std::same_as<bool> B>
  static int64_t Long(B value) { return value ? 1 : 0; }
  // Single precision first, then 2 decimal places, halfway to the even digit.
  static float Float(double value);
  static float Float(std::string_view text);  // std::invalid_argument when no number
  static float Float(const char* text) { return Float(std::string_view(text)); }
  template <std::same_as<bool> B>
  static float Float(B value) { return value ? 1.0f : 0.0f; }
  // Uniform in [min, max) (min when the range is empty) and in [min, max].
  static int Random(int min, int max);
  static float Random(float min, float max);
  // Whole milliseconds since 1970-01-01 00:00 UTC.
  static int64_t GetTime();
  // The text after its last "_", or the whole text.
  static std::string Uid(std::string_view text);
  // min(count, 52) letters drawn from a-z then A-Z.
  static std::string CreateRandomString(int count);

  // ---- scene objects (Util_objects.cpp) ----
  // Adds a component of the registered type; null for a missing object.
  using ComponentAdder = std::function<engine::Component*(engine::GameObject&)>;
  // The registry of AddComponent, built on first use.
  static const std::map<std::string, ComponentAdder>& types();
  // std::invalid_argument naming the type when it is not in `types`.
  static engine::Component* AddComponent(engine::GameObject* obj, const std::string& typeName);
  // An empty object under `parent`, on its layer, at local position zero.
  static engine::GameObject* AddEmply(engine::GameObject* parent);
  // The descendant at `path` under it / under its parent; null when none.
  static engine::GameObject* Child(engine::GameObject* obj, const std::string& path);
  static engine::GameObject* Child(engine::Transform* obj, const std::string& path);
  static engine::GameObject* Peer(engine::GameObject* obj, const std::string& path);
  static engine::GameObject* Peer(engine::Transform* obj, const std::string& path);
  // Last sibling (drawn on top) when it has a parent.
  static void SetLayerToTop(engine::GameObject* obj);
  static void SetLayerToTop(engine::Transform* obj);
  // `count` copies on the named layer, under `parent` when given, scale one.
  static std::vector<engine::GameObject*> Instantiate(engine::GameObject* prefab, const std::string& layerName,
                                                      int count, engine::Transform* parent = nullptr);
  // The layer on the object and every descendant, inactive ones too.
  static void SetChildLayer(engine::GameObject* obj, int layer);
  static void SetChildLayer(engine::GameObject* obj, const std::string& layerName);
  // A canvas (added when missing) with its own sorting order `depth`.
  static void SetUIDepth(engine::GameObject* obj, int depth);
  static void DisposeGameObject(engine::GameObject* obj);
  // Destroys the direct children not named `exceptName` (none spared
  // without one), last child first.
  static void ClearChild(engine::Transform* transform, const std::optional<std::string>& exceptName);
  // Debug line hook: nothing is drawn in the headless engine.
  static void DrawLine(engine::Vector3 from, engine::Vector3 to);
  // The object's animator, or null.
  static engine::Animator* getAnimator(engine::GameObject* object);
  // Plays the named state; nothing for a null animator.
  static void AnimPlay(engine::Animator* animator, const std::string& state);

  // Host-side: the T on the descendant at `path`; null when either is missing.
  template <class T>
  static T* Get(engine::GameObject* obj, const std::string& path) {
    engine::GameObject* child = Child(obj, path);
    return child ? child->GetComponent<T>() : nullptr;
  }
  // Host-side: destroys every T on the object, then adds a new one.
  template <class T>
  static T* Add(engine::GameObject* obj) {
    if (!obj) return nullptr;
    for (T* old : obj->GetComponents<T>()) engine::Destroy(old);
    return obj->AddComponent<T>();
  }
  // Host-side: the T on the object, or a new one when asked.
  template <class T>
  static T* FindComponent(engine::GameObject* obj, bool addIfNotFound) {
    if (!obj) return nullptr;
    if (T* found = obj->GetComponent<T>()) return found;
    return addIfNotFound ? obj->AddComponent<T>() : nullptr;
  }

  // ---- battle coordinates and materials (Util_scene.cpp) ----
  // The battle camera, once the battle scene provides one; null: absent.
  static engine::Camera* (*BattleCamera)();
  static engine::Vector3 ScreenPostionToBattle(int px, int py, int pz);
  static engine::Vector3 BattlePostionToScreen(float px, float py, float pz);
  static float GetModelHeightToCamera(float height);
  // Materials on "UI/Default" and on "Velmor/Image", made on first use.
  static std::shared_ptr<engine::Material> DefaultMat();
  static std::shared_ptr<engine::Material> GrayMat();

  // ---- compression and MessagePack (Util_codec.cpp) ----
  // std::runtime_error when the bytes are no whole gzip stream.
  static std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> Decompress(const std::vector<uint8_t>& bytes);
  // "" for ""; else Base64 of the gzip of the UTF-8 text (and back).
  static std::string GZipCompressString(const std::string& text);
  static std::string GZipDecompressString(const std::string& text);
  // The MessagePack library's JSON rendering of the first object;
  // std::runtime_error when the bytes hold no whole object.
  static std::string GetJsonFromMsgpackBytes(const std::vector<uint8_t>& bytes);
  // The first object, kept whole; opaque to scripts.
  struct MsgpackValue {
    struct Impl;
    std::shared_ptr<const Impl> impl;
  };
  static std::shared_ptr<MsgpackValue> GetFromMsgpackBytes(const std::vector<uint8_t>& bytes);

  // ---- platform and run (Util_platform.cpp) ----
  // Switches the error log overlay.
  static void LogEnable(bool flag);
  // 0 outside the editor; -1 when the editor's packaged folder lacks "files.txt".
  static int CheckRuntimeFile();
  static void SelfTrackEvent(const std::string& eventId);
  // The log viewer overlay, once created.
  static engine::Handle<engine::GameObject> reporterGo;
  static void CheckShowReport();
  // Ends the run with status 0 (Java's System.exit on Android).
  static void Exit();
  static bool CheckEnvironment() { return true; }
  static void ClearMemory() {}
  static void ShowQuillo() {}
  static void SetKrasoUseId(const std::string&) {}
  static void ExportByteNote() {}
  static void StartRecording() {}
  static void StopRecording() {}
  static void Preview() {}
  static void Discard() {}
  // The families' caches back to their initial values (from reset()).
  static void resetPlatform();
};
