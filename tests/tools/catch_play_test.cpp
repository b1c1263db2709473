// The catch game from the command line: the bot's game through
// `velmor demo --play catch` (twice, the same to the frame), and the scene
// started by name with `velmor run --scene`.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

class CatchPlayCli : public ::testing::Test {
 protected:
  // Runs the CLI to its end; the exit code, with its output in out/err.
  int cli(const std::vector<std::string>& args, const std::string& name, std::string* out, std::string* err = nullptr) {
    auto child = testsupport::spawnCli(args, folder_.str(), name);
    const int code = testsupport::waitForExit(child, 90);
    if (out) *out = testsupport::readFile(child.out);
    if (err) *err = testsupport::readFile(child.err);
    return code;
  }
  static int field(const std::string& out, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\n  " + name + " +(-?[0-9]+)\n"))) return -1;
    return std::stoi(m[1]);
  }
  testsupport::TempFolder folder_{"velmor-catch"};
};

TEST_F(CatchPlayCli, TheBotsGameIsTheSameOnEveryRun) {
  const std::vector<std::string> args = {"demo", "--play", "catch", "--seconds", "30", "--seed", "9"};
  std::string first, second, err;
  ASSERT_EQ(cli(args, "first", &first, &err), 0) << first << err;
  ASSERT_EQ(cli(args, "second", &second), 0) << second;
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find("velmor demo: catch, 30.000 s in 1800 frames at 60 fps, seed 9"), std::string::npos) << first;
  // Spawns at 0, 3, ..., 27 s; the items of the first 21 s reach the
  // catcher's height in time, and the bot is under each of them.
  EXPECT_EQ(field(first, "score"), 8) << first;
  EXPECT_EQ(field(first, "missed"), 0) << first;

  // Another frame rate plays the same game (the same spawns, the same catches).
  std::string slow;
  ASSERT_EQ(cli({"demo", "--play", "catch", "--seconds", "30", "--seed", "9", "--fps", "24"}, "slow", &slow), 0) << slow;
  EXPECT_EQ(field(slow, "score"), 8) << slow;
}

TEST_F(CatchPlayCli, BadPlayArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string fragment;
  } cases[] = {
      {{"demo", "--play", "snake"}, "--play snake is no game of the demo (catch)"},
      {{"demo", "--play", "catch", "--seconds", "0"}, "--seconds must be above 0"},
  };
  int i = 0;
  for (auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(cli(c.args, "bad" + std::to_string(i++), &out, &err), 2);
    EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
  }
}

TEST_F(CatchPlayCli, RunStartsTheSceneByName) {
  const fs::path out = folder_.path() / "out";
  std::string text, err;
  ASSERT_EQ(cli({"pack", VELMOR_SOURCE_DIR "/content/demo", "--out", out.string()}, "pack", &text, &err), 0) << err;
  ASSERT_TRUE(fs::exists(out / "package" / "catch.scene.json"));
  const fs::path shot = folder_.path() / "catch.png";
  ASSERT_EQ(cli({"run", "--package", (out / "package").string(), "--platform", "desktop", "--data",
                 (folder_.path() / "data").string(), "--scene", "catch", "--stepped", "--frames", "30", "--quiet",
                 "--shot", "end=" + shot.string(), "--log-file", (folder_.path() / "client.log").string()},
                "run", &text, &err),
            0)
      << err;
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(cli({"run", "--package", (out / "package").string(), "--scene", "nowhere", "--stepped", "--frames", "1",
                 "--quiet"},
                "missing", &text, &err),
            1);
  EXPECT_NE(err.find("nowhere.scene.json"), std::string::npos) << err;
}

}  // namespace
