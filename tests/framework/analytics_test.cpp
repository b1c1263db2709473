// The analytics, attribution and crash-reporter stand-ins: which calls are
// made when, the in-memory record and the JSON-lines file.
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "engine/Lifetime.h"
#include "engine/Messages.h"
#include "framework/FrameworkFixture.h"

namespace {

using fwtest::FrameworkTest;
using engine::Platform;

class AnalyticsTest : public FrameworkTest {};

TEST_F(AnalyticsTest, SelfTrackEventIsSkippedInTheEditorAndOnTheLanTestChannels) {
  struct Case {
    Platform platform;
    PlatformConfig channel;
    bool sent;
  };
  // Android appears with two channels and opposite results, so the channel alone decides there.
  // The Editor row uses the same channel as the first Android row, so only the platform can be
  // what stops it.
  const Case cases[] = {
      {Platform::Android, PlatformConfig::store_release, true},
      {Platform::IOS, PlatformConfig::ios_overseas, true},
      {Platform::Desktop, PlatformConfig::desktop_store, true},
      {Platform::Editor, PlatformConfig::store_release, false},
      {Platform::Android, PlatformConfig::lan_test, false},
      {Platform::IOS, PlatformConfig::lan_test_ios, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(engine::platformName(c.platform)) + " channel " + std::to_string(ToInt(c.channel)));
    AnalyticsLog::clear();
    engine::Application::setPlatform(c.platform);
    AppConst::socketType = ToInt(c.channel);
    Analytics::SelfTrackEvent("game_main_start");
    // events() lists the bare event ids, while texts(), used further down, lists whole calls with
    // their arguments.
    EXPECT_EQ(AnalyticsLog::events(), c.sent ? std::vector<std::string>{"game_main_start"} : std::vector<std::string>{});
  }
}

TEST_F(AnalyticsTest, AServiceErrorIsLoggedNotThrown) {
  AppConst::socketType = ToInt(PlatformConfig::store_release);
  // The text set here is the one that must come back after "SelfTrackEvent:" in the error log. A
  // failed event leaves no record either, so the record holds only what the service accepted.
  Metrona::setFailure("service down");
  EXPECT_NO_THROW(Analytics::SelfTrackEvent("game_lua_ok"));
  EXPECT_TRUE(log.containsExact("SelfTrackEvent:service down", engine::LogLevel::Error));
  EXPECT_TRUE(AnalyticsLog::events().empty());
}

TEST_F(AnalyticsTest, StartAfterTheStatusReplyOnThePhonesOnlyWithAnId) {
  struct Case {
    Platform platform;
    std::string id;
    bool started;
  };
  // Each false row differs from the first in one thing, the empty id or the platform, so either
  // condition alone must be enough to prevent the start.
  const Case cases[] = {{Platform::Android, "app-7", true}, {Platform::Android, "", false}, {Platform::Desktop, "app-7", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::platformName(c.platform) + std::string(" id '") + c.id + "'");
    AnalyticsLog::clear();
    // Without this reset the start made by the first row would still be reported in the rows that
    // expect none.
    Metrona::reset();
    AppConst::reset();  // drops the cached meta-data bundle
    engine::Application::setPlatform(c.platform);
    MetaData::clear();
    // An empty id is set up by leaving the key out of the meta-data, not by storing an empty text.
    if (!c.id.empty()) MetaData::set("metrona", c.id);
    AppConst::PLATFORM = "gp";
    Analytics::StartAfterStatus("v1.2.0.35");
    EXPECT_EQ(Metrona::started(), c.started);
    if (c.started) {
      EXPECT_EQ(AnalyticsLog::texts(), std::vector<std::string>{"metrona.start(app-7, gp, v1.2.0.35, false)"});
    }
  }
}

TEST_F(AnalyticsTest, PauseResumeAndQuitTrackOnlyOnThePhones) {
  for (Platform p : {Platform::Android, Platform::Desktop}) {
    SCOPED_TRACE(engine::platformName(p));
    AnalyticsLog::clear();
    engine::Application::setPlatform(p);
    Analytics::OnApplicationPause(true);
    Analytics::OnApplicationPause(false);
    Analytics::OnApplicationQuit();
    // A pause and a quit both stop tracking and only the return from a pause resumes it, hence two
    // stops around one resume.
    const std::vector<std::string> phone = {"metrona.stopTracking()", "metrona.resumeTracking()", "metrona.stopTracking()"};
    EXPECT_EQ(AnalyticsLog::texts(), p == Platform::Android ? phone : std::vector<std::string>{});
  }
}

TEST_F(AnalyticsTest, TheUserAgeSentIsAlways18) {
  engine::Application::setPlatform(Platform::Android);
  // The age passed is 47 and the record shows 18 in its place; the other arguments must arrive
  // unchanged and in order.
  SDKManager::Metrona_setUser("u1", 2, 1, 47, "Ann");
  SDKManager::Metrona_setLevel(12);
  SDKManager::Metrona_setServer("s3");
  const std::vector<std::string> want = {"metrona.setUser(u1, 2, 1, 18, Ann)", "metrona.setLevel(12)",
                                         "metrona.setServer(s3)"};
  EXPECT_EQ(AnalyticsLog::texts(), want);

  AnalyticsLog::clear();
  engine::Application::setPlatform(Platform::Desktop);
  SDKManager::Metrona_setUser("u1", 2, 1, 47, "Ann");
  SDKManager::Metrona_start("a", "b", "c", false);
  EXPECT_TRUE(AnalyticsLog::texts().empty());
}

TEST_F(AnalyticsTest, EveryRecordIsOneJsonLineOfAFreshFilePerRun) {
  const std::string path = engine::Application::persistentDataPath() + "/analytics.jsonl";
  EXPECT_EQ(AnalyticsLog::defaultPath(), path);
  // The old line is not JSON. If opening appended instead of starting over, the parse check below
  // would fail on it.
  writeFile(path, "left from an earlier run\n");
  ASSERT_TRUE(AnalyticsLog::openFile(path));
  engine::Application::setPlatform(Platform::Android);
  AppConst::socketType = ToInt(PlatformConfig::store_release);
  Analytics::SelfTrackEvent("game_release_res");
  // Two frames pass between the records, which is why the second one carries frame 2 and a later
  // time.
  step(2);
  // The byte 0xff never occurs in valid UTF-8, and the JSON library throws on such text by default
  // when writing. The record must still come out as one line that parses.
  Analytics::SelfTrackEvent(std::string("bad \xff utf-8"));
  AnalyticsLog::closeFile();

  std::istringstream lines(readFile(path));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(lines, line);) {
    // With exceptions switched off a bad line yields a discarded value, so the assertion can print
    // the line itself.
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    records.push_back(j);
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["service"], "metrona");
  EXPECT_EQ(records[0]["call"], "event");
  EXPECT_EQ(records[0]["args"]["eventId"], "game_release_res");
  EXPECT_EQ(records[0]["frame"], 0);
  EXPECT_EQ(records[1]["frame"], 2);
  EXPECT_GT(records[1]["time"].get<double>(), records[0]["time"].get<double>());

  // The parent folders do not exist; opening must answer false and log the reason rather than
  // create them.
  EXPECT_FALSE(AnalyticsLog::openFile(root + "/no/such/folder/a.jsonl"));
  EXPECT_TRUE(log.contains("cannot open analytics log"));
}

TEST_F(AnalyticsTest, CrashReporterStartsOnlyWithAnId) {
  engine::Application::setPlatform(Platform::Android);
  Kraso::StartFromMeta();
  // The start and the flag in AppConst are checked separately, because both have to stay off
  // without an id.
  EXPECT_FALSE(Kraso::inited());
  EXPECT_FALSE(AppConst::boolKrasoInited);

  MetaData::set("kraso_app_id", "k-42");
  Kraso::StartFromMeta();
  EXPECT_TRUE(Kraso::inited());
  EXPECT_TRUE(Kraso::handlerEnabled());
  EXPECT_TRUE(AppConst::boolKrasoInited);
  EXPECT_EQ(AnalyticsLog::texts(), (std::vector<std::string>{"kraso.init(k-42)", "kraso.enableExceptionHandler()"}));
}

[[noreturn]] void uncaught() noexcept(false) { throw std::runtime_error("boom in a frame"); }
// An exception that reaches the edge of a noexcept function calls std::terminate, so this ends the
// process without any catch seeing the exception.
void dies() noexcept { uncaught(); }

TEST_F(AnalyticsTest, AnUncaughtExceptionIsRecordedBeforeTheProcessEnds) {
  // The fast style forks here, so the child writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string path = root + "/crash.jsonl";
  // The block runs in a child process, so its in-memory record is lost to this one and only the
  // file can show what happened. No closeFile follows the crash, so the record must already be on
  // disk when the process ends.
  EXPECT_DEATH(
      {
        AnalyticsLog::openFile(path);
        Kraso::Init("k-1");
        Kraso::EnableExceptionHandler();
        dies();
      },
      "");
  const std::string text = readFile(path);
  EXPECT_NE(text.find("\"call\":\"crash\""), std::string::npos) << text;
  EXPECT_NE(text.find("boom in a frame"), std::string::npos) << text;
}

TEST_F(AnalyticsTest, TheTrackerTakesTheDownloadersEventsAndJavaMessages) {
  Port<IAttribution>::get().TrackEvent("ag_download_progress5", "{}");  // no tracker yet: dropped
  auto* go = engine::GameObject::Create("TracklyManager");
  auto* tracker = go->AddComponent<TracklyManager>();
  EXPECT_EQ(TracklyManager::Instance, tracker);
  EXPECT_TRUE(tracker->isReady);
  Port<IAttribution>::get().TrackEvent("ag_download_progress50", "{\"n\":5}");
  // Only the second event appears, so an event sent before the tracker exists is not kept for
  // later.
  EXPECT_EQ(AnalyticsLog::texts(), std::vector<std::string>{"trackly.event(ag_download_progress50, {\"n\":5})"});

  // The message finds its target by the name given to GameObject::Create, not by the component's
  // type.
  EXPECT_TRUE(engine::SendMessageToObject("TracklyManager", "MessageFromAndroid", "referrer=x"));
  EXPECT_TRUE(log.contains("LogOnScreen:MessageFromAndroid:referrer=x"));

  engine::Application::setPlatform(Platform::Android);
  // The Java method has to be in place before the call below, whose result is visible only through
  // the log.
  java::android::currentActivity()->setMethod("GetAdvertisingId", [](const java::Args&) { return java::Value(std::string("ad-9")); });
  tracker->GetAdvertisingId();
  EXPECT_TRUE(log.contains("LogOnScreen:ad-9"));

  engine::DestroyImmediate(go);
  EXPECT_EQ(TracklyManager::Instance, nullptr);
  Port<IAttribution>::get().TrackEvent("after", "{}");  // must not reach a destroyed tracker
  // The one record left is the event sent while the tracker lived.
  EXPECT_EQ(AnalyticsLog::texts().size(), 1u);
}

TEST_F(AnalyticsTest, InertBridges) {
  EXPECT_EQ(VantriiOSManager::getDistinctId(), "");
  SDKManager::SdkLogin();
  EXPECT_TRUE(log.contains("c# sdklogin()"));
  EXPECT_TRUE(log.contains("c# sdklogin 2 failed."));
  EXPECT_TRUE(AnalyticsLog::texts().empty());
}

}  // namespace
