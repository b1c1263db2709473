// The error log overlay.
#include <filesystem>

#include "launcher/LauncherFixture.h"

namespace {

using launchertest::LauncherTest;

// Of 25 lines the first four are dropped, leaving 5 to 25 on screen. mWriteTxt is not cut to 21
// and is not emptied by Clear.
TEST_F(LauncherTest, ErrorLogKeepsTheLast21Lines) {
  for (int i = 1; i <= 25; ++i) ErrorLog::Log({"line " + std::to_string(i)});
  ASSERT_EQ(ErrorLog::mLines.size(), 21u);
  EXPECT_EQ(ErrorLog::mLines.front(), "line 5");
  EXPECT_EQ(ErrorLog::mLines.back(), "line 25");
  EXPECT_EQ(ErrorLog::mWriteTxt.size(), 25u);
  ErrorLog::Clear();
  EXPECT_TRUE(ErrorLog::mLines.empty());
  EXPECT_EQ(ErrorLog::mWriteTxt.size(), 25u);
}

// An empty part keeps its place between the separators, so "1", "", "3" becomes "1, , 3".
TEST_F(LauncherTest, ErrorLogJoinsObjectsWithCommaAndBlank) {
  ErrorLog::Log({"a", "b", "c"});
  ErrorLog::Log(std::vector<std::string>{"1", "", "3"});
  EXPECT_EQ(ErrorLog::mLines[0], "a, b, c");
  EXPECT_EQ(ErrorLog::mLines[1], "1, , 3");
}

TEST_F(LauncherTest, ErrorLogComponentDrawsUntilDisabledAndDropsAnOldFile) {
  const std::string old = engine::Application::persistentDataPath() + "/errorLog.txt";
  // Written before the component exists, so that its start finds a file to delete.
  writeFile(old, "from an earlier run");
  auto* go = engine::GameObject::Create("Overlay");
  auto* overlay = go->AddComponent<ErrorLog>();
  ErrorLog::Log({"first"});
  step();
  EXPECT_EQ(ErrorLog::Instance, overlay);
  EXPECT_EQ(overlay->outpath, old);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(overlay->drawnLines(), (std::vector<std::string>{"first"}));

  ErrorLog::SetEnable(false);
  // Disabling stops the drawing, not the collecting: this line is stored and appears once the
  // overlay is enabled again, making two.
  ErrorLog::Log({"second"});
  step();
  EXPECT_EQ(overlay->drawnLines().size(), 1u) << "a disabled overlay draws nothing new";
  ErrorLog::SetEnable(true);
  step();
  EXPECT_EQ(overlay->drawnLines().size(), 2u);
}

// Two Info lines with the same arguments but for their text fare differently, so the text decides
// for them: "plain" is dropped. The Error is kept, without its trace.
TEST_F(LauncherTest, ErrorLogHandlerKeepsErrorsAndLogLines) {
  ErrorLog::HandleLog("plain", "", engine::LogLevel::Info);
  ErrorLog::HandleLog("a log line", "", engine::LogLevel::Info);
  ErrorLog::HandleLog("broken", "trace", engine::LogLevel::Error);
  EXPECT_EQ(std::vector<std::string>(ErrorLog::mLines.begin(), ErrorLog::mLines.end()),
            (std::vector<std::string>{"a log line", "broken"}));
}

}  // namespace
