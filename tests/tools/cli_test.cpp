// The velmor command line: usage, exit codes, and booting a first scene.
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the velmor binary through a shell and checks its exit code, the text it prints and the
// files it leaves. The tests go through runCli, which returns once the command has ended. The
// CliTest fixture gives each test a fresh folder with a small package in it, and runArgs builds a
// run command on that package. Several tests loop over a table of arguments and expected text,
// printing the arguments on a failure to show which case broke.
struct CommandResult {
  // Stays -1 when the pipe cannot be opened and is set to -1 when the shell ends by a signal, so
  // it matches none of the codes the tests expect.
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

CommandResult runCli(const std::string& args) {
  // The shell splits and expands this string, so an argument with special characters must bring
  // its own quotes.
  std::string command = std::string(VELMOR_CLI) + " " + args + " 2>&1";
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  // The output is read to its end before this call: closing the pipe early could end a command
  // that is still writing.
  int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

using testsupport::writeFile;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only package/ is filled here. The data folder is left for the command to make, which
    // RunBootsTheFirstSceneForSomeFrames checks.
    writeFile(root_ / "package/app.json", R"({"version": "1.2.0", "identifier": "com.velmor.test", "versionCode": 7})");
    writeFile(root_ / "package/main.scene.json", R"({"objects": [{"name": "GameManager"}]})");
  }

  std::string runArgs(const std::string& extra) const {
    return "run --package " + (root_ / "package").string() + " --data " + (root_ / "data").string() +
           " --stepped --quiet " + extra;
  }

  testsupport::TempFolder folder_{"velmor-cli"};
  // Must stay declared after folder_: members are initialised in the order of declaration, and
  // this one copies the folder's path.
  const fs::path root_ = folder_.path();
};

TEST_F(CliTest, UsageAndExitCodes) {
  struct Case {
    std::string args;
    int exitCode;
    std::string fragment;
  };
  const Case cases[] = {
      {"--help", 0, "pack"},
      {"--version", 0, "velmor"},
      {"run --help", 0, "--until"},
      {"serve --help", 0, "--cdn-ports"},
      {"pack --help", 0, "--sign-key"},
      {"pack --help", 0, "scene/"},
      {"demo --help", 0, "--keep"},
      {"", 2, "subcommand"},
      {"bogus", 2, ""},
      {"run", 2, "--package"},
      {"run --package x --platform wii", 2, "platform"},
  };
  for (const auto& c : cases) {
    auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.fragment), std::string::npos) << c.args << "\n" << r.output;
  }
}

TEST_F(CliTest, RunBootsTheFirstSceneForSomeFrames) {
  auto r = runCli(runArgs("--frames 10"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::is_directory(root_ / "data"));
}

TEST_F(CliTest, RunFailsClearlyOnBadInput) {
  // With a plain file in the way, blocker/data cannot be created even by root, which a folder with
  // restricted permissions would not ensure.
  writeFile(root_ / "blocker", "a file where a folder should be");
  writeFile(root_ / "package/broken.scene.json", "{not json");
  struct Case {
    std::string args;
    std::string fragment;
  };
  // The first two cases spell out their command because runArgs fixes the package and data folders
  // they need to change.
  const Case cases[] = {
      {"run --package " + (root_ / "missing").string() + " --frames 1", "no package"},
      {"run --package " + (root_ / "package").string() + " --data " + (root_ / "blocker/data").string() + " --frames 1",
       "cannot create data folder"},
      {runArgs("--scene broken.scene.json --frames 1"), "broken.scene.json"},
      {runArgs("--scene ../escape.scene.json --frames 1"), "bad entry name"},
      {runArgs("--until status --frames 5"), "stopped before \"status\""},
      {runArgs("--screen 10x --frames 1"), "--screen"},
  };
  // Each of these expects 1, even the malformed --screen value, whereas the refused command lines
  // in UsageAndExitCodes expect 2.
  for (const auto& c : cases) {
    auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.fragment), std::string::npos) << c.args << "\n" << r.output;
  }
}

TEST_F(CliTest, MalformedMetaDataStillBoots) {
  // The array is never closed, so it cannot be parsed. The run must still succeed, and its output
  // must name the file so that the problem does not go unnoticed.
  writeFile(root_ / "meta.json", "[1, 2");
  auto r = runCli("run --package " + (root_ / "package").string() + " --data " + (root_ / "data").string() +
                  " --meta " + (root_ / "meta.json").string() + " --stepped --frames 3");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("meta.json"), std::string::npos) << r.output;
}

TEST_F(CliTest, MalformedFaultRulesAreBadUsage) {
  // Content `velmor serve` would serve, so only the rules are wrong.
  writeFile(root_ / "out/status.json", R"({"ver": "1.0.0", "res_ver": 1, "cdn_dir": "demo_v1", "abkey": 77})");
  writeFile(root_ / "out/cdn/.keep", "");
  const std::string serve = "serve --content " + (root_ / "out").string() + " --faults ";
  // The inner quotes are for the shell, which could otherwise expand the * as a file pattern. The
  // last rule points at a file that is never written.
  const std::string rules[] = {"nohost", "'cdn0:files.txt=explode'", "'status:*=every0:reset'",
                               "@" + (root_ / "missing.json").string()};
  for (const auto& rule : rules) {
    // serve and demo must refuse the same rules in the same way, so the four rules make eight
    // runs.
    for (const std::string& verb : {serve, std::string("demo --stepped --faults ")}) {
      auto r = runCli(verb + rule);
      EXPECT_EQ(r.exitCode, 2) << verb << rule << "\n" << r.output;
      EXPECT_NE(r.output.find("bad --faults"), std::string::npos) << verb << rule << "\n" << r.output;
    }
  }
}

// A content folder packs with the host's first scene unless it brings its
// own, and the package boots to the scripts: a minimal folder without
// scene/, and the demo content copied as `cp -r` copies it.
TEST_F(CliTest, ContentWithoutAFirstScenePacksTheHostsAndBoots) {
  const fs::path minimal = root_ / "minimal";
  writeFile(minimal / "content.json", R"({"cdn_dir": "mini_v1", "abkey": 5, "res_ver": 1, "ver": "1.0.0"})");
  writeFile(minimal / "lua/Main.lua", "function Main() print(\"minimal: Main\") end\n");
  writeFile(minimal / "lua/Logic/Game.lua",
            "Game = {}\n"
            "function Game.Start() end\n"
            "function Game.CreateTable(name, buffer) print(\"minimal: table \" .. name) end\n"
            "function Game.ShowLoad() end\n"
            "function Game.PrepareLoad() print(\"minimal: PrepareLoad\") end\n");
  writeFile(minimal / "basedata/hero.dat", "rows");
  const fs::path demoCopy = root_ / "copies" / "demo";
  // fs::copy creates the demo folder itself but not the folders above it.
  fs::create_directories(demoCopy.parent_path());
  fs::copy(fs::path(VELMOR_SOURCE_DIR) / "content/demo", demoCopy,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string hostScene = testsupport::readFile(fs::path(VELMOR_SOURCE_DIR) / "content/package/main.scene.json");
  // readFile returns an empty string for a file it cannot read, so without this check two
  // unreadable scenes would compare as equal below.
  ASSERT_FALSE(hostScene.empty());

  struct Case {
    fs::path content;
    std::string scriptLine;  // what the scripts print once they run
  };
  const Case cases[] = {{minimal, "minimal: PrepareLoad"}, {demoCopy, "Game.PrepareLoad"}};
  for (const auto& c : cases) {
    // The folder's name, "minimal" or "demo", goes into the output paths, so the two cases never
    // share a folder.
    const std::string name = c.content.filename().string();
    SCOPED_TRACE(name);
    const fs::path out = root_ / ("out-" + name);
    auto packed = runCli("pack " + c.content.string() + " --out " + out.string());
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // Comparing inside EXPECT_TRUE keeps both whole scene files out of the failure message.
    EXPECT_TRUE(testsupport::readFile(out / "package/main.scene.json") == hostScene) << "not the host's first scene";

    const fs::path keep = root_ / ("keep-" + name);
    // demo gets the content folder, not the package made above, so packing and booting are checked
    // separately from the same source.
    auto booted = runCli("demo --content " + c.content.string() + " --until prepare-load --stepped --keep " + keep.string());
    EXPECT_EQ(booted.exitCode, 0) << booted.output;
    // The script's line is looked for in the client.log under the --keep folder, not in the
    // command's own output.
    const std::string log = testsupport::readFile(keep / "client.log");
    EXPECT_NE(log.find(c.scriptLine), std::string::npos) << log;
  }
}

TEST_F(CliTest, DemoRunsAndSummarises) {
  // Unlike the other demo runs in these tests, this one goes without --stepped and --until, so it
  // covers the command's default course to its summary.
  auto r = runCli("demo --keep " + (root_ / "demo").string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("velmor demo:"), std::string::npos) << r.output;
}

}  // namespace
