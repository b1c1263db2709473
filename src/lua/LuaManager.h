// LuaManager: the manager "LuaManager" that owns the one Lua state of the
// application. It opens the native libraries the scripts need (cjson,
// cjson.safe), sets the script search paths, opens the Lua bundle
// "lua/game_lua.varn3d" from the data folder (fetching it from the CDN when
// it is missing), verifies it, starts the state and the scripts' global
// `Main`, attaches the per-frame driver, and then serves the host's calls
// into the scripts: a function by dotted path, the network handler
// "Network.OnSocket", a full collection, shutdown.
//
// Verification of a bundle, before anything of it runs: its MD5 must equal
// the manifest's entry (the server manifest's when one was fetched this
// start, else the local one's), and when the package meta-data carries
// "lua_pubkey" (an Ed25519 public key: PEM, or the raw 32 bytes as 64 hex
// digits or Base64), the detached signature "lua/game_lua.varn3d.sig" beside
// it must verify over the stored bytes. Then it must open as a bundle and
// hold the bootstrap script. A bad bundle is deleted (with its signature)
// and fetched again once per run; lastBundleCheck() says why it was refused.
//
// Main thread only. The Lua API stays out of this header: the state lives
// behind lua::State (lua/bind/State.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Routine.h"
#include "core/Manager.h"
#include "core/Ports.h"
#include "lua/bind/LuaRef.h"

class LuaLoader;

namespace lua {
class State;
class LuaLooper;
}  // namespace lua

// Static settings of the Lua host.
struct LuaConst {
  // Engine data path + "/Velmor/Lua" (development source folder; not read on devices).
  static std::string luaDir();
  static inline const std::string osDir = "Android";
  // Persistent data path + "/" + osDir + "/Lua".
  static std::string luaResDir();
  // luaResDir() + "/mobdebug/"
  static std::string zbsDir();
  static inline bool openLuaSocket = false;
  static inline bool openLuaDebugger = false;  // not read
  // How deep calls from the host into the scripts may nest (a script handing
  // the host a function that calls the host again, and so on): the call past
  // it fails with a Lua error instead of overflowing the native stack.
  static inline int maxCallDepth = 200;
};

// A plain record visible to scripts; no behaviour in the host.
struct LuaValueInfo {
  std::string name;
  std::string valueType;
  std::string valueStr;
  bool isValue = false;
};

enum class LuaBundleStatus {
  Ok,
  Missing,           // no file, or an empty one
  Md5Mismatch,       // differs from the manifest's entry
  MissingSignature,  // a key is configured and there is no signature file
  BadSignature,      // the signature does not verify (or the key is unusable)
  NotABundle,        // the bytes do not open as a bundle
  NoBootstrap,       // the bundle lacks the bootstrap script
};

const char* luaBundleStatusName(LuaBundleStatus status);

struct LuaBundleCheck {
  LuaBundleStatus status = LuaBundleStatus::Ok;
  std::string detail;
  bool ok() const { return status == LuaBundleStatus::Ok; }
};

// What the Lua host needs of the update and asset subsystems, as callbacks
// (defaults() wires the manifest tables, the bundle key and the local manifest).
struct LuaBundleServices {
  // The MD5 the manifests expect of a resource; nullopt when none lists it
  // (then the MD5 is not checked).
  std::function<std::optional<std::string>(const std::string& name)> expectedMd5;
  // Stored bytes to plain bundle bytes, in place.
  std::function<void(std::vector<uint8_t>& bytes)> descramble;
  // A resource just downloaded is current: record it in the local manifest.
  std::function<void(const std::string& name)> recordDownloaded;

  static LuaBundleServices defaults();
};

class LuaManager : public Manager, public ILuaHost {
 public:
  LuaManager();
  LuaManager(const LuaManager&) = delete;
  ~LuaManager() override;

  // ---- script-callable ----
  void InitStart(std::function<void()> ready) override;
  ScriptArgs DoFile(const std::string& fileName) override;
  std::optional<ScriptArgs> CallFunction(const std::string& funcName, const ScriptArgs& args) override;
  // Calls "Network.OnSocket" when the scripts run; nothing before.
  std::optional<lua::Values> CallLuaNetwork(const lua::Values& args);
  void LuaGC();
  void Close() override;
  void OpenZbsDebugger(const std::string& ip);

  // The same calls with values of any kind (objects, records, arrays, functions).
  std::optional<lua::Values> CallFunctionValues(const std::string& funcName, const lua::Values& args);
  std::optional<lua::Values> DoFileValues(const std::string& fileName);

  // ---- internal steps ----
  void OpenLibs();
  void OpenLuaSocket();
  void OpenCJson();
  void InitLuaPath();
  void LoadLuaBundleMemeory(const std::string& path, std::function<void()> ready);
  engine::Routine ReadLuaBundleFromCDN(std::function<void()> ready);
  void StartMain();
  void StartLooper();

  // Checks stored bundle bytes against the manifest and, when a key is
  // configured, the signature file `path` + ".sig".
  static LuaBundleCheck VerifyStoredBundle(const std::string& name, const std::string& path,
                                           const std::vector<uint8_t>& stored);
  // Why the last bundle load was refused (Ok when it ran).
  const LuaBundleCheck& lastBundleCheck() const { return lastCheck_; }

  // ---- fields ----
  std::unique_ptr<lua::State> lua;
  std::unique_ptr<LuaLoader> loader;
  engine::Handle<lua::LuaLooper> loop;
  bool pathInited = false;
  bool initFail = false;
  std::string luaFileName = "lua/game_lua.varn3d";
  lua::LuaRef luaSocket;
  bool testLuaBundle = false;

  // Replaceable in tests; defaults() until then.
  static LuaBundleServices services;

 protected:
  // Hands base-data tables to "Game.CreateTable".
  void Awake() override;
  void OnDestroy() override;

 private:
  void startState(const std::function<void()>& ready, bool runMain);

  LuaBundleCheck lastCheck_;
};
