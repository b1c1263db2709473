// AppConst as scripts see it: the global static class `AppConst` with every
// operation but InitMeta and GetBuildConfig, every setting read/write, and
// the constants and FrameworkRoot read-only; the channel values as the
// read-only table `PlatformConfig`.
#include <stdexcept>

#include "core/AppConst.h"
#include "lua/bind/Class.h"

namespace lua {

// Publishes two C++ classes to the script state, with one builder chain for each. Constants go in
// as values when this function runs, while settings go in as pointers to the static members, so a
// script assignment lands in the same variable that C++ code reads. The parsed game config
// differs: it crosses as JSON text through a getter and a setter, so a script works on a copy and
// has to assign the text back to change anything. Operations are bound straight to the static
// functions, with no wrapper in between.
void RegisterAppConst(State& state) {
  using A = AppConst;
  // The quoted names are what scripts depend on, and they are separate from the C++ identifiers
  // beside them. A member can be renamed in C++ as long as its string stays, but changing a string
  // breaks the scripts that use it. This holds for odd spellings such as "lantency" and
  // "iOSBeHigherThen13" too. A new setting stays invisible to scripts until it gets a line in this
  // chain.
  Class<A>(state, "AppConst")
      // constants
      .constant("ExampleMode", A::ExampleMode)
      .constant("APPID", A::APPID)
      .constant("LuaByteMode", A::LuaByteMode)
      .constant("TimerInterval", A::TimerInterval)
      .constant("GameFrameRate", A::GameFrameRate)
      .constant("CommonPrefabs", A::CommonPrefabs)
      .constant("SharedAssets", A::SharedAssets)
      .constant("AlertPrefabs", A::AlertPrefabs)
      .constant("AppName", A::AppName)
      .constant("LuaTempDir", A::LuaTempDir)
      .constant("AppPrefix", A::AppPrefix)
      .constant("AssetDir", A::AssetDir)
      .constant("GAME_WIDTH", A::GAME_WIDTH)
      .constant("GAME_HEIGHT", A::GAME_HEIGHT)
      .property("FrameworkRoot", &A::FrameworkRoot)
      // run-time settings
      .field("IsEncryptAb", &A::IsEncryptAb)
      .field("DebugMode", &A::DebugMode)
      .field("PLATFORM", &A::PLATFORM)
      .field("big_v", &A::big_v)
      .field("version", &A::version)
      .field("UpdateMode", &A::UpdateMode)
      .field("LuaBundleMode", &A::LuaBundleMode)
      .field("LuaOK", &A::LuaOK)
      .field("GameSpeed", &A::GameSpeed)
      .field("ExtName", &A::ExtName)
      .field("extNew", &A::extNew)
      .field("systemLanguage", &A::systemLanguage)
      .field("BATTLE_CAMERA", &A::BATTLE_CAMERA)
      .field("UserId", &A::UserId)
      .field("clientConfig", &A::clientConfig)
      .field("settings", &A::settings)
      .field("socketType", &A::socketType)
      .field("SocketPort", &A::SocketPort)
      .field("SocketAddress", &A::SocketAddress)
      .field("HttpAddress", &A::HttpAddress)
      .field("WebUrl", &A::WebUrl)
      .field("cdnHost", &A::cdnHost)
      .field("cdnIdx", &A::cdnIdx)
      .field("cdnHostErrorCount", &A::cdnHostErrorCount)
      .field("PackageUrl", &A::PackageUrl)
      .field("dist_id", &A::dist_id)
      .field("uid", &A::uid)
      .field("auth_token", &A::auth_token)
      .field("login_token", &A::login_token)
      .field("tracklyId", &A::tracklyId)
      .field("notices", &A::notices)
      .field("device_type", &A::device_type)
      .field("loggedIn", &A::loggedIn)
      .field("lang", &A::lang)
      .field("clickInterval", &A::clickInterval)
      .field("GC_TIME", &A::GC_TIME)
      .field("GC_INTERVAL", &A::GC_INTERVAL)
      .field("GC_COUNT_ONCE", &A::GC_COUNT_ONCE)
      .field("gc_type", &A::gc_type)
      .field("serverState", &A::serverState)
      .field("boolKrasoInited", &A::boolKrasoInited)
      .field("loadBaseDataInLua", &A::loadBaseDataInLua)
      .field("baseDataMaxEntrySize", &A::baseDataMaxEntrySize)
      .field("betaVer", &A::betaVer)
      .field("betaVers", &A::betaVers)
      .field("appVer", &A::appVer)
      .field("resVer", &A::resVer)
      .field("cdns", &A::cdns)
      .field("open_gameload", &A::open_gameload)
      .field("ClientVersion", &A::ClientVersion)
      .field("lantency", &A::lantency)
      // The parsed game/config.txt, as JSON text (nil when there is none).
      .property(
          "gameConfig",
          []() -> std::optional<std::string> {
            // The pointer is null when no config is loaded, so this test has to come before the
            // dereference below.
            if (!A::gameConfig) return std::nullopt;
            // The whole tree is serialised again on each read. A script that needs several values
            // does better to read the property once, decode it and keep the result.
            return A::gameConfig->dump();
          },
          [](std::optional<std::string> text) {
            // Assigning nil drops the config, and the next read gives nil again. An empty string
            // is not nil: it goes on to the parser like other text.
            if (!text) {
              A::gameConfig = nullptr;
              return;
            }
            // Receives the parser's explanation, which the exception below passes on to the
            // script.
            std::string error;
            auto node = A::JsonNode::parse(*text, &error);
            // Throwing before the assignment keeps the old config in place. For example, assigning
            // the cut-off text "{" raises an error, and a later read still returns the previous
            // JSON.
            if (!node) throw std::invalid_argument("not JSON: " + error);
            // Replaces the whole tree and merges nothing: keys that the new text lacks are gone
            // afterwards.
            A::gameConfig = std::move(node);
          })
      .field("enableReporter", &A::enableReporter)
      .field("iOSTestType", &A::iOSTestType)
      .field("cn_pt147", &A::cn_pt147)
      .field("httpAddrs", &A::httpAddrs)
      .field("iOSBeHigherThen13", &A::iOSBeHigherThen13)
      // operations
      .method("Init", &A::Init)
      .method("GetMetaValueString", &A::GetMetaValueString)
      .method("GetMetaValueInt", &A::GetMetaValueInt)
      .method("SetOverseasHttpAddress", &A::SetOverseasHttpAddress)
      .method("SetCdn", &A::SetCdn)
      .method("ReGetCdnHost", &A::ReGetCdnHost)
      .method("RefreshCdnUrl", &A::RefreshCdnUrl)
      .method("InitCdn", &A::InitCdn)
      .method("SetWebUrl", &A::SetWebUrl)
      .method("SetSocketType", &A::SetSocketType)
      .method("isTs", &A::isTs)
      .method("isBanshu", &A::isBanshu)
      .method("IsBeta", &A::IsBeta)
      .method("IsIOSBeta", &A::IsIOSBeta)
      .method("IsTsIOSBeta", &A::IsTsIOSBeta)
      .method("Is147", &A::Is147)
      .method("IsGoogleTest", &A::IsGoogleTest)
      .method("IsGoogle", &A::IsGoogle);

  using P = PlatformConfig;
  // ToInt turns the channel values into plain integers, so scripts compare and store them as
  // numbers. Nothing here walks the enumeration, so a channel added in C++ needs its own line
  // before scripts can name it.
  Class<P>(state, "PlatformConfig")
      .constant("lan_test", ToInt(P::lan_test))
      .constant("store_test", ToInt(P::store_test))
      .constant("store_release", ToInt(P::store_release))
      .constant("lan_test_ios", ToInt(P::lan_test_ios))
      .constant("ios_trial", ToInt(P::ios_trial))
      .constant("review_build", ToInt(P::review_build))
      .constant("domestic_test", ToInt(P::domestic_test))
      .constant("alt_store_a", ToInt(P::alt_store_a))
      .constant("alt_store_b", ToInt(P::alt_store_b))
      .constant("desktop_store", ToInt(P::desktop_store))
      .constant("partner_ios_b", ToInt(P::partner_ios_b))
      .constant("ios_overseas", ToInt(P::ios_overseas))
      .constant("partner_a", ToInt(P::partner_a))
      .constant("partner_b", ToInt(P::partner_b))
      .constant("partner_c", ToInt(P::partner_c))
      .constant("partner_ios_c", ToInt(P::partner_ios_c))
      .constant("domestic_test_ios", ToInt(P::domestic_test_ios));
}

}  // namespace lua
