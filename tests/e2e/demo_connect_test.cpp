// The game-server login as a user runs it: the real velmor binary, either
// `velmor demo` (everything in one process) or `velmor pack` + `velmor serve`
// + `velmor run`, stopping once event 101 reached the scripts (--until
// connected), on the Android profile (package meta-data) and the profiles
// without it (--gateway and the server picker), over TCP and WebSocket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::spawnCli;
using Child = testsupport::CliChild;

int waitFor(Child& c, double seconds) { return testsupport::waitForExit(c, seconds); }

using e2e::jsonString;

class DemoConnect : public ::testing::Test {
 protected:
  void TearDown() override {
    if (serve.pid > 0) {
      ::kill(serve.pid, SIGTERM);
      waitFor(serve, 10);
    }
  }

  int cli(const std::vector<std::string>& args, const std::string& name, double seconds = 90) {
    Child c = spawnCli(args, dir, name);
    if (c.pid <= 0) return -2;
    const int code = waitFor(c, seconds);
    out = readFile(c.out);
    err = readFile(c.err);
    return code;
  }

  // `velmor pack` of the demo content, then `velmor serve` with a game
  // port; fills the gateway and game-server addresses from its line.
  void packAndServe() {
    ASSERT_EQ(cli({"pack", VELMOR_SOURCE_DIR "/content/demo", "--out", dir + "/out"}, "pack"), 0) << err;
    serve = spawnCli({"serve", "--content", dir + "/out", "--game-port", "0", "--ws-port", "0"}, dir, "serve");
    ASSERT_GT(serve.pid, 0);
    const std::string line = e2e::firstLine(serve);
    gateway = jsonString(line, "status");
    game = jsonString(line, "game");
    ws = jsonString(line, "ws");
    ASSERT_FALSE(gateway.empty()) << line;
    ASSERT_FALSE(game.empty()) << line;
  }

  // `velmor run` against the served content up to "connected".
  int runUntilConnected(const std::string& platform, const std::string& gameServer, const std::string& timeout = "60") {
    std::vector<std::string> args = {"run", "--data", dir + "/data-" + platform, "--platform", platform,
                                     "--until", "connected", "--timeout", timeout, "--fps", "120",
                                     "--game-server", gameServer, "--log-file", dir + "/" + platform + ".log"};
    if (platform == "android") {
      writeFile(dir + "/meta.json", R"({"apptype": 4, "address": ")" + gateway + R"(", "enableLog": 1})");
      args.insert(args.end(), {"--package", dir + "/out/package.apk", "--meta", dir + "/meta.json"});
    } else {
      args.insert(args.end(), {"--package", dir + "/out/package", "--gateway", gateway, "--pick", "btn_google"});
    }
    return cli(args, "run-" + platform);
  }

  testsupport::TempFolder folder{"velmor-connect"};
  const std::string dir = folder.str();
  std::string out, err, gateway, game, ws;
  Child serve;
};

TEST_F(DemoConnect, DemoConnectsOnEveryProfile) {
  for (const char* platform : {"android", "desktop", "ios", "editor"}) {
    SCOPED_TRACE(platform);
    ASSERT_EQ(cli({"demo", "--platform", platform, "--until", "connected"}, std::string("demo-") + platform), 0)
        << out << err;
    EXPECT_NE(out.find("velmor demo: done on " + std::string(platform) + ", exit 0"), std::string::npos) << out;
    // Every stage up to the connection has a time; the login answer comes after the stop.
    for (const char* stage : {"status", "prepare-load", "connected"}) {
      const size_t at = out.find("  " + std::string(stage) + " ");
      ASSERT_NE(at, std::string::npos) << stage << "\n" << out;
      EXPECT_EQ(out.substr(at, out.find('\n', at) - at).find(" -"), std::string::npos) << stage << "\n" << out;
    }
  }
}

TEST_F(DemoConnect, DemoWaitsForTheLoginAnswerByDefault) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"demo"}, {"demo", "--websocket"}}) {
    SCOPED_TRACE(args.back());
    ASSERT_EQ(cli(args, "demo-login"), 0) << out << err;
    EXPECT_NE(out.find("login reply"), std::string::npos) << out;
    EXPECT_NE(out.find("\"m\":10002"), std::string::npos) << out;
    const bool websocket = args.back() == "--websocket";
    EXPECT_EQ(out.find("the scripts log in to ws://") != std::string::npos, websocket) << out;
  }
  EXPECT_EQ(cli({"demo", "--until", "logged-in"}, "demo-bad"), 2);
  EXPECT_NE(err.find("--until logged-in is no stage of the demo"), std::string::npos) << err;
}

TEST_F(DemoConnect, RunReachesConnectedAgainstVelmorServe) {
  packAndServe();
  struct Case {
    std::string platform;
    std::string server;
  };
  const Case cases[] = {{"android", game}, {"desktop", game}, {"android", ws}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform + " " + c.server);
    EXPECT_EQ(runUntilConnected(c.platform, c.server), 0) << err;
    const std::string log = readFile(dir + "/" + c.platform + ".log");
    EXPECT_NE(log.find("Network: connected"), std::string::npos) << log;
  }
}

TEST_F(DemoConnect, RunFailsWhenNoGameServerAnswers) {
  packAndServe();
  // Port 1 on loopback is closed: the connection is refused, 101 never comes.
  EXPECT_EQ(runUntilConnected("android", "127.0.0.1:1", "5"), 1);
  EXPECT_NE(err.find("stopped before \"connected\""), std::string::npos) << err;
}

TEST_F(DemoConnect, MalformedAddressesAreBadUsage) {
  struct Case {
    std::vector<std::string> flag;
    const char* message;
  };
  const Case cases[] = {{{"--game-server", "127.0.0.1"}, "bad --game-server"},
                        {{"--game-server", "127.0.0.1:99999"}, "bad --game-server"},
                        {{"--gateway", "http://127.0.0.1:80/appz"}, "bad --gateway"},
                        {{"--gateway", "not a host"}, "bad --gateway"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag[1]);
    std::vector<std::string> args = {"run", "--package", dir, "--platform", "desktop"};
    args.insert(args.end(), c.flag.begin(), c.flag.end());
    EXPECT_EQ(cli(args, "bad", 30), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
