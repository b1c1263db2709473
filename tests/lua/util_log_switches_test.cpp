// Util logging: switches, levels, the frame prefix, composite formats and the
// launcher's start-up switch rule.
#include "launcher/HostFixture.h"
#include "core/HostLog.h"

namespace {

using engine::LogLevel;

// One combination of the three switches. Its members double as the targets of the gate pointers in
// the table below.
struct Switches {
  bool log, warning, error;
};

TEST_F(HostFixture, EachFunctionFollowsItsOwnSwitch) {
  struct Fn {
    const char* name;
    std::function<void()> call;
    const char* line;
    LogLevel level;
    // Pointer to the Switches member that controls this function, so one loop can look up the
    // right switch for each row.
    bool Switches::*gate;  // nullptr: always written
  };
  // Only plain Log puts the frame number in front, here 0 as no frame has passed; LogFormat shares
  // its switch but not its prefix. LogOnScreen carries the ForceLog prefix as well as its own, and
  // like ForceLog ignores the switches.
  const std::vector<Fn> fns = {
      {"Log", [] { HostLog::Log("a"); }, "0 a", LogLevel::Info, &Switches::log},
      {"LogWarning", [] { HostLog::LogWarning("b"); }, "b", LogLevel::Warning, &Switches::warning},
      {"LogError", [] { HostLog::LogError("c"); }, "c", LogLevel::Error, &Switches::error},
      {"LogFormat", [] { HostLog::LogFormat("d{0}", {"1"}); }, "d1", LogLevel::Info, &Switches::log},
      {"LogWarningFormat", [] { HostLog::LogWarningFormat("e{0}", {"2"}); }, "e2", LogLevel::Warning, &Switches::warning},
      {"LogErrorFormat", [] { HostLog::LogErrorFormat("f{0}", {"3"}); }, "f3", LogLevel::Error, &Switches::error},
      {"ForceLog", [] { HostLog::ForceLog("g"); }, "ForceLog:g", LogLevel::Info, nullptr},
      {"LogOnScreen", [] { HostLog::LogOnScreen("h"); }, "ForceLog:LogOnScreen:h", LogLevel::Info, nullptr},
  };
  // All on, each one off by itself, then all off. Turning off one at a time exposes a function
  // that follows a neighbour's switch.
  const Switches settings[] = {{true, true, true},  {false, true, true}, {true, false, true},
                               {true, true, false}, {false, false, false}};
  for (const auto& s : settings) {
    for (const auto& fn : fns) {
      SCOPED_TRACE(std::string(fn.name) + " log=" + std::to_string(s.log) + " warning=" + std::to_string(s.warning) +
                   " error=" + std::to_string(s.error));
      HostLog::EnableLog = s.log;
      HostLog::EnableLogWarning = s.warning;
      HostLog::EnableLogError = s.error;
      log.clear();
      fn.call();
      // The null test must come first: it stops the evaluation before a null member pointer would
      // be applied.
      const bool written = fn.gate == nullptr || s.*fn.gate;
      if (written) {
        // An ASSERT, because the next lines index the first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, fn.line);
        EXPECT_EQ(log.lines()[0].level, fn.level);
      } else {
        EXPECT_TRUE(log.lines().empty());
      }
    }
  }
}

TEST_F(HostFixture, LogIsPrefixedWithTheFrameCounter) {
  // Three frames make the counter 3, which the expected lines below start with.
  for (int i = 0; i < 3; ++i) engine::Time::advanceFrame(1.0 / 30);
  HostLog::Log("tick");
  EXPECT_TRUE(log.containsExact("3 tick", LogLevel::Info));
  // Lines around the length the prefix and text are built in whole.
  for (size_t n : {size_t(0), size_t(252), size_t(253), size_t(254), size_t(4000)}) {
    // The prefix "3 " adds two characters, so 252, 253 and 254 give lines of 254, 255 and 256
    // characters. Length 0 leaves the prefix with its trailing space.
    const std::string text(n, 'x');
    HostLog::Log(text);
    EXPECT_TRUE(log.containsExact("3 " + text, LogLevel::Info)) << n;
  }
}

TEST_F(HostFixture, CompositeFormats) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  };
  // A positive width pads on the left and a negative one on the right: "ab" in 5 gets three
  // spaces. A width smaller than the text never cuts it. The arguments are already strings, so a
  // number format such as D2 changes nothing. A space is allowed after the index but not before
  // it.
  const Case cases[] = {
      {"{0} and {1}", {"a", "b"}, "a and b"},
      {"{1}{0}{1}", {"a", "b"}, "bab"},
      {"no placeholders", {}, "no placeholders"},
      {"{{0}} is {0}", {"x"}, "{0} is x"},
      {"[{0,5}]", {"ab"}, "[   ab]"},
      {"[{0,-5}]", {"ab"}, "[ab   ]"},
      {"[{0,1}]", {"abc"}, "[abc]"},
      {"{0:D2}", {"7"}, "7"},
      {"{ 0}", {"x"}, "{ 0}"},
      {"{0 }", {"x"}, "x"},
      // Malformed: written as it is.
      {"{0", {"x"}, "{0"},
      {"{2}", {"a", "b"}, "{2}"},
      {"{0}", {}, "{0}"},
      {"}", {"x"}, "}"},
      {"{}", {"x"}, "{}"},
      {"{x}", {"x"}, "{x}"},
      {"{-1}", {"x"}, "{-1}"},
      {"{0,}", {"x"}, "{0,}"},
      {"{99999999999999999999}", {"x"}, "{99999999999999999999}"},
      {"{0:{1}}", {"x", "y"}, "{0:{1}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    log.clear();
    HostLog::LogFormat(c.format, c.args);
    // Holds for the malformed formats too: they still write exactly one line, so a bad format
    // string never loses the message.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, c.expected);
  }
}

TEST_F(HostFixture, StartupSwitchesPerPlatform) {
  struct Case {
    engine::Platform platform;
    std::string meta;  // Android meta-data or iOS game/config.txt
    bool log;
  };
  // The editor logs without any setting and the desktop does not even with enableLog 1. On phones
  // only the number 1 turns it on: 0, 2, the text "1", a missing key and an empty file all leave
  // it off.
  const Case cases[] = {
      {engine::Platform::Editor, "{}", true},
      {engine::Platform::Desktop, R"({"enableLog": 1})", false},
      {engine::Platform::Android, R"({"enableLog": 1})", true},
      {engine::Platform::Android, R"({"enableLog": 0})", false},
      {engine::Platform::Android, R"({"enableLog": 2})", false},
      {engine::Platform::Android, R"({"enableLog": "1"})", false},
      {engine::Platform::Android, R"({})", false},
      {engine::Platform::IOS, R"({"enableLog": 1})", true},
      {engine::Platform::IOS, R"({"enableLog": 0})", false},
      {engine::Platform::IOS, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(engine::platformName(c.platform)) + " " + c.meta);
    // Clears the platform and settings of the previous case, so a row without the key cannot
    // inherit an earlier value.
    resetAll();
    if (c.platform == engine::Platform::Android) onAndroid(c.meta);
    else if (c.platform == engine::Platform::IOS) onIOS(c.meta);
    else {
      engine::Application::setPlatform(c.platform);
      ASSERT_TRUE(MetaData::loadText(c.meta));
    }
    // Each switch starts at the opposite of what is expected, and DebugMode at true, so the checks
    // pass only if ApplyStartupLogSwitches really writes all four.
    HostLog::EnableLog = !c.log;
    HostLog::EnableLogWarning = false;
    HostLog::EnableLogError = false;
    AppConst::DebugMode = true;
    HostLog::ApplyStartupLogSwitches();
    EXPECT_FALSE(AppConst::DebugMode);
    EXPECT_EQ(HostLog::EnableLog, c.log);
    // Warnings and errors come on in each case, also where plain logging stays off.
    EXPECT_TRUE(HostLog::EnableLogWarning);
    EXPECT_TRUE(HostLog::EnableLogError);
  }
}

}  // namespace
