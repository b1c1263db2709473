// LuaManager: state creation, the start road (local bundle, CDN fetch,
// verification, Main, driver) and the host-to-script calls.
#include "lua/LuaManager.h"

#include "network/NetworkManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/BundleScramble.h"
#include "engine/GameObject.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "core/AppConst.h"
#include "assets/LoadManager.h"
#include "lua/LuaLoader.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "lua/bind/Bootstrap.h"
#include "lua/bind/Looper.h"
#include "lua/bind/State.h"
#include "network/DataBuffer.h"
#include "update/FileSafety.h"
#include "update/Md5Manager.h"
#include "update/ZipHelper.h"

extern "C" {
// Owns the Lua state and carries it from creation to shutdown. The constructor opens libraries and
// registers bindings. InitStart then finds a bundle on disk or fetches it, and
// LoadLuaBundleMemeory checks it, opens it and starts the scripts. A bad bundle is deleted, and
// the start road is taken once more, this time by download. Scripts may close the state while they
// run, so the steps test the state pointer again after calling into them. Close cuts the callbacks
// and references into the state before giving it up.
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both come back as an empty vector, and VerifyStoredBundle
// reports either as missing.
std::vector<uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void removeIfPresent(const std::string& path) {
  std::error_code ec;
  // The error_code form does not throw, so a file that is absent or locked does not interrupt the
  // caller.
  fs::remove(path, ec);
}

// ---- signatures ----

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::optional<std::vector<uint8_t>> fromHex(const std::string& text) {
  // Two digits make one byte, so an odd count cannot be valid.
  if (text.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = engine::HexDigitValue(text[i]), lo = engine::HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::optional<std::vector<uint8_t>> fromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4) return std::nullopt;
  // Four characters decode to at most three bytes. A 32-byte key takes 44 characters, so the
  // buffer gets 44 / 4 * 3 = 33 bytes, and the single "=" at the end brings the size down to 32.
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;  // DecodeBlock counts padding
  out.resize(size);
  return out;
}

// The configured key: PEM ("-----BEGIN PUBLIC KEY-----"), or the raw 32
// bytes as 64 hex digits or Base64. Null when it is none of these.
PKey publicKey(const std::string& configured) {
  // Trailing whitespace would spoil the test for exactly 64 characters and the Base64 length rule.
  const std::string text(engine::TrimEnd(configured));
  if (text.find("-----BEGIN") != std::string::npos) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    PKey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // A PEM block may hold another kind of key. It is turned down here, since the check that
    // follows is made for Ed25519.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
  }
  // The length tells the two forms apart: 32 bytes are 64 hex digits but 44 Base64 characters, so
  // they cannot be confused.
  std::optional<std::vector<uint8_t>> raw = text.size() == 64 ? fromHex(text) : fromBase64(text);
  if (!raw || raw->size() != 32) return PKey(nullptr, &EVP_PKEY_free);
  return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()), &EVP_PKEY_free);
}

bool verifyEd25519(EVP_PKEY* key, const std::vector<uint8_t>& signature, const std::vector<uint8_t>& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the whole message in one
  // EVP_DigestVerify call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  // A wrong signature gives 0 and other errors may be negative, so the result is compared with 1
  // and not tested for being non-zero.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// ---- script values ----

lua::Values toValues(const ScriptArgs& args) {
  lua::Values out;
  out.reserve(args.size());
  for (const auto& a : args) std::visit([&out](const auto& x) {
      using X = std::decay_t<decltype(x)>;
      // The empty alternative becomes a default-made Value, and the others are passed to a Value
      // constructor by type.
      if constexpr (std::is_same_v<X, std::monostate>) out.emplace_back();
      else out.emplace_back(x);
    }, a);
  return out;
}

ScriptArgs toScriptArgs(const lua::Values& values) {
  ScriptArgs out;
  out.reserve(values.size());
  for (const auto& v : values) {
    // Integers and doubles keep their own types. A value of another kind, such as a table, comes
    // out as the empty alternative, so callers that need it should use the calls that return
    // lua::Values.
    if (auto* b = v.get<bool>()) out.emplace_back(*b);
    else if (auto* i = v.get<int64_t>()) out.emplace_back(*i);
    else if (auto* d = v.get<double>()) out.emplace_back(*d);
    else if (auto* s = v.get<std::string>()) out.emplace_back(*s);
    else out.emplace_back(std::monostate{});
  }
  return out;
}

}  // namespace

// ---- settings and records ----

std::string LuaConst::luaDir() { return engine::Application::dataPath() + "/Velmor/Lua"; }
std::string LuaConst::luaResDir() { return engine::Application::persistentDataPath() + "/" + osDir + "/Lua"; }
std::string LuaConst::zbsDir() { return luaResDir() + "/mobdebug/"; }

const char* luaBundleStatusName(LuaBundleStatus status) {
  switch (status) {
    case LuaBundleStatus::Ok: return "ok";
    case LuaBundleStatus::Missing: return "missing";
    case LuaBundleStatus::Md5Mismatch: return "md5 mismatch";
    case LuaBundleStatus::MissingSignature: return "missing signature";
    case LuaBundleStatus::BadSignature: return "bad signature";
    case LuaBundleStatus::NotABundle: return "not a bundle";
    case LuaBundleStatus::NoBootstrap: return "no bootstrap script";
  }
  // Reached when the number matches no enumerator. Leaving out a default case lets the compiler
  // warn when a new status has no name.
  return "unknown";
}

LuaBundleServices LuaBundleServices::defaults() {
  LuaBundleServices s;
  s.expectedMd5 = [](const std::string& name) -> std::optional<std::string> {
    // The server manifest, once fetched this start, is what the file must match.
    UpdateResInfo::Ptr entry = Md5Manager::serverResDict ? Md5Manager::GetServerRes(name) : Md5Manager::GetLocalRes(name);
    if (!entry) return std::nullopt;
    return entry->md5;
  };
  s.descramble = [](std::vector<uint8_t>& bytes) {
    // Bytes that are already plain are left alone, because running the scramble over them would
    // garble them.
    if (!engine::IsPlain(bytes)) engine::ScrambleInPlace(bytes, LoadUnit::key);
  };
  s.recordDownloaded = [](const std::string& name) { Md5Manager::UpdateLocalResFromServer(name); };
  return s;
}

// These hooks can be replaced, and an empty one is allowed: the code tests each before calling it
// and skips that step.
LuaBundleServices LuaManager::services = LuaBundleServices::defaults();

// ---- creation ----

LuaManager::LuaManager() {
  loader = std::make_unique<LuaLoader>();
  lua = std::make_unique<lua::State>();
  // The state gets a bare pointer while this class owns the loader, so the pointer has to be
  // cleared before the loader goes.
  lua->setReader(loader.get());
  lua->setMaxCallDepth(LuaConst::maxCallDepth);
  OpenLibs();
  // Drops whatever opening the libraries left on the stack, so registration begins with an empty
  // one.
  lua_settop(lua->L(), 0);
  Port<IScriptBindings>::get().RegisterAll(*lua);
  lua->setRoutineHost(this);
  // Installed last, so code that finds the host through the port gets a state with its bindings
  // registered.
  Port<ILuaHost>::install(this);
}

LuaManager::~LuaManager() {
  Port<ILuaHost>::uninstall(this);
  // Close may already have given the state away, hence the test.
  if (lua) lua->setReader(nullptr);
  lua::State::Dispose(std::move(lua));
}

void LuaManager::Awake() {
  // The callback is stored outside this object, so it holds a handle that can be tested instead of
  // a bare this pointer.
  engine::Handle<LuaManager> self(this);
  ZipHelper::createTable = [self](const std::string& tableName, std::vector<uint8_t> bytes) {
    if (!self || !self->lua) return;
    // Shared ownership lets the script side keep the buffer after this callback returns.
    auto buffer = std::make_shared<DataBuffer>(std::move(bytes));
    // A script error (already logged with its traceback) ends the base-data
    // walk, which catches this and reports the failure to its caller; a
    // missing Game.CreateTable is no error.
    std::string error;
    self->lua->CallFunction("Game.CreateTable", {tableName, lua::Boxed::of(buffer)}, &error);
    if (!error.empty()) throw std::runtime_error(error);
  };
}

void LuaManager::OnDestroy() {
  // The hook goes first, so no table is delivered to a state that is being closed.
  ZipHelper::createTable = nullptr;
  Close();
}

void LuaManager::OpenLibs() {
  if (LuaConst::openLuaSocket) OpenLuaSocket();
  OpenCJson();
}

void LuaManager::OpenLuaSocket() {
  // luasocket is not part of this build: say so instead of failing at require.
  HostLog::LogWarning("OpenLuaSocket: socket.core and mime.core are not available in this build");
}

void LuaManager::OpenCJson() {
  lua_State* L = lua->L();
  // This registry table is package.loaded. A module stored in it is found by require without a
  // file search.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  const std::pair<const char*, lua_CFunction> libs[] = {{"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe}};
  for (const auto& [name, open] : libs) {
    lua_pushcfunction(L, open);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      // On failure the error message is on top of the stack. It is logged and popped, and the loop
      // goes on with the next library.
      engine::Log::error(std::string("OpenCJson: ") + name + ": " + lua_tostring(L, -1));
      lua_pop(L, 1);
      continue;
    }
    // Pops the module, which leaves the loaded table on top for the next round.
    lua_setfield(L, -2, name);
  }
  lua_pop(L, 1);
}

void LuaManager::InitLuaPath() {
  // InitStart can run a second time after a bad bundle, and this flag keeps the search paths from
  // being added twice.
  if (pathInited || !loader) return;
  pathInited = true;
  if (engine::Application::isEditor()) {
    loader->AddSearchPath(AppConst::FrameworkRoot() + "/Lua");
    loader->AddSearchPath(AppConst::FrameworkRoot() + "/LuaBind");
  } else {
    loader->AddSearchPath(Folders::DataPath() + "lua");
  }
}

// ---- the start road ----

void LuaManager::InitStart(std::function<void()> ready) {
  HostLog::LogOnScreen("LuaInitStart");
  if (!lua || !loader) return;
  InitLuaPath();
  // testLuaBundle makes the editor take the bundle road as well.
  if (!engine::Application::isEditor() || testLuaBundle) {
    const std::string path = Folders::DataPath() + luaFileName;
    std::error_code ec;
    // A file on disk is preferred and the network is used when there is none. Deleting a bad
    // bundle is therefore what makes the retry download a new one.
    if (fs::is_regular_file(path, ec)) LoadLuaBundleMemeory(path, std::move(ready));
    else StartCoroutine(ReadLuaBundleFromCDN(std::move(ready)));
    return;
  }
  // The editor reads the scripts from the source folders and runs no Main.
  startState(ready, false);
}

void LuaManager::startState(const std::function<void()>& ready, bool runMain) {
  // A state that is already running is not started again. If starting fails, the method ends here
  // and ready is not called.
  if (!lua->started() && !lua->Start()) return;
  if (runMain) StartMain();
  StartLooper();
  if (ready) ready();
  // Looked up after Main and ready have run, so either may define Network.OnSocket. The pointer is
  // tested again because both can close the state.
  if (lua) luaSocket = lua->GetFunction("Network.OnSocket");
  // Server messages reach the scripts once per frame, on the main thread.
  engine::Handle<LuaManager> self(this);
  // The text goes straight to the string push: no argument list, no copy
  // on the way, the results dropped.
  NetworkManager::SetNetworkHandler([self](int event, std::string&& text) {
    // Messages that arrive after this object is gone are dropped.
    if (LuaManager* m = self.get()) m->luaSocket.callWith(event, text);
  });
}

LuaBundleCheck LuaManager::VerifyStoredBundle(const std::string& name, const std::string& path,
                                              const std::vector<uint8_t>& stored) {
  // Comes first, so an absent file is reported as missing and not as an MD5 mismatch.
  if (stored.empty()) return {LuaBundleStatus::Missing, path + " is missing or empty"};
  std::optional<std::string> expected = services.expectedMd5 ? services.expectedMd5(name) : std::nullopt;
  if (expected) {
    // The digest covers the bytes as they lie on disk, before descrambling, so the manifest has to
    // be made from the stored form of the file.
    const std::string actual = FileDigest::md5file(stored);
    // Hex digits may differ in case: "AB12" matches "ab12".
    if (!engine::EqualsIgnoreCase(actual, *expected))
      return {LuaBundleStatus::Md5Mismatch, path + ": md5 " + actual + ", the manifest says " + *expected};
  } else {
    HostLog::LogWarning("LoadLuaBundleMemeory: " + name + " is in no manifest; md5 not checked");
  }
  const std::string configured = AppConst::GetMetaValueString("lua_pubkey");
  // Without a configured key the signature step is skipped and the bundle passes on the checks
  // above.
  if (configured.empty()) return {};
  const std::string sigPath = path + ".sig";
  std::error_code ec;
  if (!fs::is_regular_file(sigPath, ec)) return {LuaBundleStatus::MissingSignature, sigPath + " is missing"};
  PKey key = publicKey(configured);
  // A key that cannot be read refuses the bundle. It is not treated like having no key.
  if (!key) return {LuaBundleStatus::BadSignature, "lua_pubkey is not an Ed25519 public key"};
  if (!verifyEd25519(key.get(), readWhole(sigPath), stored))
    return {LuaBundleStatus::BadSignature, sigPath + " does not verify " + path};
  return {};
}

void LuaManager::LoadLuaBundleMemeory(const std::string& path, std::function<void()> ready) {
  if (!lua || !loader) return;
  std::vector<uint8_t> stored = readWhole(path);
  HostLog::LogOnScreen("LoadLuaBundleMemeory bytes len =" + std::to_string(stored.size()));

  LuaBundleCheck check = VerifyStoredBundle(luaFileName, path, stored);
  std::shared_ptr<engine::AssetBundle> bundle;
  if (check.ok()) {
    // Descrambling changes the buffer in place, so it has to follow the checks, which are made on
    // the stored bytes.
    if (services.descramble) services.descramble(stored);
    std::string error;
    bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(stored), &error);
    if (!bundle) check = {LuaBundleStatus::NotABundle, path + ": " + error};
  }
  // Set before the bundle is accepted because the bootstrap test below reads through the loader.
  // The failure path clears it again.
  loader->luaBunde = bundle;
  if (bundle && !loader->ReadFile(lua::kBootstrapName))
    check = {LuaBundleStatus::NoBootstrap, path + " has no " + lua::kBootstrapAsset};
  // Recorded before the scripts start, so the result is already in place while they run.
  lastCheck_ = check;

  if (check.ok()) {
    startState(ready, true);
    return;
  }
  HostLog::LogError("bad Lua bundle (" + std::string(luaBundleStatusName(check.status)) + "): " + check.detail);
  // A bundle without the bootstrap script did open, so it has to be unloaded before its file is
  // deleted.
  if (bundle) bundle->Unload(true);
  loader->luaBunde = nullptr;
  removeIfPresent(path);
  removeIfPresent(path + ".sig");
  // Set before retrying: a file that cannot be deleted must not loop.
  if (!initFail) {
    // With the flag set, a second bad bundle ends the start here, and ready is never called.
    initFail = true;
    InitStart(std::move(ready));
  }
}

// The callback is taken by value so that it lives in the coroutine's frame across the waits.
engine::Routine LuaManager::ReadLuaBundleFromCDN(std::function<void()> ready) {
  HostLog::LogOnScreen("ReadLuaBundleFromCDN");
  // No separator is added after WebUrl, so the setting has to end with "/".
  const std::string source = AppConst::WebUrl + "StreamingAssets/" + luaFileName;
  const std::string destination = Folders::DataPath() + luaFileName;
  // Removing the old file first means that a failed download leaves nothing behind, and the load
  // at the end reports the bundle as missing.
  removeIfPresent(destination);
  update::EnsureParentFolder(destination);

  auto www = engine::WebRequest::Get(source);
  www->SendWebRequest();
  co_await www;
  if (www->error().empty()) {
    const auto& bytes = www->downloadHandler().data();
    HostLog::Log("load lua from cdn success.len=" + std::to_string(bytes.size()));
    auto written = update::WriteFileAtomic(destination, bytes);
    // The local manifest is updated after the write succeeds, so it does not list a file that
    // never reached the disk.
    if (!written.ok) HostLog::LogError(written.message);
    else if (services.recordDownloaded) services.recordDownloaded(luaFileName);
  } else {
    HostLog::LogError("load lua from cdn fail." + www->error());
  }

  // The signature travels beside the bundle when a key is configured.
  if (!AppConst::GetMetaValueString("lua_pubkey").empty()) {
    // A signature left from an earlier bundle would not match the new one.
    removeIfPresent(destination + ".sig");
    auto sig = engine::WebRequest::Get(source + ".sig");
    sig->SendWebRequest();
    co_await sig;
    if (sig->error().empty()) {
      auto written = update::WriteFileAtomic(destination + ".sig", sig->downloadHandler().data());
      if (!written.ok) HostLog::LogError(written.message);
    } else {
      HostLog::LogError("load lua signature from cdn fail." + sig->error());
    }
  }
  // Reached after failed downloads too, so reporting and the single retry are handled in one
  // place.
  LoadLuaBundleMemeory(destination, std::move(ready));
}

void LuaManager::StartMain() {
  if (!lua) return;
  lua->DoFile("Main.lua");
  // The script just run may have closed the state.
  if (!lua) return;
  lua::LuaRef main = lua->GetFunction("Main");
  main.call();
  main.release();
}

void LuaManager::StartLooper() {
  if (!lua) return;
  // Kept as a handle because the looper is attached to the game object and can be destroyed with
  // it.
  loop = engine::Handle<lua::LuaLooper>(lua::LuaLooper::Attach(gameObject(), *lua));
}

// ---- host-to-script calls ----

ScriptArgs LuaManager::DoFile(const std::string& fileName) {
  auto results = DoFileValues(fileName);
  // A failed run and a run without results both give an empty list here. DoFileValues keeps them
  // apart.
  return results ? toScriptArgs(*results) : ScriptArgs{};
}

std::optional<lua::Values> LuaManager::DoFileValues(const std::string& fileName) {
  if (!lua) return std::nullopt;
  return lua->DoFile(fileName);
}

std::optional<ScriptArgs> LuaManager::CallFunction(const std::string& funcName, const ScriptArgs& args) {
  if (!lua) return std::nullopt;
  auto results = lua->CallFunction(funcName, toValues(args));
  // A call that gave no result list stays nullopt, distinct from a call that returned nothing.
  if (!results) return std::nullopt;
  return toScriptArgs(*results);
}

std::optional<lua::Values> LuaManager::CallFunctionValues(const std::string& funcName, const lua::Values& args) {
  if (!lua) return std::nullopt;
  return lua->CallFunction(funcName, args);
}

std::optional<lua::Values> LuaManager::CallLuaNetwork(const lua::Values& args) {
  // The reference is empty until startState has looked up the handler, and again after Close.
  if (!luaSocket) return std::nullopt;
  return luaSocket.call(args);
}

void LuaManager::LuaGC() {
  if (lua) lua->CollectGarbage();
}

void LuaManager::OpenZbsDebugger(const std::string& ip) {
  const std::string dir = LuaConst::zbsDir();
  std::error_code ec;
  if (!lua || !fs::is_directory(dir, ec)) {
    HostLog::LogWarning("OpenZbsDebugger: no debugger folder " + dir);
    return;
  }
  // The address is set as a value, never spliced into a chunk of code.
  lua_State* L = lua->L();
  lua_pushlstring(L, ip.data(), ip.size());
  // Pops the string, so the stack is left as it was.
  lua_setglobal(L, "DebugServerIp");
}

void LuaManager::Close() {
  // The handler goes first, so no message reaches the script function released in the next line.
  NetworkManager::SetNetworkHandler(nullptr);
  // A reference lives inside the state, so it is released while that state still exists.
  luaSocket.release();
  luaSocket = {};
  // The looper was attached with a reference to this state, so it is told to go before the state
  // is given up.
  if (lua::LuaLooper* driver = loop.get()) engine::Destroy(driver);
  loop.reset();
  if (lua) {
    // A script may be closing its own state: the reader goes with the loader.
    lua->setReader(nullptr);
    // The move leaves the member null, which is how the other methods see that the manager is
    // closed.
    lua::State::Dispose(std::move(lua));
  }
  loader.reset();
}
