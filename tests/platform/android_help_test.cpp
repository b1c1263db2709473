// The activity helpers (dialogs, vibration, installer download, alias,
// memory in use) and killProcess ending the run.
#include "AndroidFixture.h"
#include "platform/AndroidHelp.h"
#include "platform/AndroidCalls.h"

namespace {

constexpr const char* kActivity = "com.korvix.bramble2.MainActivity";

class Helpers : public AndroidFixture {};

TEST_F(Helpers, EachHelperCallsTheActivity) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string record;
    std::vector<std::string> logLines;
  };
  const Case cases[] = {
      {"MyShowDialog", [] { AndroidHelp::MyShowDialog("tips", "body"); }, "#ShowDialog(tips, body)", {}},
      {"MySetVibrator", [] { AndroidHelp().MySetVibrator(); }, "#SetVibrator()", {}},
      {"DownLoadApk", [] { AndroidHelp::DownLoadApk("http://127.0.0.1/b.apk"); },
       "#ShowDownDialog(tips, The installation package has been updated, please update it, http://127.0.0.1/b.apk, "
       "Brambles.apk)",
       {"ForceLog:LogOnScreen:DownLoadApk", "ForceLog:LogOnScreen:开始已下载：http://127.0.0.1/b.apk"}},
      {"AndroidHelp.SetAlias", [] { AndroidHelp::SetAlias("p1"); }, "#SetAlias(p1)", {}},
      {"Util.SetAlias", [] { AndroidCalls::SetAlias("p1"); }, "#SetAlias(p1)", {"ForceLog:LogOnScreen:alias..p1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    java::Bridge::clearCalls();
    c.call();
    EXPECT_EQ(methodCalls(), std::vector<std::string>{kActivity + c.record});
    EXPECT_EQ(logTexts(), c.logLines);
  }
}

TEST_F(Helpers, OffAndroidTheyDoNothing) {
  engine::Application::setPlatform(engine::Platform::Desktop);
  AndroidHelp::MyShowDialog("t", "c");
  AndroidHelp().MySetVibrator();
  AndroidHelp::DownLoadApk("x");
  AndroidHelp::SetAlias("a");
  EXPECT_EQ(AndroidHelp::GetUseMemory(), 0);
  EXPECT_TRUE(java::Bridge::calls().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Helpers, MemoryInUseIsTruncatedAndJavaErrorsGiveMinusOne) {
  struct Case {
    const char* name;
    const char* meta;
    int expected;
    const char* errorLine;
  };
  const Case cases[] = {
      {"configured float", R"({"java.memory": 123.9})", 123, nullptr},
      {"configured int", R"({"java.memory": 512})", 512, nullptr},
      {"negative", R"({"java.memory": -2.5})", -2, nullptr},
      {"huge", R"({"java.memory": 1e30})", 2147483647, nullptr},
      {"Java error", R"({"java.memory.error": "out of luck"})", -1, "com.korvix.bramble2.MainActivity GetMemory: out of luck"},
      {"wrong type", R"({"java.memory": "lots"})", -1,
       "com.korvix.bramble2.MainActivity GetMemory: java.lang.String cannot be cast to float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    java::Bridge::reset();
    onAndroid(c.meta);
    EXPECT_EQ(AndroidHelp::GetUseMemory(), c.expected);
    if (c.errorLine) {
      EXPECT_TRUE(log.containsExact(c.errorLine, engine::LogLevel::Error)) << ::testing::PrintToString(logTexts());
    } else {
      EXPECT_EQ(linesAt(engine::LogLevel::Error), 0u);
    }
  }
}

TEST_F(Helpers, MemoryDefaultsToWhatThisProcessUses) {
  const int mb = AndroidHelp::GetUseMemory();
  EXPECT_GT(mb, 0);
  EXPECT_LT(mb, 1 << 20);
  java::android::setCurrentActivity({});
  EXPECT_EQ(AndroidHelp::GetUseMemory(), -1) << "no activity: a Java error";
}

class KillProcess : public AndroidFixture {};

TEST_F(KillProcess, EndsTheFrameLoopWithTheConfiguredCode) {
  struct Case {
    const char* meta;
    int code;
  };
  const Case cases[] = {{"{}", 1}, {R"({"java.killProcess.exitCode": 3})", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    engine::Application::reset();
    engine::Engine::instance().reset();
    java::Bridge::reset();
    onAndroid(c.meta);
    engine::Engine::instance().setClock(std::make_unique<engine::SteppedClock>(0.1));
    int frames = 0;
    auto result = engine::Engine::instance().run(100, 0, [&] {
      if (++frames == 3) activity().call("killProcess");
      return false;
    });
    EXPECT_EQ(result, engine::RunResult::Quit);
    EXPECT_LT(frames, 10);
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(engine::Application::exitCode(), c.code);
  }
}

}  // namespace
