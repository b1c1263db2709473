// Meta-data lookups per platform, InitMeta failures, BuildConfig fields and
// the iOS game/config.txt loader.
#include <functional>

#include "launcher/HostFixture.h"

namespace {

using engine::LogLevel;

// Holds a string, integers and an empty string, so tests can ask for a key by the right type, by
// the wrong one, or for a missing key.
const char* kMeta = R"({"platform": "gp", "apptype": 4, "enableLog": 1, "PackageUrl": ""})";

// The log joins key and value with two underscores. A missing key is an ordinary answer on
// Android: the integer lookup logs it as 0 and no error is raised.
TEST_F(HostFixture, AndroidLookupsAnswerFromTheBundleAndLog) {
  onAndroid(kMeta);
  EXPECT_EQ(AppConst::GetMetaValueString("platform"), "gp");
  EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 4);
  EXPECT_TRUE(log.contains("GetMetaValue:platform__gp"));
  EXPECT_TRUE(log.contains("GetMetaValue:apptype__4"));

  // Absent keys: Bundle answers null and 0.
  EXPECT_EQ(AppConst::GetMetaValueString("missing"), "");
  EXPECT_EQ(AppConst::GetMetaValueInt("missing"), 0);
  EXPECT_TRUE(log.contains("GetMetaValue:missing__0"));
  EXPECT_EQ(linesAt(LogLevel::Error), 0u);
}

TEST_F(HostFixture, AndroidMetaDataIsReadFromOneBundleFetchedThroughThePackageManager) {
  onAndroid(kMeta);
  // Drops calls made during setup, so the list below holds just those of the two lookups.
  java::Bridge::clearCalls();
  AppConst::GetMetaValueString("platform");
  AppConst::GetMetaValueInt("apptype");
  // The list is compared whole and in order. The first lookup walks from the activity to the
  // package manager, the application info and its bundle; the second adds a single getInt line
  // because the bundle is kept. The 128 is the GET_META_DATA value read one step earlier.
  const std::vector<std::string> expected = {
      "com.velmor.engine.VelmorPlayer.currentActivity",
      "com.korvix.bramble2.MainActivity#getPackageManager()",
      "android.content.pm.PackageManager.GET_META_DATA",
      "android.app.ApplicationPackageManager#getApplicationInfo(com.velmor.game, 128)",
      "android.content.pm.ApplicationInfo#metaData",
      "android.os.Bundle#getString(platform)",
      "android.os.Bundle#getInt(apptype)",
  };
  EXPECT_EQ(java::Bridge::callTexts(), expected);
}

// Each key is asked for by the type it does not have: apptype is a number and platform a string.
// The Java exception is caught inside the lookup, which then returns its empty value and logs the
// error followed by a comma and the key.
TEST_F(HostFixture, AndroidWrongTypedValueIsCaughtAndLogged) {
  onAndroid(kMeta);
  EXPECT_EQ(AppConst::GetMetaValueString("apptype"), "");
  EXPECT_EQ(AppConst::GetMetaValueInt("platform"), 0);
  EXPECT_TRUE(log.contains("GetMetaValueString error:java.lang.ClassCastException"));
  EXPECT_TRUE(log.contains(",apptype"));
  EXPECT_TRUE(log.contains("GetMetaValueInt error:java.lang.ClassCastException"));
  EXPECT_TRUE(log.contains(",platform"));
}

// An empty meta-data set leaves no bundle at all, which is an error, unlike a missing key in an
// existing bundle. The string and integer lookups word it differently ("is null", "not found"), so
// both texts are checked exactly.
TEST_F(HostFixture, AndroidWithoutMetaDataLogsTheNameAndRetriesNextTime) {
  onAndroid("{}");
  EXPECT_EQ(AppConst::GetMetaValueString("platform"), "");
  EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 0);
  EXPECT_TRUE(log.containsExact("metaData is null. get metaName=platform failed.", LogLevel::Error));
  EXPECT_TRUE(log.containsExact("metaData not found. get metaName=apptype failed.", LogLevel::Error));
  // A literal {0} would mean that the key was not filled into the message.
  EXPECT_FALSE(log.contains("{0}"));

  // The cache stayed empty, so the next lookup asks Java again.
  MetaData::set("platform", std::string("gp"));
  EXPECT_EQ(AppConst::GetMetaValueString("platform"), "gp");
}

TEST_F(HostFixture, InitMetaFailuresAreLoggedAndLeaveTheCacheEmpty) {
  struct Case {
    const char* name;
    std::function<void()> breakJava;
    const char* message;
  };
  // Each row breaks one link of the chain that leads to the bundle: the activity, its package
  // manager call, the player class, and the application info. The expected text is the Java
  // exception with its message, where it has one, after the "InitMeta:" prefix.
  const Case cases[] = {
      {"no activity", [] { java::android::setCurrentActivity({}); }, "InitMeta:java.lang.NullPointerException"},
      {"activity throws",
       [] {
         java::android::currentActivity()->setThrowing("getPackageManager",
                                                       java::Exception("java.lang.SecurityException", "denied"));
       },
       "InitMeta:java.lang.SecurityException: denied"},
      {"player class missing", [] { java::Bridge::removeClass(java::android::kPlayerClass); },
       "InitMeta:java.lang.ClassNotFoundException: com.velmor.engine.VelmorPlayer"},
      {"package unknown",
       [] {
         // Reaches the package manager through the activity, as the lookup does, so the failure is
         // planted on the object the lookup will use.
         auto pm = java::android::currentActivity().call<java::Ref>("getPackageManager");
         pm->setThrowing("getApplicationInfo",
                         java::Exception("android.content.pm.PackageManager$NameNotFoundException", "com.velmor.game"));
       },
       "InitMeta:android.content.pm.PackageManager$NameNotFoundException: com.velmor.game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Repairs what the previous row broke, such as the removed player class. The breaking step
    // comes after onAndroid(), so the meta-data itself is in place and the failure lies in the way
    // to it.
    resetAll();
    onAndroid(kMeta);
    c.breakJava();
    EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 0);
    EXPECT_TRUE(log.contains(c.message));
    // Two messages are expected per failure: InitMeta names the cause, then the lookup names the
    // key it could not answer.
    EXPECT_TRUE(log.containsExact("metaData not found. get metaName=apptype failed.", LogLevel::Error));
    EXPECT_FALSE(AppConst::metaData);
  }
}

TEST_F(HostFixture, IOSLookupsReadGameConfig) {
  struct Case {
    const char* config;  // "" = no game/config.txt
    const char* key;
    std::string stringValue;
    int intValue;
    const char* intLog;  // expected log fragment of the int lookup, "" = none
    LogLevel level;
  };
  // A string lookup turns numbers into text, so 22 gives "22" and 2.5 gives "2.5". An integer
  // lookup is strict: the string "22", the fraction 2.5 and 4294967296 (2^32, too large for an
  // int) give 0 without a message. A missing key is a warning, and so is an array in place of an
  // object; having no config at all is an error.
  const Case cases[] = {
      {R"({"platform": "ios", "apptype": 22})", "platform", "ios", 0, "", LogLevel::Info},
      {R"({"platform": "ios", "apptype": 22})", "apptype", "22", 22, "", LogLevel::Info},
      {R"({"platform": "ios"})", "apptype", "", 0, "metaData not contians key. get metaName=apptype will return 0.",
       LogLevel::Warning},
      {R"({"apptype": "22"})", "apptype", "22", 0, "", LogLevel::Info},
      {R"({"apptype": 2.5})", "apptype", "2.5", 0, "", LogLevel::Info},
      {R"({"apptype": 4294967296})", "apptype", "4294967296", 0, "", LogLevel::Info},
      {"", "apptype", "", 0, "gameConfig not found. get metaName=apptype failed.", LogLevel::Error},
      {R"([1, 2])", "apptype", "", 0, "metaData not contians key. get metaName=apptype will return 0.",
       LogLevel::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " / " + c.key);
    resetAll();
    onIOS(c.config);
    log.clear();
    EXPECT_EQ(AppConst::GetMetaValueString(c.key), c.stringValue);
    EXPECT_TRUE(log.lines().empty()) << "string lookups never log";
    EXPECT_EQ(AppConst::GetMetaValueInt(c.key), c.intValue);
    // An empty expected text stands for silence, which the else branch checks.
    if (*c.intLog) {
      EXPECT_TRUE(log.containsExact(c.intLog, c.level));
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST_F(HostFixture, DesktopAndEditorLookupsAreEmptyAndSilent) {
  // Loaded directly, because onAndroid() would also switch the platform. With gameConfig filled
  // below, both sources hold answers, so the empty results come from the platform choice and not
  // from missing data.
  ASSERT_TRUE(MetaData::loadText(kMeta));
  for (auto platform : {engine::Platform::Desktop, engine::Platform::Editor}) {
    SCOPED_TRACE(engine::platformName(platform));
    engine::Application::setPlatform(platform);
    AppConst::gameConfig = AppConst::JsonNode::parse(kMeta);
    log.clear();
    java::Bridge::clearCalls();
    EXPECT_EQ(AppConst::GetMetaValueString("platform"), "");
    EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 0);
    EXPECT_EQ(AppConst::GetBuildConfig("VERSION_NAME"), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(java::Bridge::calls().empty());
  }
}

TEST_F(HostFixture, BuildConfigFieldsOnAndroid) {
  onAndroid("{}");
  engine::Application::setVersion("2.4.1");
  // Sets the field on the BuildConfig class of the current identifier, com.velmor.game, which
  // matters once the identifier changes below.
  java::android::setBuildConfigField("FLAVOR", std::string("gp"));

  EXPECT_EQ(AppConst::GetBuildConfig("VERSION_NAME"), "2.4.1");
  EXPECT_TRUE(log.contains("name:2.4.1"));
  EXPECT_EQ(AppConst::GetBuildConfig("FLAVOR"), "gp");
  // The last Java call shows the class name being built as the identifier plus ".BuildConfig".
  EXPECT_TRUE(java::Bridge::callTexts().back() == "com.velmor.game.BuildConfig.FLAVOR");

  log.clear();
  EXPECT_EQ(AppConst::GetBuildConfig("NO_SUCH_FIELD"), "");
  // A missing field and one of another type end alike: an empty string and one error each, hence
  // the two errors counted next.
  EXPECT_EQ(AppConst::GetBuildConfig("VERSION_CODE"), "") << "not a string field";
  EXPECT_EQ(linesAt(LogLevel::Error), 2u);

  // From here the lookups go to com.other.app.BuildConfig. FLAVOR is not there, while
  // APPLICATION_ID follows the new identifier.
  engine::Application::setIdentifier("com.other.app");
  EXPECT_EQ(AppConst::GetBuildConfig("FLAVOR"), "") << "FLAVOR was set on the old identifier's class";
  EXPECT_EQ(AppConst::GetBuildConfig("APPLICATION_ID"), "com.other.app");
}

TEST_F(HostFixture, IOSGameConfigLoader) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    bool loaded;
    bool logsConfig;
    size_t errors;
  };
  // An empty file is logged but not parsed, so it leaves no config and raises no error. Broken
  // JSON is logged first and then gives one error. A missing file passes in silence.
  const Case cases[] = {
      {"valid", std::string(R"({"apptype": 22, "enableLog": 1})"), true, true, 0},
      {"empty", std::string(""), false, true, 0},
      {"not json", std::string("{apptype: 22"), false, true, 1},
      {"absent", std::nullopt, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    engine::Application::setPlatform(engine::Platform::IOS);
    // makeTempDir() returns the same folder for the whole test, so each row gets a subfolder;
    // otherwise the "absent" row would find an earlier row's file.
    const std::string pkg = makeTempDir() + "/" + c.name;
    std::filesystem::create_directories(pkg);
    engine::Application::setDataPath(pkg);
    if (c.file) writeFile(pkg + "/Raw/game/config.txt", *c.file);
    log.clear();
    AppConst::LoadGameConfig();
    EXPECT_EQ(AppConst::gameConfig != nullptr, c.loaded);
    // For the missing file the searched text is just "config:", so the check rules out a config
    // line with any content.
    EXPECT_EQ(log.contains("config:" + c.file.value_or("")), c.logsConfig);
    EXPECT_EQ(linesAt(LogLevel::Error), c.errors);
  }
  EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 0);  // last case: no config
}

TEST_F(HostFixture, GameConfigIsIOSOnly) {
  const std::string pkg = makeTempDir();
  // The file is put in both places, so a null config cannot be explained by a file that was not
  // found.
  writeFile(pkg + "/StreamingAssets/game/config.txt", R"({"apptype": 22})");
  writeFile(pkg + "/Raw/game/config.txt", R"({"apptype": 22})");
  engine::Application::setDataPath(pkg);
  for (auto platform : {engine::Platform::Android, engine::Platform::Desktop, engine::Platform::Editor}) {
    engine::Application::setPlatform(platform);
    AppConst::LoadGameConfig();
    EXPECT_EQ(AppConst::gameConfig, nullptr) << engine::platformName(platform);
  }
}

// Goes the whole way from the file through the loader to both kinds of lookup, where onIOS() would
// set the parsed config directly.
TEST_F(HostFixture, LoadedGameConfigAnswersIntLookups) {
  engine::Application::setPlatform(engine::Platform::IOS);
  const std::string pkg = makeTempDir();
  writeFile(pkg + "/Raw/game/config.txt", R"({"apptype": 22, "platform": "appstore"})");
  engine::Application::setDataPath(pkg);
  AppConst::LoadGameConfig();
  EXPECT_EQ(AppConst::GetMetaValueInt("apptype"), 22);
  EXPECT_EQ(AppConst::GetMetaValueString("platform"), "appstore");
}

}  // namespace
