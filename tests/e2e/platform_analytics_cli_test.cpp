// `velmor run --analytics-log FILE`: the real CLI booting to the status reply
// against a loopback gateway writes the analytics, crash-reporter and
// attribution calls the launcher made, one JSON object per line.
#include "e2e/cli_e2e.h"
#include "support/CliProcess.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/DevServers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Runs the CLI as a child process against development servers in the test process and reads back
// the log it wrote. SetUp writes the package and starts the servers first, because run() puts
// their status address into the meta-data. run() then returns the exit code and keeps the child's
// stderr in err, which the tests use for messages and checks.
class AnalyticsLogCli : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::writeStatusPackage(dir);
    tools::ServeOptions options;
    options.content = dir + "/out";
    std::string error;
    ASSERT_TRUE(servers.start(options, &error)) << error;
  }
  void TearDown() override {
    servers.stop();
  }

  int run(const std::string& analyticsLog) {
    writeFile(dir + "/meta.json", R"({"apptype": 4, "address": ")" + servers.statusUrl() +
                                      R"(", "metrona": "m-app", "kraso_app_id": "k-app"})");
    testsupport::CliChild c = testsupport::spawnCli(
        {"run", "--package", dir + "/pkg", "--data", dir + "/data", "--meta", dir + "/meta.json", "--until", "status",
         "--stepped", "--timeout", "60", "--analytics-log", analyticsLog},
        dir, "run");
    // -2 means that no child was started, which keeps it apart from the exit codes 0 and 1 that
    // the tests expect. The wait of 90 is longer than the CLI's own --timeout of 60, so the CLI
    // can give up by itself first.
    if (c.pid <= 0) return -2;
    const int code = testsupport::waitForExit(c, 90);
    err = readFile(c.err);
    return code;
  }

  testsupport::TempFolder folder{"velmor-analytics"};
  const std::string dir = folder.str();
  std::string err;
  tools::DevServers servers;
};

TEST_F(AnalyticsLogCli, RunWritesTheCallsTheLauncherMade) {
  const std::string file = dir + "/analytics.jsonl";
  ASSERT_EQ(run(file), 0) << err;
  std::vector<std::string> calls;
  std::istringstream lines(readFile(file));
  nlohmann::json start;
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line;
    const std::string call = record.value("service", "") + "." + record.value("call", "");
    calls.push_back(call);
    if (call == "metrona.start") start = record["args"];
    // Events share one call name, so the id is appended: game_main_start becomes
    // metrona.event:game_main_start.
    if (call == "metrona.event") calls.back() += ":" + record["args"].value("eventId", "");
  }
  const std::vector<std::string> want = {"kraso.init", "kraso.enableExceptionHandler", "metrona.start",
                                         "metrona.event:game_main_start"};
  // Looks for presence alone; other calls and a different order are accepted.
  for (const auto& call : want) EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
  EXPECT_EQ(start.value("appId", ""), "m-app");
  EXPECT_EQ(start.value("gameVersion", ""), "v1.0.0.3");
}

// The folders above the file do not exist, so opening it fails; the message must name the full
// path.
TEST_F(AnalyticsLogCli, AFileThatCannotBeOpenedFailsTheRun) {
  EXPECT_EQ(run(dir + "/no/such/folder/analytics.jsonl"), 1);
  EXPECT_NE(err.find("cannot open analytics log " + dir + "/no/such/folder/analytics.jsonl"), std::string::npos) << err;
}

}  // namespace
