// The generic Android calls of the script utility library, the permission
// check and request, and the version code.
#include "AndroidFixture.h"
#include "engine/JavaConfig.h"
#include "platform/AndroidCalls.h"

namespace {

using java::Value;

constexpr const char* kActivity = "com.korvix.bramble2.MainActivity";

class GenericCalls : public AndroidFixture {
 protected:
  void SetUp() override {
    AndroidFixture::SetUp();
    activity()->setMethod("Ping", [this](const java::Args& args) -> Value {
      received = args;
      return std::string("pong");
    });
    java::Bridge::defineClass("com.sdk.Tools")->setMethod("Echo", [this](const java::Args& args) -> Value {
      received = args;
      return args.empty() ? std::string("none") : java::describe(args[0]);
    });
    java::Bridge::clearCalls();
    log.clear();
  }
  java::Args received{Value(std::string("untouched"))};
};

TEST_F(GenericCalls, WithoutArgumentsAnEmptyListAndTheZeroMark) {
  AndroidCalls::CallAndroid("Ping");
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(logTexts(), (std::vector<std::string>{"Ping________0"}));
  EXPECT_EQ(methodCalls(), (std::vector<std::string>{std::string(kActivity) + "#Ping()"}));
}

TEST_F(GenericCalls, LogsAndCallsOfEachForm) {
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::string result;
    std::string logLine;
    std::string record;
  };
  const java::Args args{Value(std::string("a")), Value(int32_t{2})};
  const Case cases[] = {
      {"CallAndroid with args", [&] { AndroidCalls::CallAndroid("Ping", args); return std::string(); }, "", "Ping________1",
       std::string(kActivity) + "#Ping(a, 2)"},
      {"CallAndroidBack", [] { return AndroidCalls::CallAndroidBack("Ping"); }, "pong", "Ping________0",
       std::string(kActivity) + "#Ping()"},
      {"CallAndroidBack with args", [&] { return AndroidCalls::CallAndroidBack("Ping", args); }, "pong", "Ping________1",
       std::string(kActivity) + "#Ping(a, 2)"},
      {"CallAndroidStatic", [] { AndroidCalls::CallAndroidStatic("com.sdk.Tools", "Echo"); return std::string(); }, "",
       "CallAndroidStatic1:com.sdk.Tools_Echo", "com.sdk.Tools.Echo()"},
      {"CallAndroidStatic with args", [&] { AndroidCalls::CallAndroidStatic("com.sdk.Tools", "Echo", args); return std::string(); },
       "", "CallAndroidStatic2:com.sdk.Tools_Echo", "com.sdk.Tools.Echo(a, 2)"},
      {"CallAndroidStaticBack", [] { return AndroidCalls::CallAndroidStaticBack("com.sdk.Tools", "Echo"); }, "none",
       "CallAndroidStatic1:com.sdk.Tools_Echo", "com.sdk.Tools.Echo()"},
      {"CallAndroidStaticBack with args", [&] { return AndroidCalls::CallAndroidStaticBack("com.sdk.Tools", "Echo", args); },
       "a", "CallAndroidStatic2:com.sdk.Tools_Echo", "com.sdk.Tools.Echo(a, 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    java::Bridge::clearCalls();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(logTexts(), std::vector<std::string>{c.logLine});
    EXPECT_EQ(methodCalls(), std::vector<std::string>{c.record});
  }
}

TEST_F(GenericCalls, JavaErrorsReachTheCaller) {
  EXPECT_THROW(AndroidCalls::CallAndroid("Missing"), java::Exception);
  EXPECT_THROW(AndroidCalls::CallAndroidStatic("com.sdk.Absent", "Echo"), java::Exception);
  activity()->setMethod("Number", [](const java::Args&) -> Value { return int32_t{5}; });
  EXPECT_THROW(AndroidCalls::CallAndroidBack("Number"), java::Exception) << "a result that is not a string";
  java::android::setCurrentActivity({});
  EXPECT_THROW(AndroidCalls::CallAndroid("Ping"), java::Exception);
}

TEST_F(GenericCalls, OffAndroidNothingHappens) {
  for (auto platform : {engine::Platform::Desktop, engine::Platform::IOS, engine::Platform::Editor}) {
    SCOPED_TRACE(engine::platformName(platform));
    engine::Application::setPlatform(platform);
    AndroidCalls::CallAndroid("Ping");
    AndroidCalls::CallAndroidStatic("com.sdk.Tools", "Echo", {Value(int32_t{1})});
    AndroidCalls::CallPermission("android.permission.CAMERA");
    AndroidCalls::SetAlias("player");
    EXPECT_EQ(AndroidCalls::CallAndroidBack("Ping"), "");
    EXPECT_EQ(AndroidCalls::CallAndroidStaticBack("com.sdk.Tools", "Echo"), "");
    EXPECT_EQ(AndroidCalls::GetVersionCode(), 0);
    EXPECT_EQ(AndroidCalls::GetiOSDeviceToken(), "");
    EXPECT_TRUE(java::Bridge::calls().empty());
    EXPECT_TRUE(log.lines().empty());
  }
}

class Permissions : public AndroidFixture {};

TEST_F(Permissions, GrantedOnesAreNeverRequested) {
  AndroidCalls::CallPermission("android.permission.INTERNET");
  EXPECT_EQ(logTexts(), (std::vector<std::string>{"CallPermission:android.permission.INTERNET", "ActivityCompat:",
                                                  "CallPermission:0"}));
  EXPECT_EQ(methodCalls(), (std::vector<std::string>{"android.support.v4.content.ContextCompat.checkSelfPermission(" +
                                                     std::string(kActivity) + ", android.permission.INTERNET)"}));
}

TEST_F(Permissions, DeniedOnesAreRequestedWithCodeOne) {
  struct Case {
    const char* name;
    const char* meta;
    bool grantedAfterwards;
  };
  const Case cases[] = {
      {"player allows", R"({"java.permission.android.permission.CAMERA": -1})", true},
      {"player refuses", R"({"java.permission.default": -1, "java.permission.grantOnRequest": false})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    java::Bridge::reset();
    onAndroid(c.meta);
    java::Bridge::clearCalls();
    AndroidCalls::CallPermission("android.permission.CAMERA");
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"CallPermission:android.permission.CAMERA", "ActivityCompat:",
                                                    "CallPermission:-1", "ActivityCompat:"}));
    const auto calls = methodCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "android.support.v4.app.ActivityCompat.requestPermissions(" + std::string(kActivity) +
                            ", [android.permission.CAMERA], 1)");

    java::Bridge::clearCalls();
    AndroidCalls::CallPermission("android.permission.CAMERA");
    EXPECT_EQ(methodCalls().size(), c.grantedAfterwards ? 1u : 2u);
  }
}

TEST_F(Permissions, WithoutAnActivityTheCheckFails) {
  java::android::setCurrentActivity({});
  EXPECT_THROW(AndroidCalls::CallPermission("android.permission.CAMERA"), java::Exception);
}

class VersionCode : public AndroidFixture {};

TEST_F(VersionCode, FromThePackageInfoAndLogged) {
  engine::Application::setVersionCode(317);
  EXPECT_EQ(AndroidCalls::GetVersionCode(), 317);
  EXPECT_EQ(logTexts(), (std::vector<std::string>{"versionCode:317"}));
  const auto calls = methodCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "android.app.ApplicationPackageManager#getPackageInfo(" + engine::Application::identifier() + ", 0)");
}

}  // namespace
