// The platform services as scripts use them: SDKManager through LuaHelper and
// as a global, the game-services sign-in round trip through the Java side and
// the game manager's "GoogleLoginBack" message, the attribution tracker the
// launcher creates, and the inert iOS analytics bridge.
#include <map>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "core/Facade.h"
#include "framework/GameManager.h"
#include "core/NotiConst.h"
#include "launcher/LaunchServices.h"
#include "platform_lua_fixture.h"
#include "platform/Analytics.h"
#include "engine/HostMessages.h"
#include "engine/JavaBridge.h"
#include "platform/SDKManager.h"
#include "core/HostLog.h"

namespace {

using luatest::PlatformScripts;

class PlatformBindings : public PlatformScripts {
 protected:
  void SetUp() override {
    PlatformScripts::SetUp();
    // As the launcher makes it.
    launch::CreateTracker(*managers);
    step();
  }

  // The activity answers `method` with "" and counts the calls.
  void answer(const std::string& method) {
    java::android::currentActivity()->setMethod(method, [this, method](const java::Args&) {
      ++javaCalls[method];
      return java::Value(std::string());
    });
  }

  std::map<std::string, int> javaCalls;
};

TEST_F(PlatformBindings, ScriptsReachTheSdkManagerTheTrackerAndTheIosBridge) {
  run(R"(
    local sdk = LuaHelper.GetSDKManager()
    assert(sdk ~= nil and SDKManager ~= nil and TracklyManager ~= nil and VantriiOSManager ~= nil)
    sdk:InitSDK()
    SDKManager.Metrona_setUser(1001, 2, 1, 47, "Ann")
    SDKManager.Metrona_setLevel(12)
    SDKManager.Metrona_setServer("s3")
    assert(SDKManager.GoogleIsLoggedIn() == false and SDKManager.QRPlayerData() == "")
    SDKManager.zelReportRoleData("r", "n", "1", "z", "zn")
    SDKManager.SdkLogout()

    local tracker = TracklyManager.Instance
    assert(tracker ~= nil and tracker == LuaHelper.GetTracklyManager())
    assert(tracker.isReady == true and tracker.isEnable == false and TracklyManager.isTest == false)
    tracker:TrackEvent("download_50", '{"p": 50}')

    assert(VantriiOSManager.getDistinctId() == "")
    VantriiOSManager.track("e", "{}")
  )");
  const std::vector<std::string> want = {"sdk.InitSDK()", "metrona.setUser(1001, 2, 1, 18, Ann)", "metrona.setLevel(12)",
                                         "metrona.setServer(s3)", R"(trackly.event(download_50, {"p": 50}))"};
  EXPECT_EQ(AnalyticsLog::texts(), want);
  // Ordinary logging is off here; the iOS bridge's line goes through it.
  HostLog::EnableLog = true;
  run("VantriiOSManager.getDistinctId()");
  EXPECT_TRUE(log.contains("c# getdistinctid："));
}

TEST_F(PlatformBindings, TheAdvertisingIdGoesToTheOnScreenLog) {
  java::android::currentActivity()->setMethod("GetAdvertisingId", [](const java::Args&) {
    return java::Value(std::string("ad-7"));
  });
  run("TracklyManager.Instance:GetAdvertisingId()");
  EXPECT_TRUE(log.contains("LogOnScreen:ad-7"));
}

TEST_F(PlatformBindings, GameServicesSignInRoundTrip) {
  answer("loginInit");
  answer("signIn");
  run(R"(
    inits, replies = 0, {}
    SDKManager.QuorraInit(function() inits = inits + 1 end)
    SDKManager.QuorraInit()  -- without a callback only Java is called
    SDKManager.SignInQuorra(function(code, reply) replies[#replies + 1] = code .. ":" .. reply end)
  )");
  EXPECT_EQ(number("inits"), 1);
  EXPECT_EQ(javaCalls["loginInit"], 2);
  EXPECT_EQ(javaCalls["signIn"], 1);
  // The Java side answers through the game manager: an empty reply keeps the
  // callback, the first real one is delivered, a second finds none.
  for (const char* reply : {"", "token-1", "token-2"}) {
    java::android::SendToHost("GoogleLoginBack", reply);
    step();
  }
  EXPECT_EQ(number("#replies"), 1);
  run(R"(assert(replies[1] == "1:token-1", replies[1]))");
}

TEST_F(PlatformBindings, JavaErrorsOfTheSignIn) {
  java::android::currentActivity()->setThrowing("loginInit", java::Exception("java.lang.IllegalStateException", "no config"));
  java::android::currentActivity()->setThrowing("signIn", java::Exception("java.lang.IllegalStateException", "no client"));
  expectInitErrorShown();
  // signIn's error reaches the script.
  EXPECT_NE(failure("SDKManager.SignInQuorra(function() end)").find("no client"), std::string::npos);
}

TEST_F(PlatformBindings, OffThePhoneAndTheSocialSignInNothingHappens) {
  engine::Application::setPlatform(engine::Platform::Desktop);
  answer("loginInit");
  answer("signIn");
  run(R"(
    called = false
    SDKManager.QuorraInit(function() called = true end)
    SDKManager.SignInQuorra(function() called = true end)
    SDKManager.FrendoInit(function() called = true end)
    SDKManager.SignInFrendo(function() called = true end)
    assert(not called)
    assert(SDKManager.FrendoIsLoggedIn() == false and SDKManager.GetFrendoLoginResult() == "")
    assert(SDKManager.FrendoLoginData() == "" and SDKManager.FrendoPlayerData() == "")
  )");
  EXPECT_TRUE(javaCalls.empty());
  EXPECT_FALSE(SDKManager::HasPendingSignIn());
}

}  // namespace
