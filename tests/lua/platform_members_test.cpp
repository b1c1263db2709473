// Every script-visible member of the platform services, called as the game's
// scripts call it (arguments of the types scripts pass, callbacks left out
// where they may be), on the phone the services run on.
#include "launcher/LaunchServices.h"
#include "platform_lua_fixture.h"

namespace {

using luatest::PlatformScripts;

// Runs Lua snippets against the script classes of the platform services and leaves the verdict to
// the asserts inside the snippets. SetUp takes the Android phone, the bindings and the managers
// from PlatformScripts and adds the sign-in channel. The one test then puts the attribution
// tracker on the managers object, gives it a frame and hands the table of snippets to runAll. A
// row without an assert checks only that its calls run without a script error.
class PlatformMembers : public PlatformScripts {
 protected:
  void SetUp() override {
    PlatformScripts::SetUp();
    // FrendoManager's PlayerData and loginResult come back through SDKManager on this channel on a
    // phone. On another channel, such as 4, the getters give empty strings, and the last assert of
    // the FrendoManager row, which expects "p" and "r", would fail.
    AppConst::socketType = 1100;  // the channel of the social sign-in
  }
};

TEST_F(PlatformMembers, EveryMemberIsReachableFromScripts) {
  // The social sign-in row expects empty strings from the same SDKManager getters that the
  // FrendoManager row fills with "p" and "r", so keep it above that row. Rows that set a field
  // read it back afterwards, directly or through SDKManager.
  const Snippet cases[] = {
      {"SDKManager: manager and analytics", R"(
        LuaHelper.GetSDKManager():InitSDK()
        SDKManager.Metrona_start("app-1", "4", "v1.2.3.10000", false)
        SDKManager.Metrona_setUser("u1", 1, 2, 30, "Ann")
        SDKManager.Metrona_setLevel(3)
        SDKManager.Metrona_setServer("s1"))"},
      {"SDKManager: game-services sign-in", R"(
        SDKManager.QuorraInit(function() end)
        SDKManager.SignInQuorra(function(code, reply) end)
        assert(SDKManager.QRPlayerData() == "")
        SDKManager.GoogleSignOut()
        assert(SDKManager.GoogleIsLoggedIn() == false))"},
      {"SDKManager: social sign-in", R"(
        SDKManager.FrendoInit(function() end)
        SDKManager.SignInFrendo(function() end)
        assert(SDKManager.GetFrendoLoginResult() == "" and SDKManager.FrendoLoginData() == "")
        assert(SDKManager.FrendoPlayerData() == "" and SDKManager.FrendoIsLoggedIn() == false))"},
      {"SDKManager: partner hooks", R"(
        SDKManager.zelLogin()
        SDKManager.zelReportRoleData("r1", "Ann", "3", "z1", "Zone 1")
        SDKManager.zelExit()
        SDKManager.OpenURL("https://example.org")
        SDKManager.SdkReportRoleData("{}")
        SDKManager.SdkEnterServer("{}")
        SDKManager.SdkCreateRole("{}")
        SDKManager.SdkLogout()
        SDKManager.SdkExit()
        SDKManager.SdkLogin())"},
      {"attribution tracker", R"(
        local t = TracklyManager.Instance
        t:TrackEvent("e", "{}")
        t.isEnable = true
        t.tokenSent = true
        TracklyManager.isTest = true
        assert(t.isReady == true and t.isEnable and t.tokenSent and TracklyManager.isTest))"},
      {"crash reporter and analytics events", R"(
        Util.SetKrasoUseId("u1")
        Util.SelfTrackEvent("game_test"))"},
      {"iOS analytics bridge", R"(
        VantriiOSManager.login("a1")
        VantriiOSManager.logout()
        VantriiOSManager.track("e", "{}")
        VantriiOSManager.timeEvent("e")
        VantriiOSManager.setSuperProperties("{}")
        assert(VantriiOSManager.getDistinctId() == ""))"},
      {"FrendoManager", R"(
        assert(FrendoManager.GetLoginResult() == "" and FrendoManager.IsLoggedIn() == false)
        FrendoManager.CallFrendoPlayerData()
        FrendoManager.ShareLink("u", "t", "d", "p")
        FrendoManager.FeedShare("to", "l", "n", "c", "d", "p", "m")
        FrendoManager.GetAppLink()
        FrendoManager.PlayerData = "p"
        FrendoManager.loginResult = "r"
        assert(SDKManager.FrendoPlayerData() == "p" and SDKManager.FrendoLoginData() == "r"))"},
      {"QuilloAdsManager", R"(
        QuilloAdsManager.SetDebug(false)
        QuilloAdsManager.luaFun = function() end
        assert(type(QuilloAdsManager.luaFun) == "function")
        QuilloAdsManager.Init()
        assert(QuilloAdsManager.isInited == true)
        QuilloAdsManager.Fetch()
        assert(QuilloAdsManager.IsAvailable() == false)
        QuilloAdsManager.Show()
        QuilloAdsManager.Callback("reelplay", "ad_closed")
        QuilloAdsManager.ThrowAnError()
        QuilloAdsManager.luaFun = nil
        assert(QuilloAdsManager.luaFun == nil))"},
      {"AgentManager", R"(
        AgentManager.Init()
        AgentManager.Show()
        AgentManager.Pause(false)
        AgentManager.isInited = true
        assert(AgentManager.isRewardedVideoAvailable() == false and AgentManager.isInited))"},
  };
  // The tracker row reads TracklyManager.Instance and expects isReady to be true, so the tracker
  // is created and given one frame before any snippet runs.
  launch::CreateTracker(*managers);
  step();
  runAll(cases);
}

}  // namespace
