// Load units: scrambling, where the bytes come from, what is stored, the
// periodic save of the local manifest, and bad bundles failing cleanly
// through the error callbacks.
#include <cstring>

#include "AssetsFixture.h"
#include "update/FileDigest.h"

using namespace assetstest;

namespace {

// ---- scrambling ----

struct ScrambleCase {
  const char* label;
  // The whole 32-bit key, of which only the low byte takes part in the XOR.
  int32_t key;
  bool forceDo;
  bool encrypt;
  engine::Platform platform;
  // The expected outcome: true if the bytes must come out XORed, false if they must stay as they
  // were.
  bool changes;
};

class Scrambling : public AssetsTest, public ::testing::WithParamInterface<ScrambleCase> {};

// The cases fix the rule. Bytes change if the low key byte is not zero and either forceDo is set
// or encryption is on outside the editor. Forcing overrides both the platform and the encryption
// setting, but cannot make a zero key byte do anything.
TEST_P(Scrambling, DoSthCrazyXorsTheKeyByteOnlyWhenItShould) {
  const auto& c = GetParam();
  engine::Application::setPlatform(c.platform);
  AppConst::IsEncryptAb = c.encrypt;
  LoadUnit::key = c.key;
  std::vector<uint8_t> original = bundleBytes("x.varn3d", {text("t", "some text to scramble")});
  auto bytes = original;
  LoadUnit::DoSthCrazy(bytes, c.forceDo);
  if (!c.changes) {
    EXPECT_EQ(bytes, original);
    return;
  }
  // The mask works on negative keys too: -179 in two's complement ends in 0x4D, the same byte as
  // 77.
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], uint8_t(original[i] ^ (c.key & 0xFF))) << i;
  LoadUnit::DoSthCrazy(bytes, c.forceDo);  // its own inverse
  EXPECT_EQ(bytes, original);
}

// Keys 77, 0x7F4D and -179 all reduce to 0x4D and so scramble alike, while 0x4D00 reduces to 0 and
// leaves the data alone even though the key itself is not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scrambling,
    ::testing::Values(ScrambleCase{"device", 77, false, true, engine::Platform::Android, true},
                      ScrambleCase{"keyZero", 0, false, true, engine::Platform::Android, false},
                      ScrambleCase{"lowByteZero", 0x4D00, false, true, engine::Platform::Android, false},
                      ScrambleCase{"onlyLowByte", 0x7F4D, false, true, engine::Platform::Android, true},
                      ScrambleCase{"negativeKey", -179, false, true, engine::Platform::Android, true},
                      ScrambleCase{"editor", 77, false, true, engine::Platform::Editor, false},
                      ScrambleCase{"editorForced", 77, true, true, engine::Platform::Editor, true},
                      ScrambleCase{"notEncrypted", 77, false, false, engine::Platform::Android, false},
                      ScrambleCase{"notEncryptedForced", 77, true, false, engine::Platform::Android, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AssetsTest, DescramblingCoversEveryByteWhateverTheLengthAndAlignment) {
  LoadUnit::key = 0xA7;
  std::vector<uint8_t> storage(5000);
  // Seven is odd, so the pattern runs through all 256 byte values before it repeats, and a byte
  // XORed in the wrong place or twice shows up.
  for (size_t i = 0; i < storage.size(); ++i) storage[i] = uint8_t(i * 7 + 3);
  for (size_t offset : {0, 1, 5}) {
    // The lengths sit on and around powers of two, where code that works in blocks would switch to
    // handling a remainder, and the offsets shift the start off alignment. The largest span ends
    // at 5 + 4097 = 4102, inside the 5000 bytes.
    for (size_t length : {0, 1, 31, 127, 128, 129, 255, 256, 1000, 4097}) {
      auto bytes = storage;
      LoadUnit::DoSthCrazy(std::span<uint8_t>(bytes.data() + offset, length), true);
      // The whole buffer is compared, not just the span, so a write before its start or past its
      // end fails as well. With length 0 no byte may change.
      for (size_t i = 0; i < bytes.size(); ++i) {
        const bool inside = i >= offset && i < offset + length;
        ASSERT_EQ(bytes[i], inside ? uint8_t(storage[i] ^ 0xA7) : storage[i]) << offset << "+" << length << " @" << i;
      }
    }
  }
}

// Unlike DoSthCrazy, NewDoSthCrazy depends on the content: a plain bundle stays untouched under
// each of these keys, while one scrambled with the current key is restored. Callers can therefore
// pass either kind.
TEST_F(AssetsTest, NewDoSthCrazyLeavesPlainDataAloneWhateverTheKey) {
  auto plain = bundleBytes("x.varn3d", {text("t", "abc")});
  for (int32_t key : {0, 1, 77, 0xFF, 0x1234}) {
    LoadUnit::key = key;
    auto bytes = plain;
    LoadUnit::NewDoSthCrazy(bytes);
    EXPECT_EQ(bytes, plain) << key;
  }
  LoadUnit::key = 77;
  auto scrambled = plain;
  engine::ScrambleInPlace(scrambled, 77);
  LoadUnit::NewDoSthCrazy(scrambled);
  EXPECT_EQ(scrambled, plain);
}

TEST_F(AssetsTest, GetEncryptAbBytesReadsAStoredBundleDescrambledAndLeavesTheFile) {
  LoadUnit::key = 77;
  storeBundle("ui/b.varn3d", {text("t", "abc")}, 77);
  // The raw file is kept for comparison because the descrambling must happen on a copy in memory.
  // Writing the plain bytes back would leave a file that no longer matches what was stored.
  const std::string stored = readFile(dataPath + "ui/b.varn3d");
  auto bytes = AssetUtil::GetEncryptAbBytes(dataPath + "ui/b.varn3d");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, bundleBytes("ui/b.varn3d", {text("t", "abc")}));
  EXPECT_EQ(readFile(dataPath + "ui/b.varn3d"), stored);

  // A refusal is an absent value, not an empty vector. For files.txt an error with the full path
  // is logged too.
  EXPECT_FALSE(AssetUtil::GetEncryptAbBytes(dataPath + "files.txt"));
  EXPECT_TRUE(capture->containsExact("file is not assetbundle." + dataPath + "files.txt", engine::LogLevel::Error));
  EXPECT_FALSE(AssetUtil::GetEncryptAbBytes(dataPath + "missing.varn3d"));
}

// ---- fetching ----

constexpr int kKey = 77;

class UnitFetch : public AssetsTest {
 protected:
  // The manifest lists ui/b with its dependency lib/base, but only lib/base gets a file here. Each
  // test then decides where ui/b comes from: the data folder, the CDN, or nowhere. The key must be
  // set before the first load, as the stored bundles are scrambled with it.
  void SetUp() override {
    AssetsTest::SetUp();
    storeManifest({{"common.varn3d", {}}, {"ui/b.varn3d", {"lib/base.varn3d"}}, {"lib/base.varn3d", {}}});
    storeBundle("lib/base.varn3d", {templ("base_view")}, kKey);
    LoadUnit::key = kKey;
    ASSERT_TRUE(initialize());
    capture->clear();
  }

  // Builds bundle bytes in the form they have on disk and on the CDN, that is, already scrambled
  // with kKey.
  std::vector<uint8_t> scrambled(const std::string& path, const std::vector<TestAsset>& assets) {
    auto bytes = bundleBytes(path, assets);
    engine::ScrambleInPlace(bytes, kKey);
    return bytes;
  }

  // The address without a version. When the server manifest lists the bundle, the request adds
  // "?v=" and the md5, so tests that use a listed bundle must add that themselves.
  std::string cdnUrl(const std::string& name) const { return AppConst::WebUrl + "StreamingAssets/" + name; }

  // Registers the bytes as the body for this URL, with the other response fields left at their
  // defaults.
  void serve(const std::string& url, const std::vector<uint8_t>& bytes) {
    engine::ScriptedResponse response;
    response.body.assign(bytes.begin(), bytes.end());
    transport->respond(url, response);
  }
};

TEST_F(UnitFetch, ALocalBundleIsReadFromTheDataFolderAndTheFileNeverChanges) {
  storeBundle("ui/b.varn3d", {templ("b_view")}, kKey);
  const std::string before = readFile(dataPath + "ui/b.varn3d");
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  ASSERT_EQ(answer.objects.size(), 1u);
  EXPECT_EQ(objectName(answer.objects[0]), "b_view");
  LoadUnit* unit = LoadManager::GetUnit("b", false);
  ASSERT_TRUE(unit);
  // The file in the data folder is preferred: the unit's url lies under the local base address and
  // no request reaches the CDN.
  EXPECT_TRUE(unit->isloadFromLocal);
  EXPECT_EQ(unit->url, LoadManager::m_BaseDownloadingURL + "ui/b.varn3d");
  EXPECT_EQ(readFile(dataPath + "ui/b.varn3d"), before);
  EXPECT_EQ(requestsFor("cdn.test"), 0u);
}

TEST_F(UnitFetch, ACdnBundleIsStoredAsFetchedAndTheManifestSavedTwentySecondsLater) {
  const auto bytes = scrambled("ui/b.varn3d", {templ("b_view")});
  // The digest is taken over the scrambled bytes, because that is the body the CDN sends and the
  // one the server manifest describes. A digest of the plain bundle would make the load fail.
  const std::string md5 = FileDigest::md5(std::string(bytes.begin(), bytes.end()));
  Md5Manager::InitLocal();
  Md5Manager::AddServer("ui/b.varn3d", md5, int(bytes.size()));
  serve(cdnUrl("ui/b.varn3d") + "?v=" + md5, bytes);

  Answer answer;
  step(5);  // the last save is measured from the first frame step
  resources->LoadPrefab("b", "b_view", record(answer));
  // The warning is there before any frame is stepped, so the CDN address is chosen during the
  // LoadPrefab call itself.
  EXPECT_TRUE(capture->containsExact("cnd load." + cdnUrl("ui/b.varn3d") + "?v=" + md5, engine::LogLevel::Warning));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  ASSERT_EQ(answer.objects.size(), 1u);
  EXPECT_EQ(objectName(answer.objects[0]), "b_view");

  // Stored scrambled, byte for byte as the CDN sent it.
  EXPECT_EQ(readFile(dataPath + "ui/b.varn3d"), std::string(bytes.begin(), bytes.end()));
  // The flag marks a local manifest that has changed in memory but is not yet written. It stays
  // set until the periodic save, which clears it.
  EXPECT_TRUE(LoadManager::appendingToLocalResInfoList);
  ASSERT_TRUE(Md5Manager::GetLocalRes("ui/b.varn3d"));
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/b.varn3d")->md5, md5);

  // No save before 20 s have passed since the last one (the first frame step).
  const double firstStep = LoadManager::_lastResInfoTime;
  ASSERT_GT(firstStep, 0);
  ASSERT_TRUE(stepUntil([] { return engine::Time::timeSinceLevelLoad() > 0; }));
  int frames = 0;
  // The limit stops half a frame short of 20 s, so that rounding in the summed frame times cannot
  // make the loop check the very frame in which the save is due. With a delta of 0.1, checks would
  // end once 19.95 s have passed. The cap of 400 frames keeps the loop finite if time stands
  // still.
  while (engine::Time::timeSinceLevelLoad() - firstStep <= 20 - delta / 2 && frames < 400) {
    EXPECT_FALSE(FileDigest::Exists(dataPath + "files.txt")) << engine::Time::timeSinceLevelLoad();
    step();
    ++frames;
  }
  // The loop ends at about 20 s, and these two frames carry the clock clearly past it, so the save
  // must have run.
  step(2);
  EXPECT_TRUE(FileDigest::Exists(dataPath + "files.txt"));
  EXPECT_FALSE(LoadManager::appendingToLocalResInfoList);
  // The saved line starts with the path, then a bar and the md5, which is how the fetched bundle
  // is recorded for later runs.
  EXPECT_NE(readFile(dataPath + "files.txt").find("ui/b.varn3d|" + md5), std::string::npos);
}

// With no server entry there is no md5 to put in the address, so the plain URL is served. The file
// is still stored and usable, but the save of the local manifest is not asked for.
TEST_F(UnitFetch, ACdnBundleTheServerManifestLacksHasNoVersionAndNoSaveFlag) {
  const auto bytes = scrambled("ui/b.varn3d", {templ("b_view")});
  serve(cdnUrl("ui/b.varn3d"), bytes);
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_EQ(objectName(answer.objects.at(0)), "b_view");
  EXPECT_TRUE(FileDigest::Exists(dataPath + "ui/b.varn3d"));
  EXPECT_FALSE(LoadManager::appendingToLocalResInfoList);
}

// A bad bundle fails its unit and every task that includes it; the host
// callback gets null, the script function no arguments, nothing crashes.
struct BadBundle {
  const char* label;
  std::function<std::vector<uint8_t>(std::vector<uint8_t> plain)> spoil;  // gets plain bytes, returns stored bytes
  bool fromCdn;                                                         // else stored in the data folder
  const char* error;  // the task error (prefix)
};

std::vector<uint8_t> scrambleCopy(std::vector<uint8_t> b, int key) {
  engine::ScrambleInPlace(b, key);
  return b;
}

// Writes v with the lowest byte first, whatever the byte order of the machine. For v = 1 << 40
// only b[at + 5] becomes 1 and the other seven bytes become 0. The caller must make sure that at +
// 8 does not pass the end.
void putLE64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class BadBundles : public UnitFetch, public ::testing::WithParamInterface<BadBundle> {};

// Three listeners wait on the same bad bundle: a task with its own error callback, a host callback
// and a script function. Each must hear of the failure in its own form, and afterwards the manager
// must hold no trace of it, so that a retry starts from nothing.
TEST_P(BadBundles, FailThroughTheErrorCallbacks) {
  const auto& c = GetParam();
  auto stored = c.spoil(bundleBytes("ui/b.varn3d", {templ("b_view"), text("notes.txt", "some notes")}));
  // An empty result means two things: for a local case a file of zero bytes is written, for a CDN
  // case no response is registered.
  if (!c.fromCdn) writeFile(dataPath + "ui/b.varn3d", stored);
  else if (!stored.empty()) serve(cdnUrl("ui/b.varn3d"), stored);  // else the test CDN answers 404

  std::string taskError;
  auto task = LoadManager::CreateTask("b", nullptr, [&](const std::string& e) { taskError = e; });
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  auto [lua, luaCalls] = luaRecorder();
  resources->LoadPrefab("b", std::vector<std::string>{"b_view"}, lua);
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_TRUE(answer.failed);
  ASSERT_EQ(luaCalls->calls.size(), 1u);
  EXPECT_FALSE(luaCalls->calls[0].has_value());
  // rfind from position 0 is a starts-with test, so the table can give just the beginning of an
  // error, such as the status code without the text after it.
  EXPECT_EQ(taskError.rfind(c.error, 0), 0u) << "[" << taskError << "]";
  EXPECT_EQ(task->error, taskError);

  // Nothing of the failure is kept: the task is gone and the dependency it
  // took (loaded fine) is given back.
  EXPECT_FALSE(LoadManager::loadTaskDict.contains("ui/b.varn3d"));
  EXPECT_TRUE(LoadManager::unitDict.empty());
  // A new task loads the bundle again, and fails again: the bytes are as bad as before.
  const size_t fetches = requestsFor("ui/b.varn3d");
  std::string again;
  auto retry = LoadManager::CreateTask("ui/b.varn3d", nullptr, [&](const std::string& e) { again = e; });
  // A new task object proves that the failed one was not handed out again with its old error.
  EXPECT_NE(retry, task);
  // The error must arrive in a later frame, not from inside CreateTask.
  EXPECT_TRUE(again.empty());
  ASSERT_TRUE(stepUntil([&] { return !again.empty(); }));
  EXPECT_EQ(again, taskError);
  EXPECT_EQ(requestsFor("ui/b.varn3d"), fetches + 1);
  EXPECT_TRUE(LoadManager::unitDict.empty());
}

// Most cases damage the plain bundle and then scramble it properly, so the fault appears only once
// the bytes are descrambled. Two get the scrambling itself wrong: with key 78 the load's XOR with
// 77 leaves each byte off by 0x4D ^ 0x4E = 3, and a plain file is turned to garbage, as this path
// does not detect plain data.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBundles,
    ::testing::Values(
        BadBundle{"truncated",
                  [](std::vector<uint8_t> b) {
                    b.resize(b.size() / 2);
                    return scrambleCopy(b, kKey);
                  },
                  false, "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"wrongKey", [](std::vector<uint8_t> b) { return scrambleCopy(b, kKey + 1); }, false,
                  "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"storedPlain", [](std::vector<uint8_t> b) { return b; }, false,
                  "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"tableLiesAboutAnOffset",
                  [](std::vector<uint8_t> b) {
                    putLE64(b, 40, uint64_t(1) << 40);  // first entry's data far past the end
                    return scrambleCopy(b, kKey);
                  },
                  false, "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"tableLiesAboutTheCount",
                  [](std::vector<uint8_t> b) {
                    b[12] = 0xFF;  // more assets than the file holds
                    b[13] = 0xFF;
                    return scrambleCopy(b, kKey);
                  },
                  false, "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, false,
                  "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"cdnTruncated",
                  [](std::vector<uint8_t> b) {
                    // The server manifest has no entry for the bundle in this test, so no listed
                    // size or digest rejects the short body. It fails only when the bundle is
                    // opened.
                    b.resize(100);
                    return scrambleCopy(b, kKey);
                  },
                  true, "load assetbundle 'ui/b.varn3d' faild.abCreateRequest"},
        BadBundle{"cdnMissing", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, true, "HTTP/1.1 404"}),
    [](const auto& info) { return std::string(info.param.label); });

// Nothing is served for ui/b and no file exists, so the CDN answers 404. The log names the full
// address, and no file is left behind from the error response.
TEST_F(UnitFetch, AFetchErrorIsLoggedWithItsUrl) {
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  EXPECT_TRUE(answer.failed);
  EXPECT_TRUE(capture->contains("load assetbundle '" + cdnUrl("ui/b.varn3d") + "' faild.reason = HTTP/1.1 404"));
  EXPECT_FALSE(FileDigest::Exists(dataPath + "ui/b.varn3d"));
}

// One CDN error, then the CDN answers: the requests waiting on the failed
// attempt hear of the failure, and the next request (one made from an error
// callback too) loads the bundle again and gets it.
struct TransientCase {
  const char* label;
  const char* request;   // short name asked for
  const char* asset;     // asset taken from it
  const char* fromCdn;   // the bundle that fails once; the others are in the data folder
  const char* template_; // its one template
  bool pinned;           // the failing bundle is one of the pinned set

  friend void PrintTo(const TransientCase& c, std::ostream* os) { *os << c.label; }
};

class TransientFailure : public UnitFetch, public ::testing::WithParamInterface<TransientCase> {};

TEST_P(TransientFailure, TheNextRequestTriesAgain) {
  const auto& c = GetParam();
  storeBundle("ui/b.varn3d", {templ("b_view")}, kKey);
  storeBundle("common.varn3d", {templ("common_view")}, kKey);
  // Both bundles were stored above and lib/base by SetUp. Removing just the failing one leaves it
  // as the only bundle that has to come from the CDN.
  std::filesystem::remove(dataPath + c.fromCdn);
  const auto bytes = scrambled(c.fromCdn, {templ(c.template_)});
  int attempts = 0;
  // URLs outside the CDN get no scripted answer, which leaves data folder reads working. The
  // counter goes up only for the chosen bundle, so other CDN requests, answered with 404, do not
  // disturb it.
  transport->setHandler([&](const engine::WebRequestInfo& info) -> std::optional<engine::ScriptedResponse> {
    if (info.url.rfind("http://cdn.test/", 0) != 0) return std::nullopt;
    engine::ScriptedResponse response;
    if (info.url != cdnUrl(c.fromCdn)) response.code = 404;
    else if (++attempts == 1) response.error = "Couldn't connect to server";
    else response.body.assign(bytes.begin(), bytes.end());
    return response;
  });

  Answer first, second, fromErrorCallback;
  resources->LoadPrefab(c.request, c.asset, record(first));
  resources->LoadPrefab(c.request, c.asset, record(second));
  // This request is made while the failure is still being reported. It has to start a new attempt:
  // if it joined the failed task, it would get the same error and fromErrorCallback would be
  // marked as failed.
  resources->LoadPrefab(c.request, c.asset, [&](const ObjectArray* objects) {
    if (!objects) resources->LoadPrefab(c.request, c.asset, record(fromErrorCallback));
  });
  ASSERT_TRUE(stepUntil([&] { return first.called && second.called; }));
  EXPECT_TRUE(first.failed);
  EXPECT_TRUE(second.failed);

  ASSERT_TRUE(stepUntil([&] { return fromErrorCallback.called; }));
  ASSERT_FALSE(fromErrorCallback.failed);
  ASSERT_EQ(fromErrorCallback.objects.size(), 1u);
  EXPECT_EQ(objectName(fromErrorCallback.objects[0]), c.asset);

  // Later requests share the loaded bundle.
  Answer later;
  resources->LoadPrefab(c.request, c.asset, record(later));
  ASSERT_TRUE(stepUntil([&] { return later.called; }));
  ASSERT_EQ(later.objects.size(), 1u);
  EXPECT_EQ(objectName(later.objects[0]), c.asset);
  // Three requests shared the failed fetch, and the one from the error callback caused the second,
  // good one. The later request reused that result, as a fetch of its own would make this 3.
  EXPECT_EQ(attempts, 2);
  ASSERT_TRUE(LoadManager::GetUnit(c.fromCdn, true));
  // A pinned bundle must still be marked as kept forever when it loads only on the second attempt,
  // and the others must not gain the mark.
  EXPECT_EQ(LoadManager::GetUnit(c.fromCdn, true)->isForever, c.pinned);
}

// In the dependency case the bundle asked for is on disk and only lib/base fails, which must fail
// the request for b_view as well. Its template_ differs from asset because it only fills the
// bundle served by the CDN.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransientFailure,
    ::testing::Values(TransientCase{"theBundle", "b", "b_view", "ui/b.varn3d", "b_view", false},
                      TransientCase{"aDependency", "b", "b_view", "lib/base.varn3d", "base_view", false},
                      TransientCase{"aPinnedBundle", "common", "common_view", "common.varn3d", "common_view", true}),
    [](const auto& info) { return std::string(info.param.label); });

// A CDN answer that is not the body the server manifest lists: the load
// fails, nothing is stored or recorded, and the next request fetches again.
enum class BadBody { WrongBytes, Short, Long };

class ABodyNotTheListedOne : public UnitFetch, public ::testing::WithParamInterface<BadBody> {};

// The server manifest lists the md5 and size of the good body, and the first answer breaks one or
// both. The second answer is the good body, which must then be loaded and recorded as usual.
TEST_P(ABodyNotTheListedOne, IsNeitherKeptNorRecorded) {
  const auto bytes = scrambled("ui/b.varn3d", {templ("b_view")});
  const std::string md5 = FileDigest::md5(std::string(bytes.begin(), bytes.end()));
  Md5Manager::InitLocal();
  Md5Manager::AddServer("ui/b.varn3d", md5, int(bytes.size()));
  std::vector<uint8_t> bad = bytes;
  switch (GetParam()) {
    // Only the last byte changes, so the size still matches and the digest alone can tell. The
    // other two cases change the length: 3 bytes fewer, or 64 zero bytes after an otherwise
    // complete body.
    case BadBody::WrongBytes: bad.back() ^= 0x5A; break;
    case BadBody::Short: bad.resize(bad.size() - 3); break;
    case BadBody::Long: bad.insert(bad.end(), 64, 0); break;
  }
  int attempts = 0;
  transport->setHandler([&](const engine::WebRequestInfo& info) -> std::optional<engine::ScriptedResponse> {
    if (info.url.rfind("http://cdn.test/", 0) != 0) return std::nullopt;
    engine::ScriptedResponse response;
    // The first CDN request gets the bad body and later ones the good one. The counter needs no
    // check of the path, because lib/base is read from disk and ui/b is the only bundle fetched
    // here.
    const auto& body = ++attempts == 1 ? bad : bytes;
    response.body.assign(body.begin(), body.end());
    return response;
  });
  Answer first;
  resources->LoadPrefab("b", "b_view", record(first));
  ASSERT_TRUE(stepUntil([&] { return first.called; }));
  EXPECT_TRUE(first.failed);
  // A file left here would be preferred over the CDN by the next load, so a bad body must never
  // reach the data folder, nor its digest the local manifest.
  EXPECT_FALSE(std::filesystem::exists(dataPath + "ui/b.varn3d"));
  EXPECT_FALSE(Md5Manager::GetLocalRes("ui/b.varn3d"));

  Answer second;
  resources->LoadPrefab("b", "b_view", record(second));
  ASSERT_TRUE(stepUntil([&] { return second.called; }));
  ASSERT_EQ(second.objects.size(), 1u);
  EXPECT_EQ(objectName(second.objects[0]), "b_view");
  EXPECT_EQ(attempts, 2);
  ASSERT_TRUE(Md5Manager::GetLocalRes("ui/b.varn3d"));
  EXPECT_EQ(Md5Manager::GetLocalRes("ui/b.varn3d")->md5, md5);
}

// The generator gives each case a readable name in the test output instead of an index. Test names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, ABodyNotTheListedOne,
                         ::testing::Values(BadBody::WrongBytes, BadBody::Short, BadBody::Long),
                         [](const auto& info) {
                           switch (info.param) {
                             case BadBody::WrongBytes: return std::string("WrongBytes");
                             case BadBody::Short: return std::string("Short");
                             default: return std::string("Long");
                           }
                         });

// The bundle is used from the fetched bytes, so the load does not depend on the write. Only the
// copy for later runs is lost.
TEST_F(UnitFetch, AStoreThatFailsCostsOnlyTheLocalCopy) {
  const auto bytes = scrambled("ui/b.varn3d", {templ("b_view")});
  const std::string md5 = FileDigest::md5(std::string(bytes.begin(), bytes.end()));
  Md5Manager::InitLocal();
  Md5Manager::AddServer("ui/b.varn3d", md5, int(bytes.size()));
  serve(cdnUrl("ui/b.varn3d") + "?v=" + md5, bytes);
  // A folder where the file should go: the write fails like a full disk would.
  std::filesystem::create_directories(dataPath + "ui/b.varn3d");
  Answer answer;
  resources->LoadPrefab("b", "b_view", record(answer));
  ASSERT_TRUE(stepUntil([&] { return answer.called; }));
  ASSERT_EQ(answer.objects.size(), 1u);
  EXPECT_EQ(objectName(answer.objects[0]), "b_view");
  EXPECT_TRUE(capture->contains("保存文件" + dataPath + "ui/b.varn3d失败"));
  // With no file on disk there must be no local record and no pending save. Otherwise the saved
  // manifest would claim a bundle that the data folder does not have.
  EXPECT_FALSE(LoadManager::appendingToLocalResInfoList);
  EXPECT_FALSE(Md5Manager::GetLocalRes("ui/b.varn3d"));
}

}  // namespace
