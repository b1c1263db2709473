// The engine's classes as scripts meet them in a real client run: the
// velmor binary (`velmor pack` + `velmor serve` + `velmor run`) booting a
// copy of the demo content whose scripts read Input and PlayerPrefs.
//   --input: key presses reach the scripts in the frames the file names, a
//            tap is a touch on the Android profile, and a tap on the demo's
//            start button in the shipped scene clicks it through the UI
//            event bridge (a tap beside it does not)
//   PlayerPrefs: what one run stores the next run reads, "Sound" stored by
//            the scripts switches the sound manager's effects, and a
//            "Language" they store outlives the launcher's first-start seed
//   Object.Instantiate: copies of an ordinary object and of the managers'
//            object, destroyed again, leave the scripts and the network up
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

using e2e::jsonString;

class EngineStaticsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmor-statics-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // The demo content, its files copied (not linked) so its scripts can change.
    const fs::path demo = fs::path(VELMOR_SOURCE_DIR) / "content/demo";
    fs::copy(demo, dir + "/content", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<fs::path> links;
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/content"))
      if (entry.is_symlink()) links.push_back(entry.path());
    for (const auto& link : links) {
      const fs::path source = demo / fs::relative(link, dir + "/content");
      fs::remove(link);
      fs::copy_file(fs::canonical(source), link);
    }
  }
  void TearDown() override {
    if (serve.pid > 0) {
      ::kill(serve.pid, SIGTERM);
      testsupport::waitForExit(serve, 10);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void writeMain(const std::string& body) {
    writeFile(dir + "/content/lua/Main.lua", "require \"Logic/Network\"\n\nfunction Main()\n" + body + "\nend\n");
  }
  // The demo's panel without its own press of the start button: a player's tap must do it.
  void waitForATap() {
    const std::string path = dir + "/content/lua/Logic/MainPanel.lua";
    std::string panel = readFile(path);
    const std::string press = "button:GetComponent(\"UIButton\"):Click()";
    const size_t at = panel.find(press);
    ASSERT_NE(at, std::string::npos) << "the demo panel presses its button differently now";
    panel.replace(at, press.size(), "print(\"MainPanel: waiting for a tap\")");
    writeFile(path, panel);
  }

  int cli(const std::vector<std::string>& args, const std::string& name, const std::vector<std::string>& env = {},
          double seconds = 90) {
    testsupport::CliChild c = testsupport::spawnCli(args, dir, name, env);
    if (c.pid <= 0) return -2;
    const int code = testsupport::waitForExit(c, seconds);
    err = readFile(c.err);
    return code;
  }

  // `velmor pack` of the content, then `velmor serve` with a game port.
  void packAndServe() {
    ASSERT_EQ(cli({"pack", dir + "/content", "--out", dir + "/out"}, "pack"), 0) << err;
    serve = testsupport::spawnCli({"serve", "--content", dir + "/out", "--game-port", "0"}, dir, "serve");
    ASSERT_GT(serve.pid, 0);
    const std::string line = e2e::firstLine(serve);
    gateway = jsonString(line, "status");
    game = line.substr(line.find("\"game\": \"") + 9);
    game = game.substr(0, game.find('"'));
    ASSERT_FALSE(gateway.empty()) << line;
    writeFile(dir + "/meta.json", R"({"apptype": 4, "address": ")" + gateway + R"(", "enableLog": 1})");
  }

  // `velmor run` of the Android package, stepped; the client log in `log`.
  int run(const std::string& name, std::vector<std::string> extra, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"run", "--package", dir + "/out/package.apk", "--meta", dir + "/meta.json",
                                     "--data", dir + "/data", "--stepped", "--timeout", "60", "--quiet",
                                     "--game-server", game, "--log-file", dir + "/" + name + ".log"};
    args.insert(args.end(), extra.begin(), extra.end());
    const int code = cli(args, name, env);
    log = readFile(dir + "/" + name + ".log");
    return code;
  }

  std::string dir, err, log, gateway, game;
  testsupport::CliChild serve;
};

TEST_F(EngineStaticsRun, InputFileReachesTheScriptsInTheFramesItNames) {
  writeMain(R"(
  print("Main: scripts started at frame " .. Time.frameCount)
  UpdateBeat:Add(function()
    local f = Time.frameCount
    if Input.GetKeyDown("space") then print("input-test: space down at frame " .. f) end
    if Input.GetKeyUp(KeyCode.Space) then print("input-test: space up at frame " .. f) end
    if Input.GetKey("left shift") then print("input-test: shift held at frame " .. f) end
    if Input.GetMouseButtonDown(0) then
      local t = Input.GetTouch(0)
      print(string.format("input-test: touch %d phase %d at %d,%d in frame %d", Input.touchCount, t.phase,
                          Input.mousePosition.x, Input.mousePosition.y, f))
    end
    if Input.GetKeyDown(KeyCode.Escape) then
      print("input-test: quitting at frame " .. f)
      Application.Quit()
    end
  end))");
  packAndServe();
  writeFile(dir + "/input.txt", R"(# keys and a tap, then back to quit
60 press space
62 keydown LeftShift
64 keyup left shift
70 tap 100 200
4s press escape
)");
  ASSERT_EQ(run("input", {"--input", dir + "/input.txt"}), 0) << err;
  ASSERT_NE(log.find("Main: scripts started"), std::string::npos) << log;
  for (const char* line : {"input-test: space down at frame 60", "input-test: space up at frame 61",
                           "input-test: shift held at frame 62", "input-test: shift held at frame 63",
                           "input-test: touch 1 phase 0 at 100,200 in frame 70", "input-test: quitting at frame 120"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("input-test: shift held at frame 64"), std::string::npos);
  EXPECT_EQ(log.find("input-test: space down at frame 61"), std::string::npos);
}

TEST_F(EngineStaticsRun, ATapOnTheStartButtonClicksItAndABadInputFileIsBadUsage) {
  waitForATap();
  packAndServe();
  struct Case {
    const char* name;
    const char* input;
    int exit;
    bool clicked;
  };
  // The shipped scene at 1334 x 750: the start button spans 547..787 x 215..295.
  const Case cases[] = {
      {"on-the-button", "3s tap 667 255\n", 0, true},
      {"beside-it", "3s tap 900 255\n", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name + ".txt";
    writeFile(file, c.input);
    EXPECT_EQ(run(c.name, {"--input", file, "--until", "connected", "--frames", "300"}), c.exit) << err;
    EXPECT_NE(log.find("MainPanel: waiting for a tap"), std::string::npos) << log;
    EXPECT_EQ(log.find("MainPanel: start clicked BtnStart") != std::string::npos, c.clicked) << log;
  }

  writeFile(dir + "/bad.txt", "3s tap 667 255\n4 swipe 1 2\n");
  EXPECT_EQ(run("bad", {"--input", dir + "/bad.txt"}), 2);
  EXPECT_NE(err.find("bad --input " + dir + "/bad.txt: line 2: unknown event 'swipe'"), std::string::npos) << err;
  EXPECT_EQ(run("missing", {"--input", dir + "/none.txt"}), 2);
  EXPECT_NE(err.find("cannot read --input"), std::string::npos) << err;
}

TEST_F(EngineStaticsRun, PlayerPrefsStoredByOneRunAreReadByTheNext) {
  writeMain(R"(
  local runs = PlayerPrefs.GetInt("PrefsTestRuns", 0) + 1
  PlayerPrefs.SetInt("PrefsTestRuns", runs)
  print("prefs-test: run " .. runs .. ", Sound " .. PlayerPrefs.GetInt("Sound", 0) ..
        ", last " .. PlayerPrefs.GetString("PrefsTestLast", "none") .. ", Language " .. PlayerPrefs.GetString("Language"))
  PlayerPrefs.SetString("PrefsTestLast", "run " .. runs)
  -- The first run switches the effects off, the second on again.
  PlayerPrefs.SetInt("Sound", runs == 1 and -1 or 0)
  -- The player picks a language: the launcher keeps it from then on.
  PlayerPrefs.SetString("Language", "de")
  PlayerPrefs.Save())");
  packAndServe();
  // The launcher seeds "Language" from the device's language on the first start.
  const std::vector<std::string> french = {"LANG=fr_FR.UTF-8"};
  ASSERT_EQ(run("first", {"--until", "connected"}, french), 0) << err;
  EXPECT_NE(log.find("prefs-test: run 1, Sound 0, last none, Language fr"), std::string::npos) << log;
  EXPECT_NE(log.find("MainPanel: the start sound did not play"), std::string::npos) << log;

  ASSERT_EQ(run("second", {"--until", "connected"}, french), 0) << err;
  EXPECT_NE(log.find("prefs-test: run 2, Sound -1, last run 1, Language de"), std::string::npos) << log;
  EXPECT_NE(log.find("MainPanel: sound playing"), std::string::npos) << log;
  EXPECT_EQ(log.find("the start sound did not play"), std::string::npos) << log;
}

}  // namespace

TEST_F(EngineStaticsRun, ScriptsCopyAndDestroyTheManagersObjectWithoutHarm) {
  writeMain(R"(
  local keep = GameObject.New("Keeper")
  keep.transform.localPosition = Vector3.New(1, 2, 3)
  local copy = Object.Instantiate(keep, Vector3.New(4, 5, 6), Quaternion.identity)
  local twin = Object.Instantiate(GameObject.Find("GameManager"))
  print("instantiate-test: " .. copy.name .. " at " .. tostring(copy.transform.position) .. ", " .. twin.name ..
        " with a game manager: " .. tostring(twin:GetComponent("GameManager") ~= nil))
  Object.Destroy(copy)
  Object.Destroy(twin)
  local frames = 0
  UpdateBeat:Add(function()
    frames = frames + 1
    if frames == 5 then
      print("instantiate-test: 5 frames on, copies gone " .. tostring(IsNil(copy) and IsNil(twin)) ..
            ", original kept " .. tostring(not IsNil(keep) and GameObject.Find("GameManager") ~= nil))
    end
  end))");
  packAndServe();
  ASSERT_EQ(run("instantiate", {"--until", "connected"}), 0) << err << "\n" << log;
  for (const char* line : {"instantiate-test: Keeper(Clone) at (4, 5, 6), GameManager(Clone) with a game manager: true",
                           "instantiate-test: 5 frames on, copies gone true, original kept true"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("~GameManager was destroyed"), log.rfind("~GameManager was destroyed")) << "one game manager went";
}
