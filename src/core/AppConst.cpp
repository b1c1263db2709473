// AppConst: settings, meta-data lookups and the CDN host rotation.
#include "core/AppConst.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Application.h"
#include "core/Deployment.h"
#include "core/Folders.h"
#include "core/HostLog.h"
#include "engine/JavaBridge.h"
#include "engine/StateReset.h"
#include "engine/Text.h"

using engine::Application;
using engine::Platform;

// Every setting with its initial value. One table for the definitions and
// for reset(), so the two can never disagree.
#define VELMOR_APPCONST_SETTINGS(X)                                                    \
  X(bool, IsEncryptAb, true)                                                           \
  X(bool, DebugMode, false)                                                            \
  X(std::string, PLATFORM, "local")                                                    \
  X(int, big_v, 1)                                                                     \
  X(std::string, version, "1.1.1")                                                     \
  X(bool, UpdateMode, false)                                                           \
  X(bool, LuaBundleMode, false)                                                        \
  X(bool, LuaOK, false)                                                                \
  X(int, GameSpeed, 1)                                                                 \
  X(std::string, ExtName, ".varn3d")                                                   \
  X(std::string, extNew, "")                                                           \
  X(int, systemLanguage, 0)                                                            \
  X(float, BATTLE_CAMERA, 2.7f)                                                        \
  X(std::string, UserId, "")                                                           \
  X(std::string, clientConfig, "")                                                     \
  X(std::optional<AppConst::StringList>, settings, std::nullopt)                       \
  X(int, socketType, 2)                                                                \
  X(int, SocketPort, 10081)                                                            \
  X(std::string, SocketAddress, Deployment::current().devServer)                       \
  X(std::string, HttpAddress, "http://" + Deployment::current().devGateway + "/appz/") \
  X(std::string, WebUrl, "")                                                           \
  X(std::string, cdnHost, "")                                                          \
  X(int, cdnIdx, 0)                                                                    \
  X(int, cdnHostErrorCount, 0)                                                         \
  X(std::string, PackageUrl, "")                                                       \
  X(int, dist_id, 1)                                                                   \
  X(std::string, uid, "")                                                              \
  X(std::string, auth_token, "")                                                       \
  X(std::string, login_token, "")                                                      \
  X(std::string, tracklyId, "")                                                        \
  X(std::string, notices, "")                                                          \
  X(int, device_type, 0)                                                               \
  X(bool, loggedIn, false)                                                             \
  X(std::string, lang, "en_US")                                                        \
  X(float, clickInterval, 0.25f)                                                       \
  X(float, GC_TIME, 5.0f)                                                              \
  X(float, GC_INTERVAL, 0.2f)                                                          \
  X(int, GC_COUNT_ONCE, 2)                                                             \
  X(bool, gc_type, true)                                                               \
  X(int, serverState, 1)                                                               \
  X(bool, boolKrasoInited, false)                                                      \
  X(bool, loadBaseDataInLua, false)                                                    \
  X(int, baseDataMaxEntrySize, 64 * 1024 * 1024)                                       \
  X(std::optional<std::string>, betaVer, std::nullopt)                                 \
  X(std::optional<AppConst::StringList>, betaVers, std::nullopt)                       \
  X(std::optional<std::string>, appVer, std::nullopt)                                  \
  X(std::optional<std::string>, resVer, std::nullopt)                                  \
  X(std::optional<AppConst::StringList>, cdns, std::nullopt)                           \
  X(int, open_gameload, 0)                                                             \
  X(int, ClientVersion, 1004)                                                          \
  X(int, lantency, 0)                                                                  \
  X(java::Ref, metaData, java::Ref())                                                  \
  X(std::shared_ptr<const AppConst::JsonNode>, gameConfig, nullptr)                    \
  X(bool, enableReporter, false)                                                       \
  X(int, iOSTestType, 0)                                                               \
  X(bool, cn_pt147, false)                                                             \
  X(std::optional<AppConst::StringList>, httpAddrs, std::nullopt)                      \
  X(bool, iOSBeHigherThen13, false)                                                    \
  X(bool, isTest, false)                                                               \
  X(bool, isTsFlag, false)                                                             \
  X(bool, isTsFlagRead, false)

// Turns a table row into a definition, so X(int, cdnIdx, 0) becomes int AppConst::cdnIdx = 0. The
// rows are initialised in table order before main runs, and two of them call
// Deployment::current(), which must therefore work that early. A type with a comma of its own
// would split into two macro arguments; give it an alias first.
#define VELMOR_DEFINE_SETTING(type, name, init) type AppConst::name = init;
VELMOR_APPCONST_SETTINGS(VELMOR_DEFINE_SETTING)
#undef VELMOR_DEFINE_SETTING

const std::string AppConst::APPID = Deployment::current().appId;

// Expands the same table into assignments. This also drops the Java reference and the parsed
// config, and clears cached answers such as betaVers and isTsFlagRead, so they are worked out
// afresh on next use. APPID is const and outside the table, so it stays.
void AppConst::reset() {
#define VELMOR_RESET_SETTING(type, name, init) name = init;
  VELMOR_APPCONST_SETTINGS(VELMOR_RESET_SETTING)
#undef VELMOR_RESET_SETTING
}

const engine::StateReset settingsReset(&AppConst::reset);

// ---- JsonNode ----

struct AppConst::JsonNode::Impl {
  // Defined here so that the JSON library's type stays in this source file.
  nlohmann::json doc;
};

AppConst::JsonNode::JsonNode() : impl_(std::make_unique<Impl>()) {}
// Defined after Impl because the owning pointer needs the complete type to delete it.
AppConst::JsonNode::~JsonNode() = default;

// Returns null for malformed text, the empty string included, and puts the parser's message into
// error when the caller passed one. Callers get a const node, so a parsed document can be shared
// without being changed.
std::shared_ptr<const AppConst::JsonNode> AppConst::JsonNode::parse(std::string_view text, std::string* error) {
  std::shared_ptr<JsonNode> node(new JsonNode());
  try {
    node->impl_->doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return node;
}

bool AppConst::JsonNode::isObject() const { return impl_->doc.is_object(); }

// Gives false for a document that is not an object, such as a top-level array. The value getters
// call this before using [], which is no test for a missing key in nlohmann::json.
bool AppConst::JsonNode::contains(const std::string& key) const {
  return impl_->doc.is_object() && impl_->doc.contains(key);
}

std::optional<std::string> AppConst::JsonNode::stringValue(const std::string& key) const {
  if (!contains(key)) return std::nullopt;
  const auto& v = impl_->doc[key];
  if (v.is_string()) return v.get<std::string>();
  // Numbers and booleans come back as their JSON text: 7 gives "7" and true gives "true". Null,
  // arrays and objects count as no value.
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

// Gives a value only for a JSON integer that fits an int. Text such as "5" and fractions such as
// 2.0 are refused, not converted.
std::optional<int> AppConst::JsonNode::intValue(const std::string& key) const {
  if (!contains(key)) return std::nullopt;
  const auto& v = impl_->doc[key];
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    // Compared as unsigned, since a value above the int64 range would turn negative if read as
    // signed and could slip through. 3000000000 exceeds 2147483647 and gives no value.
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
  } else if (v.get<int64_t>() < std::numeric_limits<int>::min() || v.get<int64_t>() > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(v.get<int64_t>());
}

std::string AppConst::JsonNode::dump() const { return impl_->doc.dump(); }

// ---- meta-data ----

std::string AppConst::FrameworkRoot() { return Application::dataPath() + "/" + AppName; }

// Fetches the application's meta-data bundle through the Java bridge and keeps it, so later calls
// return at once. On failure metaData stays empty and the next lookup tries again.
void AppConst::InitMeta() {
  if (Application::platform() != Platform::Android || metaData) return;
  try {
    java::Ref activity = java::Bridge::findClass(java::android::kPlayerClass).get<java::Ref>("currentActivity");
    java::Ref packageManager = activity.call<java::Ref>("getPackageManager");
    // Android fills ApplicationInfo.metaData only when this flag is passed.
    int32_t flags = java::Bridge::findClass(java::android::kPackageManagerClass).get<int32_t>("GET_META_DATA");
    java::Ref info = packageManager.call<java::Ref>("getApplicationInfo", Application::identifier(), flags);
    metaData = info.get<java::Ref>("metaData");
  } catch (const std::exception& e) {
    metaData = java::Ref();
    HostLog::LogError(std::string("InitMeta:") + e.what());
  }
}

// The setting is in kilobytes. A missing or unreadable entry arrives as 0 and, like a negative
// one, selects the default. The cast comes before the multiplication because 4194304 * 1024 is
// already too large for a 32-bit int.
long long AppConst::MaxReplyBytes() {
  const int kb = GetMetaValueInt("max_reply_kb");
  return kb > 0 ? static_cast<long long>(kb) * 1024 : kDefaultMaxReplyBytes;
}

// Gives an empty string for a failed or missing lookup and on other platforms, so callers treat
// empty as "not set". Android reads the manifest's meta-data; iOS reads gameConfig, which
// LoadGameConfig must have filled before.
std::string AppConst::GetMetaValueString(const std::string& metaName) {
  switch (Application::platform()) {
    case Platform::Android: {
      InitMeta();
      if (!metaData) {
        HostLog::LogErrorFormat("metaData is null. get metaName={0} failed.", {metaName});
        return "";
      }
      try {
        std::string value = metaData.call<std::string>("getString", metaName);
        HostLog::Log("GetMetaValue:" + metaName + "__" + value);
        return value;
      } catch (const std::exception& e) {
        HostLog::LogError(std::string("GetMetaValueString error:") + e.what() + "," + metaName);
        return "";
      }
    }
    case Platform::IOS:
      if (gameConfig) {
        if (auto value = gameConfig->stringValue(metaName)) return *value;
      }
      return "";
    default:
      return "";
  }
}

// Returns 0 for a missing entry, a failed lookup and a real 0 alike, so a caller cannot tell them
// apart and has to treat 0 as "not set".
int AppConst::GetMetaValueInt(const std::string& metaName) {
  switch (Application::platform()) {
    case Platform::Android: {
      InitMeta();
      if (!metaData) {
        HostLog::LogErrorFormat("metaData not found. get metaName={0} failed.", {metaName});
        return 0;
      }
      try {
        int value = metaData.call<int32_t>("getInt", metaName);
        HostLog::Log("GetMetaValue:" + metaName + "__" + std::to_string(value));
        return value;
      } catch (const std::exception& e) {
        HostLog::LogError(std::string("GetMetaValueInt error:") + e.what() + "," + metaName);
        return 0;
      }
    }
    case Platform::IOS:
      if (!gameConfig) {
        HostLog::LogErrorFormat("gameConfig not found. get metaName={0} failed.", {metaName});
        return 0;
      }
      if (!gameConfig->contains(metaName)) {
        HostLog::LogWarningFormat("metaData not contians key. get metaName={0} will return 0.", {metaName});
        return 0;
      }
      // The key exists here, so a 0 from value_or means its value is not an integer that fits an
      // int. That case is not logged, unlike the missing key above.
      return gameConfig->intValue(metaName).value_or(0);
    default:
      return 0;
  }
}

// Reads a static field of the app's generated BuildConfig class. The class is looked up under the
// application identifier, so it has to live in the package of that name; otherwise the error is
// logged and the result is empty.
std::string AppConst::GetBuildConfig(const std::string& name) {
  if (Application::platform() != Platform::Android) return "";
  try {
    std::string value = java::Bridge::findClass(Application::identifier() + ".BuildConfig").get<std::string>(name);
    HostLog::Log("name:" + value);
    return value;
  } catch (const std::exception& e) {
    HostLog::LogError("GetBuildConfig " + name + ":" + e.what());
    return "";
  }
}

// Replaces gameConfig only once the new text has parsed; a missing, empty or malformed file leaves
// the earlier config in place. It has to run before Init on iOS, because Init's meta-data lookups
// read gameConfig there.
void AppConst::LoadGameConfig() {
  if (Application::platform() != Platform::IOS) return;
  const std::string path = Application::streamingAssetsPath() + "/game/config.txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  HostLog::Log("config:" + text);
  if (text.empty()) return;
  std::string error;
  auto node = JsonNode::parse(text, &error);
  if (!node) {
    HostLog::LogError("config: " + path + " is not JSON: " + error);
    return;
  }
  gameConfig = std::move(node);
}

// ---- Init ----

void AppConst::Init() {
  int apptype = GetMetaValueInt("apptype");
  HostLog::Log("apptype=" + std::to_string(apptype));
  // Has to happen before the address switch below, which chooses by socketType. A 0 also stands
  // for a failed lookup, so the table's default is kept then.
  if (apptype != 0) socketType = apptype;

  if (Application::platform() == Platform::IOS) {
    const std::string& os = Application::operatingSystem();
    // Matching from the capital S covers both system names: "iOS 13.1" contains "S 13." and
    // "iPadOS 14.2" contains "S 14.".
    if (os.find("S 13.") != std::string::npos || os.find("S 14.") != std::string::npos) iOSBeHigherThen13 = true;
  }

  std::string packageUrl = GetMetaValueString("PackageUrl");
  if (!packageUrl.empty()) PackageUrl = packageUrl;

  std::string address = GetMetaValueString("address");
  std::string web = GetMetaValueString("web");
  // An address in the meta-data wins over the channel's own list. Without one, the four channels
  // below fill httpAddrs and leave HttpAddress as it was; other channels keep the default address.
  if (address.empty()) {
    switch (socketType) {
      case ToInt(PlatformConfig::store_release):
      case ToInt(PlatformConfig::alt_store_b):
      case ToInt(PlatformConfig::desktop_store):
      case ToInt(PlatformConfig::ios_overseas):
        SetOverseasHttpAddress();
        break;
      default:
        break;
    }
  } else {
    HttpAddress = address;
  }
  // The same "web" entry makes SetCdn return false, so a fixed URL is not replaced by the host
  // rotation.
  if (!web.empty()) WebUrl = web;
}

// Builds a complete new list before storing it, so a repeated call replaces the addresses instead
// of adding to them.
void AppConst::SetOverseasHttpAddress() {
  StringList addrs;
  for (const auto& host : Deployment::current().overseasGateways) addrs.push_back("http://" + host);
  httpAddrs = std::move(addrs);
}

// ---- CDN rotation ----

bool AppConst::SetCdn() {
  if (!GetMetaValueString("web").empty()) return false;
  if (!cdns || cdns->empty()) return false;
  // With an empty URL the RefreshCdnUrl call below finds nothing to rewrite. SetWebUrl later
  // builds the URL from the chosen host.
  WebUrl = "";
  // ReGetCdnHost advances the index before using it, so -1 leads to the first host.
  cdnIdx = -1;
  ReGetCdnHost();
  RefreshCdnUrl();
  // ReGetCdnHost counts its call as a failure, but this was the first choice of a host, so the
  // count starts again from zero.
  cdnHostErrorCount = 0;
  return true;
}

// Counts a failure and moves to the next host for the first three of them; from the fourth on it
// keeps the host and returns false, telling the caller to stop. With two hosts, index 0 and count
// 0, successive calls pick index 1, 0 and 1, then give up. Without a network the failure still
// counts, but the host stays, since changing it would not help.
bool AppConst::ReGetCdnHost() {
  if (!cdns || cdns->empty()) return false;
  ++cdnHostErrorCount;
  if (!Folders::NetAvailable()) {
    HostLog::LogError("no network when change host");
  } else if (cdnHostErrorCount <= 3) {
    ++cdnIdx;
    // Scripts may have written any index: anything outside the list starts over.
    if (cdnIdx < 0 || cdnIdx >= static_cast<int>(cdns->size())) cdnIdx = 0;
    cdnHost = (*cdns)[cdnIdx];
  }
  return cdnHostErrorCount < 4;
}

// Swaps the host part of WebUrl for the current cdnHost. The host is whatever stands before the
// first "assets", less the slash between them: in "hostA/assets/v1/" the word is at 6, so the
// first 5 characters, "hostA", are replaced.
void AppConst::RefreshCdnUrl() {
  if (cdnHost.empty()) return;
  size_t at = WebUrl.find("assets");
  // At 0 there is no host part to replace.
  if (at == std::string::npos || at == 0) return;
  const std::string oldHost = WebUrl.substr(0, at - 1);
  // A URL starting with "/assets" has no host. Searching for an empty string would match without
  // moving forward, and the loop below would not end.
  if (oldHost.empty()) return;
  std::string out;
  size_t from = 0;
  // Continues behind the match in the old text, so a new host that contains the old one, such as
  // "host2" for "host", is not replaced again.
  for (size_t hit; (hit = WebUrl.find(oldHost, from)) != std::string::npos; from = hit + oldHost.size()) {
    out.append(WebUrl, from, hit - from);
    out += cdnHost;
  }
  out.append(WebUrl, from, std::string::npos);
  WebUrl = std::move(out);
  HostLog::Log("RefreshCdnUrl:" + WebUrl);
}

// In test mode WebUrl keeps the value it already has.
void AppConst::InitCdn(const std::string& fileName) {
  if (isTest) return;
  SetWebUrl(fileName);
  HostLog::Log("cdn url " + WebUrl);
}

// Gives the URL the shape RefreshCdnUrl depends on: host, slash, "assets". The name is trimmed so
// stray blanks or line ends do not land in the path.
void AppConst::SetWebUrl(const std::string& fileName) {
  WebUrl = cdnHost + "/assets/" + std::string(engine::Trim(fileName)) + "/";
}

void AppConst::SetSocketType(int v) { socketType = v; }

// ---- channel predicates ----

bool AppConst::isTs() {
  // A separate flag marks the lookup as done, because false is a valid answer. The first result,
  // including the 0 of a failed lookup, holds until reset.
  if (!isTsFlagRead) {
    isTsFlag = GetMetaValueInt("isTessaly") == 1;
    isTsFlagRead = true;
  }
  return isTsFlag;
}

bool AppConst::isBanshu() { return socketType == ToInt(PlatformConfig::review_build) && IsBeta(); }

bool AppConst::IsBeta() {
  if (!betaVer || betaVer->empty()) return false;
  // Splits betaVer at the bars once and keeps the list: "1.2|1.3" becomes "1.2" and "1.3". A later
  // change to betaVer goes unnoticed until betaVers is cleared as well.
  if (!betaVers) {
    StringList parts;
    size_t from = 0;
    while (true) {
      size_t bar = betaVer->find('|', from);
      parts.push_back(betaVer->substr(from, bar == std::string::npos ? std::string::npos : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    betaVers = std::move(parts);
  }
  const std::string& running = Application::version();
  // Versions must match exactly, so "1.2" in the list does not cover "1.2.1".
  for (const auto& v : *betaVers)
    if (v == running) return true;
  return false;
}

bool AppConst::IsIOSBeta() { return IsBeta() && Application::platform() == Platform::IOS; }

bool AppConst::IsTsIOSBeta() { return isTs() && IsBeta() && Application::platform() == Platform::IOS; }

// Like the two checks below, this looks at the current socketType, so the answer is settled only
// after Init has applied apptype, and SetSocketType can change it later.
bool AppConst::Is147() {
  return socketType == ToInt(PlatformConfig::lan_test) || socketType == ToInt(PlatformConfig::lan_test_ios);
}

bool AppConst::IsGoogleTest() { return socketType == ToInt(PlatformConfig::store_test); }

bool AppConst::IsGoogle() { return socketType == ToInt(PlatformConfig::store_release); }
