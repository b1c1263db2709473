// Util conversions, time, random values, script calls and the platform
// members (analytics events, the log viewer, the runtime-file check, Exit),
// mostly as scripts call them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>

#include "engine/Application.h"
#include "engine/Lifetime.h"
#include "engine/Reporter.h"
#include "framework/ErrorLog.h"
#include "framework/PlatformUtil.h"
#include "startup/ScriptBindings.h"
#include "lua/Util.h"
#include "framework/PlatformUtil.h"
#include "lua_fixture.h"
#include "platform/Analytics.h"
#include "engine/JavaBridge.h"
#include "engine/MetaData.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

// Runs Lua expressions against a state holding the full set of script bindings, so most tests
// check a member as scripts see it, argument conversion included. Tests that need exact C++ types
// or exceptions call Util directly instead. Platform, settings, analytics and Java calls live in
// static state, which is why the table tests below reset or set it again for each case.
class UtilScript : public luatest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // The bridge keeps the texts of the calls made through it, and the Exit test counts them, so
    // calls left by an earlier test have to go first.
    java::Bridge::reset();
    // Needs the state that the base SetUp() provides, so it cannot move above that call.
    lua::RegisterAll(*state);
  }
  void TearDown() override {
    LuaFixture::TearDown();
  }

  // Turns the expression into a chunk by putting "return " in front and hands back its first
  // result; further results are dropped. A chunk that fails records a test failure and gives an
  // empty value, so the caller goes on instead of dereferencing a missing result.
  lua::Value eval(const std::string& expr) {
    auto results = state->DoString("return " + expr, "=eval");
    if (!results) {
      ADD_FAILURE() << "failed: " << expr;
      return {};
    }
    return results->empty() ? lua::Value() : (*results)[0];
  }
  // A result that is not a number fails here with the expression in the message. The NaN handed
  // back equals nothing, so the caller's own comparison fails too and cannot pass by luck.
  double number(const std::string& expr) {
    auto v = eval(expr).number();
    EXPECT_TRUE(v.has_value()) << expr;
    return v.value_or(std::nan(""));
  }
  // The marker stands in for a result that is not text, so a nil cannot be mistaken for an empty
  // string where a case expects "".
  std::string text(const std::string& expr) { return eval(expr).text().value_or("<not a string>"); }
};

// A tie goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and Long(4294967297.5) gives
// 4294967298 while 4294967296.5 falls to 4294967296. Text may carry outer spaces and a sign,
// booleans count as 1 and 0, and nil is 0 rather than an error.
TEST_F(UtilScript, IntAndLongRoundHalfToEvenAndParseDecimalText) {
  struct Case {
    const char* expr;
    double expected;
  };
  const Case cases[] = {
      {"Util.Int(2.5)", 2},          {"Util.Int(3.5)", 4},         {"Util.Int(-2.5)", -2},
      {"Util.Int(-3.5)", -4},        {"Util.Int(2.4999)", 2},      {"Util.Int(2.51)", 3},
      {"Util.Int('42')", 42},        {"Util.Int(' -7 ')", -7},     {"Util.Int('+5')", 5},
      {"Util.Int(true)", 1},         {"Util.Int(false)", 0},       {"Util.Int(nil)", 0},
      {"Util.Int(2147483647)", 2147483647},                        {"Util.Int(-2147483648)", -2147483648.0},
      {"Util.Long(4294967296.5)", 4294967296.0},                   {"Util.Long(4294967297.5)", 4294967298.0},
      {"Util.Long('-9000000000')", -9e9},                          {"Util.Long(true)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(number(c.expr), c.expected);
  }
}

// Text is held to stricter rules than numbers: 4.5 as a number rounds, but '4.5' as text is
// refused, and so is an exponent such as '1e3'. 2147483648 is one past the largest 32-bit integer
// and 0/0 is NaN, so neither has an int to become.
TEST_F(UtilScript, ConversionsThatCannotBeMadeAreScriptErrors) {
  const char* bad[] = {"Util.Int('4.5')",        "Util.Int('abc')", "Util.Int('')",   "Util.Int('12x')",
                       "Util.Int(2147483648)",   "Util.Int(0/0)",   "Util.Int({})",   "Util.Long('1e3')",
                       "Util.Float('two')",      "Util.Float('')"};
  for (const char* expr : bad) {
    SCOPED_TRACE(expr);
    EXPECT_FALSE(failure(std::string("return ") + expr).empty());
  }
}

// Calls the C++ functions directly, because number() returns a double, which would turn
// 9223372036854775807 into 2^63 and hide an error of one at the limit.
TEST(UtilConvert, LongCoversTheWholeRangeOfTexts) {
  EXPECT_EQ(Util::Long("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Util::Long("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_THROW(Util::Long("9223372036854775808"), std::out_of_range);
  EXPECT_THROW(Util::Int("2147483648"), std::out_of_range);
  // Two signs make the text malformed, which is a different exception from a well-formed number
  // that does not fit. The next check covers the number overload: 9.3e18 lies above 2^63, about
  // 9.22e18.
  EXPECT_THROW(Util::Int("+-1"), std::invalid_argument);
  EXPECT_THROW(Util::Long(9.3e18), std::out_of_range);
}

// The value is narrowed to float before it is rounded. 0.125 and 0.375 are exact in binary, so
// they are true ties and go to the even digit, 0.12 and 0.38. The expected values are compared
// exactly as doubles: a rounded result left in single precision and then widened would not equal
// 2.35.
TEST_F(UtilScript, FloatIsSinglePrecisionThenTwoDecimalsHalfToEven) {
  struct Case {
    const char* expr;
    double expected;
  };
  const Case cases[] = {
      {"Util.Float(2.346)", 2.35},  {"Util.Float(0.125)", 0.12}, {"Util.Float(0.375)", 0.38},
      {"Util.Float(-2.346)", -2.35}, {"Util.Float(7)", 7},        {"Util.Float('2.346')", 2.35},
      {"Util.Float(' 0.125 ')", 0.12}, {"Util.Float(true)", 1},   {"Util.Float(nil)", 0},
      // 1.005 is 1.00499999523 in single precision: it rounds down.
      {"Util.Float(1.005)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(number(c.expr), c.expected);
  }
  // A value beyond the float range turns infinite in the narrowing step; unlike the integer
  // conversions, it raises nothing.
  EXPECT_TRUE(std::isinf(Util::Float(1e300)));
}

// Whole arguments draw integers from min up to but not including max, while fractional ones draw
// floats within both bounds. An empty or reversed range is no error and returns the first
// argument: (5, 5) gives 5 and (9, 2) gives 9.
TEST_F(UtilScript, RandomIntegersStayBelowMaxAndFloatsReachBothEnds) {
  std::set<int> ints;
  bool fraction = false;
  // With three equally likely integers, 2000 draws leave practically no chance of missing one, so
  // the set comparison below shows both that 0, 1 and 2 all occur and that 3 does not.
  for (int i = 0; i < 2000; ++i) {
    const double v = number("Util.Random(0, 3)");
    ASSERT_EQ(v, std::trunc(v));
    ints.insert(static_cast<int>(v));
    const double f = number("Util.Random(0.5, 1.5)");
    ASSERT_GE(f, 0.5);
    ASSERT_LE(f, 1.5);
    // Stays true after the first fractional draw. If the integer overload had been picked, no draw
    // would have a fraction and the flag would stay false.
    fraction = fraction || f != std::trunc(f);
  }
  EXPECT_EQ(ints, (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(fraction) << "two fractional arguments pick the float overload";
  EXPECT_EQ(number("Util.Random(5, 5)"), 5);
  EXPECT_EQ(number("Util.Random(9, 2)"), 9);
  EXPECT_EQ(number("Util.Random(1.5, 1.5)"), 1.5);
}

// Brackets the script call between two readings of the same clock, each cut to whole milliseconds,
// so the bounds include equality: all three may fall in the same millisecond. Today's millisecond
// counts are far below 2^53, so the doubles compared here hold them exactly.
TEST_F(UtilScript, GetTimeIsWholeMillisecondsOfTheWallClock) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const double t = number("Util.GetTime()");
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(t, std::trunc(t));
  EXPECT_GE(t, static_cast<double>(before));
  EXPECT_LE(t, static_cast<double>(after));
}

// Only the last underscore counts, so "hero_1001_7" gives "7" and not "1001_7". Without an
// underscore the whole text is the answer, and with one at the very end the answer is empty.
TEST_F(UtilScript, UidIsTheTextAfterTheLastUnderscore) {
  struct Case {
    const char* arg;
    const char* expected;
  };
  const Case cases[] = {{"hero_1001_7", "7"}, {"abc", "abc"}, {"tail_", ""}, {"_x", "x"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(text(std::string("Util.Uid('") + c.arg + "')"), c.expected);
  }
}

TEST_F(UtilScript, CreateRandomStringDrawsAtMost52Letters) {
  struct Case {
    int count;
    size_t length;
  };
  // The length is the count held between 0 and 52: 100 is cut to 52, and -3 gives an empty string
  // instead of an error.
  const Case cases[] = {{100, 52}, {52, 52}, {10, 10}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string s = text("Util.CreateRandomString(" + std::to_string(c.count) + ")");
    EXPECT_EQ(s.size(), c.length);
    for (char ch : s) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) << s;
  }
  // Every one of the 52 letters turns up.
  std::set<char> seen;
  // Letters may repeat within one string, so a single string of 52 need not show them all. The
  // loop gathers letters over up to 200 strings, 10400 draws, and stops as soon as the set is
  // full.
  for (int i = 0; i < 200 && seen.size() < 52; ++i)
    for (char ch : Util::CreateRandomString(52)) seen.insert(ch);
  EXPECT_EQ(seen.size(), 52u);
}

// Probe exists as a global and would return 1, so the nil comes from the missing host and not from
// a missing function.
TEST_F(UtilScript, CallMethodWithoutALuaHostGivesNothing) {
  run("function Probe() return 1 end");
  EXPECT_TRUE(eval("Util.CallMethod('Probe', 'x')").isNil());
}

// Only CheckEnvironment has its answer checked; the other members just have to be bound and accept
// these arguments. SetKrasoUseId is called with both a text and a number, since scripts may pass
// either.
TEST_F(UtilScript, InertMembersAnswerAndDoNothing) {
  run(R"(
    assert(Util.CheckEnvironment() == true)
    Util.ClearMemory() Util.ShowQuillo() Util.SetKrasoUseId('u1') Util.SetKrasoUseId(12)
    Util.ExportByteNote() Util.StartRecording() Util.StopRecording() Util.Preview() Util.Discard()
    Util.DrawLine({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1})
  )");
}

TEST_F(UtilScript, SelfTrackEventSkipsTheEditorAndTheLanChannels) {
  struct Case {
    engine::Platform platform;
    int socketType;
    bool sent;
  };
  // The second and third cases each change one condition of the first, so each shows that the
  // editor alone, or the LAN channel alone, is enough to stop the event.
  const Case cases[] = {{engine::Platform::Android, 4, true},
                        {engine::Platform::Editor, 4, false},
                        {engine::Platform::Android, static_cast<int>(PlatformConfig::lan_test), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(engine::platformName(c.platform)) + " " + std::to_string(c.socketType));
    // Both logs gather entries across calls. Without clearing them, the event sent in the first
    // case would still be there when the later cases expect none.
    AnalyticsLog::clear();
    log.clear();
    engine::Application::setPlatform(c.platform);
    AppConst::socketType = c.socketType;
    run("Util.SelfTrackEvent('game_probe')");
    EXPECT_EQ(AnalyticsLog::events(), c.sent ? std::vector<std::string>{"game_probe"} : std::vector<std::string>{});
    EXPECT_EQ(log.contains("SelfTrackEvent:game_probe"), c.sent);
  }
}

// Any one of three things brings up the viewer: enableReporter in the meta-data, the static flag,
// or running in the editor. Each of the first three cases sets just one of them, and the last sets
// none.
TEST_F(UtilScript, CheckShowReportShowsTheLogViewerOncePerRun) {
  struct Case {
    const char* what;
    engine::Platform platform;
    std::string meta;
    bool flag;
    bool tries;
  };
  const Case cases[] = {
      {"meta-data", engine::Platform::Android, R"({"enableReporter": 1})", false, true},
      {"flag", engine::Platform::Android, "{}", true, true},
      {"editor", engine::Platform::Editor, "{}", false, true},
      {"none", engine::Platform::Android, R"({"enableReporter": 0})", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformUtil::reset();
    // Has to come before loadText() and the flag below, so that the case's own settings are the
    // ones in force when the script runs.
    AppConst::reset();  // drops the cached meta-data bundle
    engine::Application::setPlatform(c.platform);
    ASSERT_TRUE(MetaData::loadText(c.meta));
    AppConst::enableReporter = c.flag;
    log.clear();
    run("Util.CheckShowReport() Util.CheckShowReport()");
    // Two calls log two entry lines but at most one load, which shows that the second call runs
    // and then finds the viewer already made.
    EXPECT_EQ(log.count("in CheckShowReport"), 2u);
    EXPECT_EQ(log.count("ForceLog:load reporter success."), c.tries ? 1u : 0u);
    EXPECT_EQ(PlatformUtil::reporterGo.alive(), c.tries);
    if (c.tries) {
      EXPECT_EQ(PlatformUtil::reporterGo->name(), "Reporter");
      // Removes the viewer at once, so no object of that name carries over into the next case.
      engine::DestroyImmediate(PlatformUtil::reporterGo.get());
    }
  }
}

TEST_F(UtilScript, LogViewerShowsWhatScriptsWrite) {
  AppConst::reset();  // drops the cached meta-data bundle
  engine::Application::setPlatform(engine::Platform::Android);
  ASSERT_TRUE(MetaData::loadText(R"({"enableReporter": 1})"));
  run("Util.CheckShowReport()");
  ASSERT_TRUE(PlatformUtil::reporterGo.alive());
  auto* viewer = PlatformUtil::reporterGo->GetComponent<engine::Reporter>();
  ASSERT_NE(viewer, nullptr);
  run("Util.LogOnScreen('来自脚本 ' .. 42); Util.LogError('broken')");
  step();
  const auto shown = viewer->shownLines();
  // Earlier lines may already be in the viewer, so the test looks at the last two only. The
  // assertion also keeps size() - 2 from wrapping around when there are fewer.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "ForceLog:LogOnScreen:来自脚本 42");
  EXPECT_EQ(shown.back(), "broken");
  EXPECT_EQ(viewer->lines().back().level, engine::LogLevel::Error);
}

TEST_F(UtilScript, LogEnableSwitchesTheErrorLogOverlay) {
  auto* overlay = hostObject->AddComponent<ErrorLog>();
  step();
  // The script call names no object, so the test first makes sure that the static instance is the
  // overlay added here. LogEnable then only switches the component, and the pointer stays usable
  // for both checks.
  ASSERT_EQ(ErrorLog::Instance, overlay);
  run("Util.LogEnable(false)");
  EXPECT_FALSE(overlay->enabled());
  run("Util.LogEnable(true)");
  EXPECT_TRUE(overlay->enabled());
}

TEST_F(UtilScript, ExitQuitsWithStatusZeroThroughJavaOnAndroid) {
  struct Case {
    engine::Platform platform;
    bool throughJava;
  };
  for (const Case& c : {Case{engine::Platform::Android, true}, Case{engine::Platform::Desktop, false}}) {
    SCOPED_TRACE(engine::platformName(c.platform));
    // The quit state outlives a case: without this reset, the second case would find isQuitting()
    // already true from the first and prove nothing.
    engine::Application::reset();
    java::Bridge::reset();
    engine::Application::setPlatform(c.platform);
    run("Util.Exit()");
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(engine::Application::exitCode(), 0);
    const auto calls = java::Bridge::callTexts();
    // Both platforms end with status 0, but only Android also goes through Java, and exactly once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "java.lang.System.exit(0)"), c.throughJava ? 1 : 0);
  }
}

TEST_F(UtilScript, CheckRuntimeFileLooksAtTheEditorsPackagedFolderOnly) {
  namespace fs = std::filesystem;
  const testsupport::TempFolder folder{"velmor-util"};
  const fs::path& root = folder.path();
  engine::Application::setDataPath(root.string());
  engine::Application::setPlatform(engine::Platform::Android);
  // The folder does not exist yet, and Android still answers 0: outside the editor, the packaged
  // files are not looked at.
  EXPECT_EQ(number("Util.CheckRuntimeFile()"), 0);

  engine::Application::setPlatform(engine::Platform::Editor);
  EXPECT_EQ(number("Util.CheckRuntimeFile()"), -1);  // no folder
  fs::create_directories(root / "StreamingAssets");
  EXPECT_EQ(number("Util.CheckRuntimeFile()"), -1);  // empty
  // From here the folder is no longer empty, yet the answer stays -1 until files.txt is there as
  // well. Adding one thing at a time ties each -1 to its own cause.
  testsupport::writeFile(root / "StreamingAssets/lua.varn3d", "U");
  EXPECT_EQ(number("Util.CheckRuntimeFile()"), -1);  // no files.txt
  testsupport::writeFile(root / "StreamingAssets/files.txt", "lua.varn3d|x|1\n");
  EXPECT_EQ(number("Util.CheckRuntimeFile()"), 0);
}

}  // namespace
