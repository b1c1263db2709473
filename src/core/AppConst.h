// AppConst: the process-wide settings record of the client host. Static
// members only: constants, run-time settings with their built-in defaults,
// values filled from the package meta-data (Android) or game/config.txt
// (iOS), values filled by the status reply, and the CDN host rotation.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PlatformConfig.h"

namespace java {
class Ref;
}

class AppConst {
 public:
  using StringList = std::vector<std::string>;

  // A parsed JSON document (game/config.txt); opaque so this header stays light.
  class JsonNode {
   public:
    // Null (and `error` filled) when the text is not JSON.
    static std::shared_ptr<const JsonNode> parse(std::string_view text, std::string* error = nullptr);
    ~JsonNode();
    bool isObject() const;
    bool contains(const std::string& key) const;
    // A string member as it is; a number or boolean as its JSON text; else nullopt.
    std::optional<std::string> stringValue(const std::string& key) const;
    // An integer member that fits an int; else nullopt.
    std::optional<int> intValue(const std::string& key) const;
    std::string dump() const;

   private:
    JsonNode();
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };

  // ---- constants ----
  static constexpr bool ExampleMode = true;
  static const std::string APPID;  // deployment value (Deployment::appId)
  static constexpr bool LuaByteMode = false;
  static constexpr int TimerInterval = 1;
  static constexpr int GameFrameRate = 30;
  static inline const std::string CommonPrefabs = "common.varn3d";
  static inline const std::string SharedAssets = "shared_asset.varn3d";
  static inline const std::string AlertPrefabs = "alert.varn3d";
  static inline const std::string AppName = "Velmor";
  static inline const std::string LuaTempDir = "Lua/";
  static inline const std::string AppPrefix = "Velmor_";
  static inline const std::string AssetDir = "StreamingAssets";
  static constexpr int GAME_WIDTH = 1334;
  static constexpr int GAME_HEIGHT = 750;

  // ---- run-time settings, in declaration order ----
  static bool IsEncryptAb;
  static bool DebugMode;
  static std::string PLATFORM;
  static int big_v;
  static std::string version;
  static bool UpdateMode;
  static bool LuaBundleMode;
  static bool LuaOK;
  static int GameSpeed;
  static std::string ExtName;
  static std::string extNew;
  static int systemLanguage;
  static float BATTLE_CAMERA;
  static std::string UserId;
  static std::string clientConfig;
  static std::optional<StringList> settings;
  static int socketType;
  static int SocketPort;
  static std::string SocketAddress;
  static std::string HttpAddress;
  static std::string WebUrl;  // always ends in "/" once set
  static std::string cdnHost; // scheme and host, no trailing "/"
  static int cdnIdx;
  static int cdnHostErrorCount;
  static std::string PackageUrl;
  static int dist_id;
  static std::string uid;
  static std::string auth_token;
  static std::string login_token;
  static std::string tracklyId;
  static std::string notices;
  static int device_type;
  static bool loggedIn;
  static std::string lang;
  static float clickInterval;
  static float GC_TIME;
  static float GC_INTERVAL;
  static int GC_COUNT_ONCE;
  static bool gc_type;
  static int serverState;
  static bool boolKrasoInited;
  static bool loadBaseDataInLua;
  // Bytes one base-data table may inflate to; a larger entry fails the unpack.
  static int baseDataMaxEntrySize;
  static std::optional<std::string> betaVer;
  static std::optional<StringList> betaVers;
  static std::optional<std::string> appVer;
  static std::optional<std::string> resVer;
  static std::optional<StringList> cdns;
  static int open_gameload;
  static int ClientVersion;
  static int lantency;
  static java::Ref metaData;  // the cached meta-data bundle (include engine/JavaBridge.h to use it)
  static std::shared_ptr<const JsonNode> gameConfig;
  static bool enableReporter;
  static int iOSTestType;
  static bool cn_pt147;
  static std::optional<StringList> httpAddrs;
  static bool iOSBeHigherThen13;
  static bool isTest;

  // ---- operations ----
  static std::string FrameworkRoot();
  static void Init();
  static void InitMeta();
  static std::string GetMetaValueString(const std::string& metaName);
  static int GetMetaValueInt(const std::string& metaName);
  static std::string GetBuildConfig(const std::string& name);
  // The longest status reply or resource manifest a request reads, in bytes:
  // the meta-data integer "max_reply_kb" (KiB) when positive, else 8 MiB.
  static constexpr long long kDefaultMaxReplyBytes = 8ll << 20;
  static long long MaxReplyBytes();
  static void SetOverseasHttpAddress();
  static bool SetCdn();
  static bool ReGetCdnHost();
  static void RefreshCdnUrl();
  static void InitCdn(const std::string& fileName);
  static void SetWebUrl(const std::string& fileName);
  static void SetSocketType(int v);
  static bool isTs();
  static bool isBanshu();
  static bool IsBeta();
  static bool IsIOSBeta();
  static bool IsTsIOSBeta();
  static bool Is147();
  static bool IsGoogleTest();
  static bool IsGoogle();

  // iOS: reads the package's "game/config.txt" into gameConfig (logs
  // "config:" + text). Does nothing elsewhere or when the file is absent;
  // text that is not JSON logs an error and leaves gameConfig unset.
  static void LoadGameConfig();

  // Every setting back to its initial value; for tests that reuse a process.
  static void reset();

 private:
  // Partner-edition flag, read once from the meta-data.
  static bool isTsFlag;
  static bool isTsFlagRead;
};
