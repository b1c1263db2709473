// The launcher's address test panel in a real `velmor run`: a package whose
// first scene switches isTest on, an --input file that taps the address
// field, empties it, types the address of `velmor serve`'s gateway and taps
// the start button; the run reaches the status reply only through the
// address typed on the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "tools/DevServers.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class VelmorRunTestPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::writeStatusPackage(dir);
    std::string scene = readFile(dir + "/pkg/main.scene.json");
    const size_t at = scene.find("\"isTest\": 0");
    ASSERT_NE(at, std::string::npos);
    scene.replace(at, 11, "\"isTest\": 1");
    writeFile(dir + "/pkg/main.scene.json", scene);
    tools::ServeOptions options;
    options.content = dir + "/out";
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
  }
  void TearDown() override { servers.stop(); }

  int run(const std::string& input) {
    writeFile(dir + "/meta.json", R"({"apptype": 4, "address": ")" + kDeadAddress + R"("})");
    writeFile(dir + "/input.txt", input);
    auto c = testsupport::spawnCli({"run", "--package", dir + "/pkg", "--data", dir + "/data", "--meta", dir + "/meta.json",
                                    "--until", "status", "--stepped", "--timeout", "20", "--input", dir + "/input.txt"},
                                   dir, "run");
    if (c.pid <= 0) return -2;
    const int code = testsupport::waitForExit(c, 90);
    err = readFile(c.err);
    return code;
  }

  const std::string kDeadAddress = "http://127.0.0.1:1";
  testsupport::TempFolder folder{"velmor-run-panel"};
  const std::string dir = folder.str();
  std::string err;
  tools::DevServers servers;
};

TEST_F(VelmorRunTestPanel, TheTypedAddressIsTheOneTheQueryUses) {
  // 1334 x 750: the address field's centre is at 667 345 from the lower left, the button's at 667 95.
  std::string input = "3 tap 667 345\n";
  int frame = 5;
  for (size_t i = 0; i < kDeadAddress.size(); ++i, frame += 2) input += std::to_string(frame) + " press backspace\n";
  input += std::to_string(frame) + " type " + servers.statusUrl() + "\n";
  input += std::to_string(frame + 2) + " tap 667 95\n";
  EXPECT_EQ(run(input), 0) << err;
  bool asked = false;
  for (const auto& r : servers.requests()) asked = asked || r.target.find("/api/v1/server/status/?cc=4&") != std::string::npos;
  EXPECT_TRUE(asked);

  // Without the button the query never starts: the run times out short of the reply.
  EXPECT_EQ(run("3 tap 667 345\n5 type x\n"), 1) << err;
}

}  // namespace
