// Util.Exit() from the scripts ends a real client run (the CLI binary booting
// the demo content through the whole road) with exit status 0, before the
// later stages; the same content without the call goes on to log in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Runs VELMOR_CLI with `args` (stdout in `out`); the exit code, or -1 when
// it had to be killed after `seconds`.
int runCli(const std::vector<std::string>& args, const std::string& out, double seconds) {
  const fs::path file(out);
  auto child = testsupport::spawnCli(args, file.parent_path().string(), file.stem().string());
  if (child.pid < 0) return -2;
  const int code = testsupport::waitForExit(child, seconds);
  std::error_code ec;
  if (child.out != out) fs::rename(child.out, out, ec);
  return code;
}

class UtilExitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo content, its files copied (not linked) so Main.lua can change.
    fs::copy(std::string(VELMOR_SOURCE_DIR) + "/content/demo", dir + "/content",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<fs::path> links;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/content"))
      if (entry.is_symlink()) links.push_back(entry.path());
    for (const auto& link : links) {
      const fs::path source = fs::path(VELMOR_SOURCE_DIR) / "content/demo" / fs::relative(link, dir + "/content");
      fs::remove(link);
      fs::copy_file(fs::canonical(source), link);
    }
  }
  void writeMain(const std::string& body) {
    testsupport::writeFile(dir + "/content/lua/Main.lua",
                           "require \"Logic/Network\"\n\nfunction Main()\n" + body + "\nend\n");
  }
  // `velmor demo` on the content, up to the game-server login.
  int demo() {
    const int code = runCli({"demo", "--content", dir + "/content", "--keep", dir + "/keep", "--until", "connected"},
                            dir + "/demo.out", 120);
    out = testsupport::readFile(dir + "/demo.out");
    clientLog = testsupport::readFile(dir + "/keep/client.log");
    return code;
  }
  bool reached(const std::string& stage) const {
    const size_t at = out.find("  " + stage + " ");
    if (at == std::string::npos) return false;
    const std::string row = out.substr(at, out.find('\n', at) - at);
    return row.find(" s") != std::string::npos;
  }

  testsupport::TempFolder folder{"velmor-exit"};
  const std::string dir = folder.str();
  std::string out, clientLog;
};

TEST_F(UtilExitRun, ExitFromMainEndsTheRunWithStatusZeroBeforeTheLaterStages) {
  writeMain("  Util.ForceLog(\"exit-test: calling Util.Exit\")\n  Util.Exit()");
  EXPECT_EQ(demo(), 0) << out;
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  EXPECT_TRUE(reached("lua-started")) << out;
  EXPECT_FALSE(reached("prepare-load")) << out;
  EXPECT_FALSE(reached("connected")) << out;
  EXPECT_NE(clientLog.find("ForceLog:exit-test: calling Util.Exit"), std::string::npos);
}

TEST_F(UtilExitRun, WithoutTheCallTheSameContentLogsIn) {
  writeMain("  print(\"Main: scripts started\")");
  EXPECT_EQ(demo(), 0) << out;
  EXPECT_TRUE(reached("connected")) << out;
}

}  // namespace
