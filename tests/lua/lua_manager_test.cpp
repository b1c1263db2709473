// LuaManager: the start road (local bundle, CDN fetch, one retry of a bad
// bundle), the checks before a bundle runs (manifest MD5, Ed25519 signature,
// bundle form, bootstrap), the loader's names and the host-to-script calls.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "engine/Application.h"
#include "engine/BundleFormat.h"
#include "engine/BundleScramble.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "core/Facade.h"
#include "core/AppConst.h"
#include "launcher/LaunchServices.h"
#include "lua/LuaLoader.h"
#include "lua/LuaManager.h"
#include "lua/Util.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "update/FileDigest.h"
#include "lua/bind/Bootstrap.h"
#include "lua/bind/Looper.h"
#include "lua/bind/Stack.h"
#include "lua/bind/State.h"
#include "network/NetworkManager.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "update/Md5Manager.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// storedBundle scrambles with this key and SetUp hands the same one to launch::SetBundleKey, so
// the two uses must stay equal or no test bundle can be read back.
constexpr int32_t kKey = 0x5A;
const std::string kName = "lua/game_lua.varn3d";
const std::string kCdn = "http://cdn.test/assets/dev/";

// Each script leaves a trace a test can read from outside: Main() counts its runs in mainRan,
// Game.Start returns its argument as a second result, and OnSocket doubles the event number, so
// 101 comes back as 202.
const std::map<std::string, std::string> kScripts = {
    {"Main.lua.bytes", "loads = (loads or 0) + 1\nfunction Main() mainRan = (mainRan or 0) + 1 end"},
    {"Logic/Game.lua.bytes", "Game = {}\nfunction Game.Start(n) return 'game started', n end\nreturn 'chunk'"},
    {"Network.lua.bytes", "Network = {}\nfunction Network.OnSocket(event, text) return event * 2, text end"},
};

// A stored (scrambled) Lua bundle of these scripts, with or without the bootstrap.
Bytes storedBundle(const std::map<std::string, std::string>& scripts, bool withBootstrap = true) {
  // The span only points into the string, so the scripts must stay alive until writeBundle has
  // built its own bytes from them.
  auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  std::vector<engine::BundleWriteAsset> assets;
  for (const auto& [name, text] : scripts) assets.push_back({name, engine::BundleAssetType::Text, span(text)});
  if (withBootstrap) assets.push_back({lua::kBootstrapAsset, engine::BundleAssetType::Text, span(lua::BootstrapScript())});
  Bytes bytes = engine::writeBundle(kName, assets);
  // Scrambling comes last and in place, so the MD5 sums and signatures the tests compute cover the
  // scrambled bytes as they lie on disk, not the plain bundle.
  engine::ScrambleInPlace(bytes, kKey);
  return bytes;
}

// Copies by iterator and not through a C string, so zero bytes inside the bundle survive.
std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An Ed25519 key pair made for the test.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key_);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }

  Bytes sign(const Bytes& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 hashes the message itself. For the same
    // reason the data goes in with one EVP_DigestSign call and no update steps.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_);
    Bytes sig(64);
    // Goes in as the room available, 64 bytes being the size of an Ed25519 signature, and comes
    // back as the length written.
    size_t len = sig.size();
    EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size());
    sig.resize(len);
    return sig;
  }
  std::string publicPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied into the returned string
    // before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, n);
  }
  // Turns the 32 raw key bytes into 64 lowercase digits, high half first: 0xA7 becomes "a7".
  std::string publicHex() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &len);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
      out += digits[raw[i] >> 4];
      out += digits[raw[i] & 15];
    }
    return out;
  }

 private:
  // Owned by this object: made by EVP_PKEY_keygen in the constructor and freed in the destructor.
  EVP_PKEY* key_ = nullptr;
};

// Gives each test a host set to Android in bundle mode, with a scripted CDN and an empty data
// folder. A test places files with store(), answers with serve(), and only then calls start(),
// because the start reads both.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::setStderrEnabled(false);
    // Comes before the settings below, so that they are laid over a reset host and not wiped by
    // the reset.
    testsupport::resetHostState();
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    // The services are static and would carry a change from one test into the next, so they go
    // back to the defaults here and again in TearDown.
    LuaManager::services = LuaBundleServices::defaults();
    // A new folder each time: tables of cases run SetUp again per case.
    folder.emplace("velmor-lua");
    temp = folder->str();
    engine::Application::setPlatform(engine::Platform::Android);
    engine::Application::setPersistentDataPath(temp);
    AppConst::LuaBundleMode = true;
    AppConst::WebUrl = kCdn;
    launch::SetBundleKey(kKey);
    transport = std::make_shared<engine::ScriptedWebTransport>();
    engine::WebRequest::setTransportForTests(transport);
    good = storedBundle(kScripts);
    managerObject = engine::GameObject::Create("GameManager");
    // The table test runs SetUp several times on one fixture object, so the members do not start
    // fresh by themselves. A readyCalls left at 1 would end the loop in start() before its first
    // frame.
    mgr = nullptr;
    readyCalls = 0;
    log.clear();
  }

  // The host is reset while the temporary folder still exists; the folder goes only afterwards.
  // Safe to follow with SetUp, as the table test does between its cases.
  void TearDown() override {
    testsupport::resetHostState();
    engine::WebRequest::setTransportForTests(nullptr);
    LuaManager::services = LuaBundleServices::defaults();
    folder.reset();
    engine::Log::setStderrEnabled(true);
  }

  // Path of the bundle in the data folder; the suffix ".sig" gives the signature file beside it.
  std::string dataFile(const std::string& suffix = "") const { return Folders::DataPath() + kName + suffix; }

  void store(const std::string& path, const Bytes& bytes) {
    // An ofstream does not create missing folders, and the bundle name has a "lua/" part, so the
    // parent is made first.
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before store() returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Scripts the CDN's answer for the bundle, or with ".sig" for its signature. The URL is put
  // together exactly as in requestsFor(), which finds requests by comparing whole URLs.
  void serve(const std::string& suffix, const Bytes& bytes) {
    engine::ScriptedResponse response;
    response.body = asText(bytes);
    transport->respond(kCdn + "StreamingAssets/" + kName + suffix, response);
  }

  size_t requestsFor(const std::string& suffix) const {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise. As the whole URL must match, an empty
    // suffix does not count the requests for ".sig".
    for (const auto& r : transport->requests()) n += r.url == kCdn + "StreamingAssets/" + kName + suffix;
    return n;
  }

  // Starts the host and steps frames until `ready` ran (at most 30).
  LuaManager* start() {
    mgr = managerObject->AddComponent<LuaManager>();
    mgr->InitStart([this] { ++readyCalls; });
    // A start that fails never calls ready, so it uses up all 30 frames and returns normally;
    // tests of failure then read readyCalls as 0.
    for (int i = 0; i < 30 && readyCalls == 0; ++i) engine::Engine::instance().step();
    return mgr;
  }

  // The leading "=" makes Lua show the chunk name as plain "probe" in its messages.
  std::optional<lua::Values> eval(const std::string& code) { return mgr->lua->DoString(code, "=probe"); }
  // The text is pasted after "return", so an expression such as "1 + 1" works as well as a name. A
  // nil, a value that is no integer and a failed chunk all give 0, so 0 does not prove that the
  // global exists.
  int64_t global(const std::string& name) {
    auto r = eval("return " + name);
    if (!r || r->empty() || !(*r)[0].get<int64_t>()) return 0;
    return *(*r)[0].get<int64_t>();
  }

  engine::LogCapture log;
  std::optional<testsupport::TempFolder> folder;
  std::string temp;
  std::shared_ptr<engine::ScriptedWebTransport> transport;
  Bytes good;
  engine::GameObject* managerObject = nullptr;
  LuaManager* mgr = nullptr;
  int readyCalls = 0;
};

TEST_F(Manager, ABundleRunsOnlyAfterItsChecksPass) {
  SigningKey key, stranger;
  Bytes corrupt = good;
  // Flipping the bits of one byte leaves the size as it was, so the size cannot give the damage
  // away.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  const Bytes noBootstrap = storedBundle(kScripts, false);
  struct Case {
    const char* what;
    Bytes local;                    // in the data folder
    std::optional<Bytes> localSig;  // beside it
    bool signing;                   // "lua_pubkey" configured (PEM)
    // With None there is no MD5 to compare, which lets the bundle without a bootstrap get as far
    // as the bootstrap check. Server lists the good bundle's sum, so the corrupt file differs from
    // it while a good file with a bad signature passes on to the signature check.
    enum { None, Local, Server } manifest;  // Local lists the file; Server lists the good bundle
    const char* refusal;            // nullptr: runs from the data folder
  };
  const std::vector<Case> cases = {
      {"good, local manifest", good, std::nullopt, false, Case::Local, nullptr},
      {"good, in no manifest", good, std::nullopt, false, Case::None, nullptr},
      {"good and signed", good, key.sign(good), true, Case::Server, nullptr},
      {"corrupt file", corrupt, std::nullopt, false, Case::Server, "bad Lua bundle (md5 mismatch)"},
      {"bad signature", good, key.sign(corrupt), true, Case::Server, "bad Lua bundle (bad signature)"},
      {"signed by another key", good, stranger.sign(good), true, Case::Server, "bad Lua bundle (bad signature)"},
      {"missing signature", good, std::nullopt, true, Case::Server, "bad Lua bundle (missing signature)"},
      {"no bootstrap", noBootstrap, std::nullopt, false, Case::None, "bad Lua bundle (no bootstrap script)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest has already run SetUp once, so each case first tears down what stands and then builds
    // anew. The last case is left for gtest's own TearDown.
    TearDown();
    SetUp();
    store(dataFile(), c.local);
    if (c.localSig) store(dataFile(".sig"), *c.localSig);
    if (c.signing) MetaData::set("lua_pubkey", java::Value(key.publicPem()));
    if (c.manifest == Case::Server) Md5Manager::AddServer(kName, FileDigest::md5file(good), static_cast<int>(good.size()));
    if (c.manifest == Case::Local) Md5Manager::UpdateLocalRes(kName, FileDigest::md5file(c.local), static_cast<int>(c.local.size()));
    // The good bundle and a valid signature are on offer in each case, also where the local file
    // should do. A needless download would therefore succeed, and only the request count would
    // show it.
    serve("", good);
    serve(".sig", key.sign(good));

    start();
    // Accepted or refused at first, each case must end alike: ready called once, Main run once and
    // the last check passed, because a refused file is replaced by the good one from the CDN.
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(global("mainRan"), 1);
    EXPECT_TRUE(mgr->lastBundleCheck().ok()) << mgr->lastBundleCheck().detail;
    if (c.refusal) {
      EXPECT_TRUE(log.contains(c.refusal));
      EXPECT_EQ(requestsFor(""), 1u);  // fetched again, once
    } else {
      EXPECT_FALSE(log.contains("bad Lua bundle"));
      EXPECT_EQ(requestsFor(""), 0u);
    }
    // After a refusal the download must have taken the bad file's place on disk as well, or the
    // next start would meet the same bad bundle.
    EXPECT_EQ(FileDigest::md5fileFromPath(dataFile()), FileDigest::md5file(good));
  }
}

// The same setting takes the key as PEM text or as 64 hex digits. No bundle request means that the
// local file was accepted with the signature beside it.
TEST_F(Manager, TheKeyMayBeGivenAsRawHex) {
  SigningKey key;
  store(dataFile(), good);
  store(dataFile(".sig"), key.sign(good));
  MetaData::set("lua_pubkey", java::Value(key.publicHex()));
  start();
  EXPECT_EQ(readyCalls, 1);
  EXPECT_EQ(requestsFor(""), 0u);
}

// Both the local file and the CDN's copy are bad. The local one is refused, one download follows
// and is refused too, which makes two log lines but a single request; then the start gives up
// without calling ready.
TEST_F(Manager, ASecondBadBundleEndsTheStartQuietly) {
  Bytes corrupt = good;
  // One changed bit is enough to alter the MD5.
  corrupt[10] ^= 1;
  Md5Manager::AddServer(kName, FileDigest::md5file(good), static_cast<int>(good.size()));
  store(dataFile(), corrupt);
  serve("", corrupt);
  start();
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(requestsFor(""), 1u);
  EXPECT_EQ(log.count("bad Lua bundle (md5 mismatch)"), 2u);
  EXPECT_EQ(mgr->lastBundleCheck().status, LuaBundleStatus::Md5Mismatch);
  // No refused copy stays behind in the data folder, so a later start does not find one there.
  EXPECT_FALSE(fs::exists(dataFile()));
}

// With nothing in the data folder the start goes straight to the CDN. The bundle must then be on
// disk and in the local manifest under its MD5.
TEST_F(Manager, AFirstRunFetchesStoresAndRecordsTheBundle) {
  Md5Manager::AddServer(kName, FileDigest::md5file(good), static_cast<int>(good.size()));
  serve("", good);
  start();
  EXPECT_EQ(readyCalls, 1);
  EXPECT_TRUE(log.contains("ForceLog:LogOnScreen:ReadLuaBundleFromCDN"));
  ASSERT_TRUE(fs::exists(dataFile()));
  auto local = Md5Manager::GetLocalRes(kName);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->md5, FileDigest::md5file(good));
  // The length logged is that of the stored bytes; scrambling in place did not change it. The odd
  // spelling is part of the text being matched.
  EXPECT_TRUE(log.contains("LoadLuaBundleMemeory bytes len =" + std::to_string(good.size())));
}

// Here the request itself fails, unlike a bundle that arrives and is refused: the first try and
// one retry make two requests, and ready is not called.
TEST_F(Manager, AFailedDownloadIsLoggedAndRetriedOnce) {
  engine::ScriptedResponse unavailable;
  unavailable.code = 503;
  transport->respond(kCdn + "StreamingAssets/" + kName, unavailable);
  start();
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(requestsFor(""), 2u);
  EXPECT_TRUE(log.contains("load lua from cdn fail."));
}

// Starts from a good local bundle, so its tests begin with Main already run and no download made.
class Running : public Manager {
 protected:
  void SetUp() override {
    Manager::SetUp();
    store(dataFile(), good);
    start();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests below may use mgr->lua
    // without checking the start.
    ASSERT_EQ(readyCalls, 1);
  }
};

TEST_F(Running, ScriptsAreReadByFileNameFromTheBundle) {
  EXPECT_EQ(LuaLoader::AssetName("Logic/Game"), "Game.lua.bytes");
  // A name that already ends in ".lua" gets only ".bytes" added, not a second ".lua".
  EXPECT_EQ(LuaLoader::AssetName("Main.lua"), "Main.lua.bytes");
  ScriptArgs chunk = mgr->DoFile("Logic/Game");
  ASSERT_EQ(chunk.size(), 1u);
  EXPECT_EQ(std::get<std::string>(chunk[0]), "chunk");
  // Any folder reads the same asset: names are unique by file name.
  EXPECT_EQ(std::get<std::string>(mgr->DoFile("Other/Place/Game")[0]), "chunk");
  // A script that is not in the bundle gives an empty list, the same as a script that returns
  // nothing.
  EXPECT_TRUE(mgr->DoFile("Missing").empty());
}

TEST_F(Running, HostCallsReachTheScripts) {
  // Game is a global that exists only after its chunk has run, so the file comes before the call
  // by path.
  mgr->DoFile("Logic/Game");
  auto started = mgr->CallFunction("Game.Start", {int64_t(3)});
  ASSERT_TRUE(started && started->size() == 2);
  EXPECT_EQ(std::get<std::string>((*started)[0]), "game started");
  EXPECT_EQ(std::get<int64_t>((*started)[1]), 3);
  EXPECT_FALSE(mgr->CallFunction("Game.Nope", {}).has_value());

  // "Network.OnSocket" was looked up once the scripts ran; Network is loaded later here.
  EXPECT_FALSE(mgr->CallLuaNetwork({int64_t(101), "x"}).has_value());
  mgr->DoFile("Network");
  // luaSocket holds the function found earlier and does not follow the global, so it has to be
  // looked up again after Network is loaded.
  mgr->luaSocket = mgr->lua->GetFunction("Network.OnSocket");
  auto delivered = mgr->CallLuaNetwork({int64_t(101), "hello"});
  ASSERT_TRUE(delivered);
  EXPECT_EQ(*(*delivered)[0].get<int64_t>(), 202);
}

TEST_F(Running, QueuedNetworkEventsReachNetworkOnSocketInOrder) {
  ASSERT_TRUE(mgr->lua->DoString(
      "Network = Network or {}; seen = {}; function Network.OnSocket(e, t) seen[#seen + 1] = e .. ':' .. t end"));
  mgr->luaSocket = mgr->lua->GetFunction("Network.OnSocket");
  // An empty text must still arrive as a string: a nil would make the ".." in the handler fail. It
  // shows as "101:" with nothing after the colon.
  NetworkManager::AddEvent(101, "");
  NetworkManager::AddEvent(2002, "{\"m\":2002}");
  NetworkManager::DeliverEvents();
  auto seen = mgr->lua->DoString("return table.concat(seen, ',')");
  ASSERT_TRUE(seen && seen->size() == 1);
  EXPECT_EQ(*(*seen)[0].get<std::string>(), "101:,2002:{\"m\":2002}");

  // Once the state is closed nothing is delivered any more.
  mgr->Close();
  // Nothing is compared after this; the test is that delivering with mgr->lua gone passes quietly.
  NetworkManager::AddEvent(102, "late");
  NetworkManager::DeliverEvents();
  NetworkManager::reset();
}

// A handler that fails is logged with where it failed; the stack is left as
// it was and the next message still arrives, bytes and all.
TEST_F(Running, AFailingNetworkOnSocketIsLoggedAndTheNextMessageArrives) {
  ASSERT_TRUE(mgr->lua->DoString(
      "Network = Network or {}; seen = {}\n"
      "function Network.OnSocket(e, t) if e == 13 then error('bad event') end seen[#seen + 1] = e .. ':' .. #t end"));
  mgr->luaSocket = mgr->lua->GetFunction("Network.OnSocket");
  const int top = lua_gettop(mgr->lua->L());
  // Hides the fixture's capture of the same name, so the search below sees only lines written from
  // here on.
  engine::LogCapture log;
  NetworkManager::AddEvent(13, "x");
  // The length is given because a plain literal would end at the zero byte. The handler records
  // #t, so "2002:3" proves that all three bytes arrived.
  NetworkManager::AddEvent(2002, std::string("a\0b", 3));
  NetworkManager::DeliverEvents();
  // Both a failed and a successful delivery must leave the Lua stack at its old height, or it
  // would grow with each message.
  EXPECT_EQ(lua_gettop(mgr->lua->L()), top);
  auto seen = mgr->lua->DoString("return table.concat(seen, ',')");
  ASSERT_TRUE(seen && seen->size() == 1);
  EXPECT_EQ(*(*seen)[0].get<std::string>(), "2002:3");
  bool logged = false;
  // The message and the traceback must stand in the same error entry, not in two separate ones.
  for (const auto& line : log.lines())
    logged = logged || (line.level == engine::LogLevel::Error && line.text.find("bad event") != std::string::npos &&
                        line.text.find("stack traceback") != std::string::npos);
  EXPECT_TRUE(logged);
  NetworkManager::reset();
}

TEST_F(Running, CjsonAndItsSafeVariantAreThere) {
  auto r = eval(R"(
    local cjson, safe = require('cjson'), require('cjson.safe')
    local text = cjson.encode({ a = 1 })
    assert(cjson.decode(text).a == 1)
    assert(safe.decode('{broken') == nil)
    assert(not pcall(cjson.decode, '{broken'))
    return text
  )");
  ASSERT_TRUE(r);
  // With a single key the text does not depend on the order in which the encoder walks the table.
  EXPECT_EQ(*(*r)[0].text(), R"({"a":1})");
}

TEST_F(Running, ScriptFacingClassesAreRegistered) {
  // Starts from another value, so the 4 read back below can only come from the script's
  // assignment.
  AppConst::socketType = 2;
  auto r = eval(R"(
    assert(AppConst.GAME_WIDTH == 1334 and AppConst.AssetDir == 'StreamingAssets')
    assert(not pcall(function() AppConst.GAME_WIDTH = 1 end))
    assert(not pcall(function() AppConst.FrameworkRoot = 'x' end))
    AppConst.socketType = PlatformConfig.store_release
    assert(AppConst.IsGoogle() and not AppConst.IsGoogleTest())
    AppConst.cdns = { 'http://a', 'http://b' }
    assert(AppConst.SetCdn() and AppConst.cdnHost == 'http://a')
    assert(AppConst.betaVer == nil)
    Util.EnableLog = false
    Util.ForceLog('from script')
    assert(Util.DataPath:sub(-7) == 'velmor/')
    assert(LuaHelper.GetType('AppConst') == AppConst and LuaHelper.GetType('Nope') == nil)
    assert(LuaHelper.GetNetManager() == nil)
    local info = LuaValueInfo.New()
    info.name = 'n'
    return info.name
  )");
  ASSERT_TRUE(r);
  EXPECT_EQ(AppConst::socketType, 4);
  ASSERT_TRUE(AppConst::cdns);
  EXPECT_EQ(AppConst::cdns->size(), 2u);
  // The script turned the ordinary log off before calling ForceLog, so the line found next shows
  // that ForceLog ignores the switch.
  EXPECT_FALSE(HostLog::EnableLog);
  EXPECT_TRUE(log.contains("ForceLog:from script"));
}

TEST_F(Running, UtilCallMethodGoesThroughTheRegisteredHost) {
  mgr->DoFile("Logic/Game");
  // The results come back packed in one table. The "r and" guards turn a missing table into nil
  // instead of an indexing error, which the first call below relies on.
  const char* call = "local r = Util.CallMethod('Game', 'Start', 5) return r and r[1], r and r[2]";
  auto before = eval(call);
  ASSERT_TRUE(before);
  EXPECT_TRUE((*before)[0].isNil());  // no "LuaManager" in the facade yet
  AppFacade::Instance().AddManager("LuaManager", mgr);
  auto after = eval(call);
  ASSERT_TRUE(after);
  EXPECT_EQ(*(*after)[0].text(), "game started");
  EXPECT_EQ(*(*after)[1].get<int64_t>(), 5);
}

TEST_F(Running, InitStartTwiceAddsTheSearchPathOnce) {
  // start() has already called InitStart once; this second call also passes an empty callback,
  // which must be accepted.
  mgr->InitStart({});
  ASSERT_TRUE(mgr->loader);
  EXPECT_EQ(mgr->loader->searchPaths().size(), 1u);
  EXPECT_EQ(mgr->loader->searchPaths()[0], Folders::DataPath() + "lua");
}

TEST_F(Running, AScriptMayCloseItsOwnState) {
  // Puts the manager itself into the scripts as the global "host", so that a chunk can call Close
  // on the state it is running in.
  lua::PushObject(mgr->lua->L(), mgr);
  lua_setglobal(mgr->lua->L(), "host");
  auto r = eval("host:Close(); return 'still here'");
  ASSERT_TRUE(r);  // the state went away only once the chunk returned
  EXPECT_EQ(*(*r)[0].text(), "still here");
  EXPECT_EQ(mgr->lua, nullptr);
  EXPECT_FALSE(mgr->CallFunction("Game.Start", {}).has_value());
  // A frame after the close must also pass without the state.
  engine::Engine::instance().step();
}

TEST_F(Running, AScriptRoutineOrFrameListenerMayCloseTheState) {
  lua::PushObject(mgr->lua->L(), mgr);
  lua_setglobal(mgr->lua->L(), "host");
  ASSERT_TRUE(eval(R"(
    ticks = 0
    UpdateBeat:Add(function() ticks = ticks + 1 end)
    coroutine.start(function() coroutine.step() host:Close() end)
  )"));
  // The routine ran inside eval up to coroutine.step(), so Close is called from a later frame,
  // while the state's own per-frame driver is at work. Four frames leave room for that and for
  // frames without a state.
  for (int i = 0; i < 4; ++i) engine::Engine::instance().step();
  EXPECT_EQ(mgr->lua, nullptr);
  EXPECT_FALSE(mgr->loop);
}

// Scripts that recurse through the host: each level holds native stack, so
// the host refuses the call nested past LuaConst.maxCallDepth with a Lua
// error (logged once, with the traceback) and the recursion unwinds.
const struct RecursionCase {
  const char* what;
  const char* script;  // counts its levels in `n`
} kRecursionCases[] = {
    {"a function handed to LuaHelper.OnCallLuaFunc calls it again with itself",
     "n = 0 local function f(data) n = n + 1 LuaHelper.OnCallLuaFunc(data, f) end LuaHelper.OnCallLuaFunc('x', f)"},
    {"the same through LuaHelper.OnJsonCallFunc",
     "n = 0 local function f(text) n = n + 1 LuaHelper.OnJsonCallFunc(text, f) end LuaHelper.OnJsonCallFunc('{}', f)"},
    {"a module function that calls itself through Util.CallMethod",
     "n = 0 Deep = {} function Deep.Go() n = n + 1 Util.CallMethod('Deep', 'Go') end Util.CallMethod('Deep', 'Go')"},
    {"a routine that starts itself (each routine runs on a stack of its own)",
     "n = 0 local function f() n = n + 1 coroutine.start(f) end coroutine.start(f)"},
};

TEST_F(Running, RecursionThroughTheHostStopsAtTheBound) {
  // The Util.CallMethod case finds its host through the facade; without this entry its calls would
  // return nil and never recurse.
  AppFacade::Instance().AddManager("LuaManager", mgr);
  for (const auto& c : kRecursionCases) {
    SCOPED_TRACE(c.what);
    log.clear();
    ASSERT_TRUE(eval(c.script));
    // The chunk is the outermost call: the script ran at every level below the bound.
    EXPECT_EQ(global("n"), LuaConst::maxCallDepth - 1);
    // The bound is written out as 200, so this holds for the default setting. A count of one shows
    // that the outer levels do not log the refusal again while they unwind.
    EXPECT_EQ(log.count("host-to-script calls nested deeper than 200 levels: refused"), 1u);
    // The state still works after the unwinding, and as the next case reaches the full depth
    // again, no level stays counted.
    EXPECT_EQ(global("1 + 1"), 2);
  }
}

TEST_F(Manager, TheRecursionBoundIsASetting) {
  // The bound is static and shared by all tests, so the old value is kept and put back at the end.
  const int saved = LuaConst::maxCallDepth;
  LuaConst::maxCallDepth = 12;
  store(dataFile(), good);
  start();
  ASSERT_EQ(readyCalls, 1);
  ASSERT_TRUE(eval(kRecursionCases[0].script));
  // Of 12 levels the chunk takes one, which leaves 11 for the function.
  EXPECT_EQ(global("n"), 11);
  EXPECT_TRUE(log.contains("host-to-script calls nested deeper than 12 levels: refused"));
  LuaConst::maxCallDepth = saved;
}

TEST_F(Manager, TheEditorReadsSourceFoldersAndRunsNoMain) {
  engine::Application::setPlatform(engine::Platform::Editor);
  engine::Application::setDataPath(temp + "/project");
  AppConst::LuaBundleMode = false;
  // The bytes spell "mainRan=1", so the global is set as soon as the file runs, without a Main
  // function.
  store(AppConst::FrameworkRoot() + "/Lua/Main.lua", {'m', 'a', 'i', 'n', 'R', 'a', 'n', '=', '1'});
  start();
  EXPECT_EQ(readyCalls, 1);
  // Ready was called although no script has run Main.lua, so in this mode the start leaves that to
  // the caller.
  EXPECT_EQ(global("mainRan"), 0);
  // An empty result alone could also mean that the file was not found; the global checked next
  // tells the two apart.
  ASSERT_TRUE(mgr->DoFile("Main").empty());
  EXPECT_EQ(global("mainRan"), 1);
  EXPECT_EQ(requestsFor(""), 0u);
}

}  // namespace
