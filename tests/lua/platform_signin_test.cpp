// The game-services sign-in as the game's scripts run it: SDKManager calls
// the Java side, which answers as its configuration says (an account, a
// cancelled picker, an error) with "GoogleLoginBack" to the game manager,
// which hands the reply to the one pending script callback. And the inert
// social sign-in with FrendoManager.
#include <nlohmann/json.hpp>

#include "platform/FrendoManager.h"
#include "platform_lua_fixture.h"

namespace {

using luatest::PlatformScripts;

class SignInScripts : public PlatformScripts {
 protected:
  // The game's sign-in: initialise, then sign in; replies are collected.
  void signIn(bool init = true) {
    run(std::string(init ? "SDKManager.QuorraInit(function() inited = true end)\n" : "") + R"(
      replies = {}
      SDKManager.SignInQuorra(function(code, reply) replies[#replies + 1] = {code = code, reply = reply} end)
    )");
  }
  nlohmann::json reply(int i) { return nlohmann::json::parse(text("replies[" + std::to_string(i) + "].reply"), nullptr, false); }
};

TEST_F(SignInScripts, TheConfiguredOutcomeReachesTheScriptOnce) {
  struct Case {
    const char* what;
    const char* meta;
    bool init;
    const char* status;
    const char* field;  // a field of the reply and its value
    nlohmann::json value;
  };
  const Case cases[] = {
      {"an account", R"({"java.signIn.account": "ann@example.org", "java.signIn.playerId": "g-77"})", true, "success",
       "account", "ann@example.org"},
      {"the default account", "{}", true, "success", "playerId", "g-0001"},
      {"the player cancels", R"({"java.signIn.result": "cancel"})", true, "cancel", "code", 12501},
      {"the sign-in fails", R"({"java.signIn.result": "error", "java.signIn.errorCode": 7, "java.signIn.message": "network"})",
       true, "error", "message", "network"},
      {"signIn without loginInit", "{}", false, "error", "code", 10},
      {"a late reply", R"({"java.signIn.delay": 2})", true, "success", "idToken", "id-token-0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.meta);
    run("inited = false");
    signIn(c.init);
    EXPECT_EQ(truth("inited"), c.init);
    EXPECT_EQ(number("#replies"), 0) << "the reply comes from Java, later";
    ASSERT_TRUE(stepUntil("#replies > 0"));
    step(30);
    ASSERT_EQ(number("#replies"), 1);
    EXPECT_EQ(number("replies[1].code"), 1);
    const auto got = reply(1);
    EXPECT_EQ(got.value("status", ""), c.status) << got.dump();
    EXPECT_EQ(got.value(c.field, nlohmann::json()), c.value) << got.dump();
    EXPECT_FALSE(SDKManager::HasPendingSignIn());
  }
}

TEST_F(SignInScripts, RepliesThatFindNoPendingCallbackAreIgnored) {
  // The Java side reports the one sign-in twice: the second finds no callback.
  configure(R"({"java.signIn.replies": 2})");
  signIn();
  ASSERT_TRUE(stepUntil("#replies > 0"));
  step(5);
  EXPECT_EQ(number("#replies"), 1);
  // An empty reply leaves the callback in place for the real one.
  configure(R"({"java.signIn.result": "none"})");
  signIn();
  java::android::SendToHost("GoogleLoginBack", "");
  step(3);
  EXPECT_EQ(number("#replies"), 0);
  EXPECT_TRUE(SDKManager::HasPendingSignIn());
  java::android::SendToHost("GoogleLoginBack", R"({"status":"success"})");
  step();
  EXPECT_EQ(number("#replies"), 1);
}

TEST_F(SignInScripts, ASecondSignInReplacesThePendingOneAndReleasesIt) {
  configure(R"({"java.signIn.delay": 1})");
  run(R"(
    SDKManager.QuorraInit()
    first, second = 0, {}
    watch = setmetatable({}, {__mode = "v"})
    local f = function() first = first + 1 end
    watch.f = f
    SDKManager.SignInQuorra(f)
    f = nil
    SDKManager.SignInQuorra(function(code, reply) second[#second + 1] = reply end)
  )");
  // Nothing holds the first callback any more once the frame ends.
  step();
  run("collectgarbage('collect'); collectgarbage('collect')");
  EXPECT_TRUE(truth("watch.f == nil")) << "the replaced callback is still referenced";
  // Both requests reached Java and both are answered: the first reply goes to
  // the pending (second) callback, the other finds none.
  EXPECT_EQ(activityCalls(), (std::vector<std::string>{"loginInit", "signIn", "signIn"}));
  ASSERT_TRUE(stepUntil("#second > 0"));
  step(20);
  EXPECT_EQ(number("#second"), 1);
  EXPECT_EQ(number("first"), 0);
}

TEST_F(SignInScripts, QuorraInitWithoutACallbackOnlyCallsJava) {
  configure("{}");
  run("SDKManager.QuorraInit()");
  EXPECT_EQ(activityCalls(), (std::vector<std::string>{"loginInit"}));
  EXPECT_EQ(java::android::pendingHostMessages() + java::android::pendingJavaTasks(), 0u);
  EXPECT_FALSE(SDKManager::HasPendingSignIn());
}

TEST_F(SignInScripts, ConfiguredJavaErrors) {
  // loginInit's error goes to the on-screen log and the callback is not called.
  configure(R"({"java.signIn.initError": "no client id"})");
  expectInitErrorShown();
  // signIn's error reaches the script, which may catch it.
  configure(R"({"java.signIn.throw": "play services missing"})");
  run(R"(
    local ok, err = pcall(SDKManager.SignInQuorra, function() end)
    assert(not ok and tostring(err):find("play services missing"), tostring(err))
  )");
}

TEST_F(SignInScripts, TheSocialSignInIsInertAndBelongsToTheDesktopStoreChannel) {
  struct Case {
    const char* what;
    engine::Platform platform;
    int channel;
    bool active;
  };
  const Case cases[] = {
      {"desktop store on Android", engine::Platform::Android, 1100, true},
      {"desktop store on iOS", engine::Platform::IOS, 1100, true},
      {"another channel", engine::Platform::Android, 4, false},
      {"desktop store off the phone", engine::Platform::Desktop, 1100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrendoManager::reset();
    engine::Application::setPlatform(c.platform);
    AppConst::socketType = c.channel;
    java::Bridge::clearCalls();
    run(R"(
      called = false
      SDKManager.FrendoInit(function() called = true end)
      SDKManager.SignInFrendo(function() called = true end)
      FrendoManager.loginResult = "r-1"
      FrendoManager.PlayerData = "p-1"
      FrendoManager.ShareLink("u", "t", "d", "p", function() called = true end)
      FrendoManager.FeedShare("to", "l", "n", "c", "d", "p", "m", function() called = true end)
      FrendoManager.GetAppLink(function() called = true end)
      FrendoManager.CallFrendoPlayerData()
      assert(FrendoManager.GetLoginResult() == "" and FrendoManager.IsLoggedIn() == false)
      assert(SDKManager.FrendoIsLoggedIn() == false)
    )");
    step(3);
    EXPECT_FALSE(truth("called"));
    const std::string result = c.active ? "r-1" : "";
    EXPECT_EQ(text("SDKManager.GetFrendoLoginResult()"), result);
    EXPECT_EQ(text("SDKManager.FrendoLoginData()"), result);
    EXPECT_EQ(text("SDKManager.FrendoPlayerData()"), c.active ? "p-1" : "");
    EXPECT_EQ(static_cast<bool>(FrendoManager::loginBack), c.active) << "the login callback is kept, never called";
    EXPECT_TRUE(java::Bridge::calls().empty());
  }
}

TEST_F(SignInScripts, TheSocialSdkHandlersLogAndCallTheInitCallbackOnce) {
  int inits = 0;
  FrendoManager::initBack = [&] { ++inits; };
  FrendoManager::OnInitComplete();
  FrendoManager::OnInitComplete();
  EXPECT_EQ(inits, 1);
  FrendoManager::OnGameVisibility(false);
  EXPECT_TRUE(log.contains("LogOnScreen:Success - OnInitComplete"));
  EXPECT_TRUE(log.contains("LogOnScreen:Success - Check log for details"));
}

}  // namespace
