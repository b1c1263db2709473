// The demo's chat line through the translation service that the demo serves
// itself: translated once the login is answered, and the service key the
// demo script passes is nowhere in what the run wrote: not in any log line
// (the on-screen log included), not in the client log, the data folder or
// the meta-data, not in the service's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/Log.h"
#include "engine/Milestones.h"
#include "support/HostReset.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "tools/Demo.h"

namespace {

namespace fs = std::filesystem;

// The key in content/demo/lua/Logic/Translate.lua.
constexpr const char* kDemoKey = "demo-translate-key-7f3a";

class DemoTranslate : public ::testing::TestWithParam<engine::Platform> {
 protected:
  void SetUp() override { testsupport::resetHostState(); }
  void TearDown() override { testsupport::resetHostState(); }
  testsupport::TempFolder folder{"velmor-demo-translate"};
  const std::string dir = folder.str();
};

TEST_P(DemoTranslate, TheChatLineIsTranslatedAndTheKeyIsWrittenNowhere) {
  const std::string script = testsupport::readFile(std::string(VELMOR_SOURCE_DIR) + "/content/demo/lua/Logic/Translate.lua");
  ASSERT_NE(script.find(kDemoKey), std::string::npos) << "the demo script passes another key now";

  engine::LogCapture log;
  tools::DemoOptions options;
  options.platform = GetParam();
  options.stepped = true;
  options.keepDir = dir;
  options.until = "translate";
  ASSERT_EQ(tools::runDemo(options), 0) << testsupport::readFile(dir + "/client.log");
  EXPECT_TRUE(engine::Milestones::reached("translate"));
  const std::string clientLog = testsupport::readFile(dir + "/client.log");
  EXPECT_NE(clientLog.find("Translate: chat line translated good game -> bien joué"), std::string::npos) << clientLog;

  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kDemoKey), std::string::npos) << line.text;
  // Everything the run wrote: what the packer wrote before it (out/) holds the script itself.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), dir);
    if (*relative.begin() == "out") continue;
    ++files;
    EXPECT_EQ(testsupport::readFile(entry.path()).find(kDemoKey), std::string::npos) << relative;
  }
  EXPECT_GT(files, 3) << "client.log, meta.json and the data folder";
}

INSTANTIATE_TEST_SUITE_P(Profiles, DemoTranslate, ::testing::Values(engine::Platform::Android, engine::Platform::Desktop),
                         [](const auto& info) { return std::string(engine::platformName(info.param)); });

}  // namespace
