// The translation service through the velmor binary: `velmor serve
// --translate-port` over TLS with a certificate made for the test, and
// `velmor run` whose scripts translate a line through it, the service found
// by --translate-url / --translate-ca or by the meta-data. The service key
// the scripts pass is in no line that either process wrote and in no file
// the run wrote.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestCerts.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Packs a copy of the demo content with a script of its own, serves it from one child process and
// runs the client in another. packAndServe() has to come before a run, because it fills in the
// addresses that the server prints on its first line. cli() runs a command to its end and keeps
// its stderr in err, while the server stays up until stopServe(). The key is repeated as a literal
// in the script, so the two must be changed together.
constexpr const char* kKey = "cli-secret-key+/=%";

class TranslateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path demo = fs::path(VELMOR_SOURCE_DIR) / "content/demo";
    // The copy comes before the script is written: fs::copy without an overwrite option throws
    // when a target file is already there.
    fs::copy(demo, dir + "/content", fs::copy_options::recursive);
    // The scripts translate one line as soon as they run, and quit with its answer.
    writeFile(dir + "/content/lua/Main.lua", R"(require "Logic/Network"
function Main()
  LuaHelper.GetTranslateManager():Translate("thank you", "en", "fr", function(text)
    print("cli-test: translated " .. text)
    Application.Quit(0)
  end, "cli-secret-key+/=%", "cli")
end
)");
    cert = testsupport::makeLoopbackCert(dir, "service");
    ASSERT_TRUE(cert.ok()) << cert.error;
  }
  void TearDown() override { stopServe(); }
  // Setting pid to -1 makes a second call do nothing, so a test may stop the server itself and
  // TearDown can still call this.
  void stopServe() {
    if (serve.pid <= 0) return;
    ::kill(serve.pid, SIGTERM);
    testsupport::waitForExit(serve, 10);
    serve.pid = -1;
  }
  int cli(const std::vector<std::string>& args, const std::string& name) {
    testsupport::CliChild c = testsupport::spawnCli(args, dir, name);
    if (c.pid <= 0) return -2;
    const int code = testsupport::waitForExit(c, 90);
    err = readFile(c.err);
    return code;
  }
  // Port 0 lets the system pick free ports, so the real addresses are known only from the server's
  // first output line.
  void packAndServe() {
    ASSERT_EQ(cli({"pack", dir + "/content", "--out", dir + "/out"}, "pack"), 0) << err;
    serve = testsupport::spawnCli({"serve", "--content", dir + "/out", "--game-port", "0", "--translate-port", "0",
                                   "--tls-cert", cert.cert, "--tls-key", cert.key, "--translate-api-key", kKey,
                                   "--log-requests"},
                                  dir, "serve");
    ASSERT_GT(serve.pid, 0);
    const std::string line = e2e::firstLine(serve);
    gateway = e2e::jsonString(line, "status");
    game = e2e::jsonString(line, "game");
    translate = e2e::jsonString(line, "translate");
    ASSERT_TRUE(translate.starts_with("https://127.0.0.1:")) << line;
  }

  testsupport::TempFolder folder{"velmor-translate-cli"};
  const std::string dir = folder.str();
  testsupport::TestCert cert;
  testsupport::CliChild serve;
  std::string err, gateway, game, translate;
};

TEST_F(TranslateCli, ScriptsTranslateThroughTheServedTlsServiceAndTheKeyIsWrittenNowhere) {
  packAndServe();
  struct Case {
    const char* name;
    bool flags;  // --translate-url / --translate-ca; else the meta-data names the service
  };
  for (const Case c : {Case{"flags", true}, Case{"meta", false}}) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so the scan for the key below sees the files of that
    // run.
    const std::string run = dir + "/" + c.name;
    // The object is left open here, so that the service's address can be added; the closing brace
    // is put on when the file is written.
    std::string meta = R"({"apptype": 4, "enableLog": 1, "address": ")" + gateway + "\"";
    if (!c.flags) meta += R"(, "translateUrl": ")" + translate + R"(", "translateCaFile": ")" + cert.cert + "\"";
    writeFile(run + "/meta.json", meta + "}");
    std::vector<std::string> args = {"run", "--package", dir + "/out/package.apk", "--meta", run + "/meta.json",
                                     "--data", run + "/data", "--stepped", "--timeout", "60", "--quiet",
                                     "--game-server", game, "--log-file", run + "/client.log"};
    if (c.flags) args.insert(args.end(), {"--translate-url", translate, "--translate-ca", cert.cert});
    ASSERT_EQ(cli(args, std::string("run-") + c.name), 0) << err;
    const std::string log = readFile(run + "/client.log");
    EXPECT_NE(log.find("cli-test: translated merci"), std::string::npos) << log;
    // The search uses the start of the key, which has no character that percent-encoding changes,
    // so it finds the key raw or encoded.
    EXPECT_EQ(err.find("cli-secret-key"), std::string::npos) << err;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(run)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(readFile(entry.path()).find("cli-secret-key"), std::string::npos) << entry.path();
    }
    // meta.json and client.log make two, so more than 3 shows that the run left further files and
    // the scan was not empty.
    EXPECT_GT(files, 3);
  }
  // The server has ended before its output is read, so the log is complete.
  stopServe();
  const std::string served = readFile(dir + "/serve.err");
  EXPECT_NE(served.find("serve: translate GET /language/translate/v2?q=thank%20you&target=fr&source=en&key=&cid=cli -> 200"),
            std::string::npos)
      << served;
  EXPECT_EQ(served.find("cli-secret-key"), std::string::npos) << served;
  EXPECT_EQ(readFile(dir + "/serve.out").find("cli-secret-key"), std::string::npos);
}

// No server is needed: the address is refused with exit code 2, and the message repeats it.
TEST_F(TranslateCli, AServiceAddressThatIsNoWebAddressIsBadUsage) {
  const std::vector<std::string> args = {"run", "--package", dir + "/none", "--translate-url", "ftp://127.0.0.1:1"};
  EXPECT_EQ(cli(args, "bad-url"), 2);
  EXPECT_NE(err.find("bad --translate-url ftp://127.0.0.1:1"), std::string::npos) << err;
}

}  // namespace
