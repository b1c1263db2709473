// Deployment defaults and their environment overrides.
#include <gtest/gtest.h>

#include <map>

#include "engine/Log.h"
#include "core/AppConst.h"
#include "core/Deployment.h"

namespace {

// Stands in for the process environment with a fixed map. The lambda holds its own copy of the
// map, so it stays valid after this function returns. A name not in the map gives nullopt, which
// differs from a variable set to "": the latter counts as a value and is refused with a warning.
Deployment::Lookup env(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Deployment, BuiltInValuesHaveTheirForm) {
  const Deployment d = Deployment::builtIn();
  EXPECT_TRUE(Deployment::isHost(d.devServer, false));
  EXPECT_TRUE(Deployment::isHost(d.devGateway, true));
  for (const auto& h : d.overseasGateways) EXPECT_TRUE(Deployment::isHost(h, true)) << h;
  // Slots 0 and 3 hold the same gateway, so code using the list can't take its four entries as
  // distinct.
  EXPECT_EQ(d.overseasGateways[0], d.overseasGateways[3]);
  EXPECT_TRUE(Deployment::isAppId(d.appId));
}

TEST(Deployment, AppConstStartsFromTheProcessDeployment) {
  const Deployment& d = Deployment::current();
  EXPECT_EQ(AppConst::SocketAddress, d.devServer);
  EXPECT_EQ(AppConst::HttpAddress, "http://" + d.devGateway + "/appz/");
  EXPECT_EQ(AppConst::APPID, d.appId);
}

TEST(Deployment, EnvironmentOverridesOfTheRightFormAreTaken) {
  engine::Log::setStderrEnabled(false);
  engine::LogCapture log;
  const Deployment d = Deployment::fromEnvironment(env({
      {"VELMOR_DEV_SERVER", "10.1.2.3"},
      {"VELMOR_DEV_GATEWAY", "127.0.0.1:8080"},
      {"VELMOR_OVERSEAS_GATEWAYS", "gw.example:81, pub-a.example,pub-b.example ,[::1]:9000"},
      {"VELMOR_APPID", "abcdefgh12345678"},
  }));
  EXPECT_EQ(d.devServer, "10.1.2.3");
  EXPECT_EQ(d.devGateway, "127.0.0.1:8080");
  EXPECT_EQ(d.overseasGateways, (std::array<std::string, 4>{"gw.example:81", "pub-a.example", "pub-b.example", "[::1]:9000"}));
  EXPECT_EQ(d.appId, "abcdefgh12345678");
  EXPECT_TRUE(log.lines().empty());
  engine::Log::setStderrEnabled(true);
}

// A refused value leaves the built-in one in place. The gateway list is taken whole or not at all:
// three or five entries, or one bad entry among four, discard it. The application id cases step
// just outside 16 lowercase letters and digits, with 15 and 17 characters, capitals and a hyphen.
TEST(Deployment, ValuesOfTheWrongFormAreIgnoredWithAWarning) {
  struct Case {
    const char* var;
    const char* value;
  };
  const Case cases[] = {
      {"VELMOR_DEV_SERVER", "127.0.0.1:10081"},
      {"VELMOR_DEV_SERVER", "bad host"},
      {"VELMOR_DEV_SERVER", ""},
      {"VELMOR_DEV_GATEWAY", "http://127.0.0.1/appz/"},
      {"VELMOR_DEV_GATEWAY", "127.0.0.1:99999"},
      {"VELMOR_DEV_GATEWAY", "-bad.example"},
      {"VELMOR_OVERSEAS_GATEWAYS", "a.example,b.example,c.example"},
      {"VELMOR_OVERSEAS_GATEWAYS", "a.example,b.example,c.example,d.example,e.example"},
      {"VELMOR_OVERSEAS_GATEWAYS", "a.example,,c.example,d.example"},
      {"VELMOR_OVERSEAS_GATEWAYS", "a.example,b.example/x,c.example,d.example"},
      {"VELMOR_APPID", "ABCDEFGH12345678"},
      {"VELMOR_APPID", "abcdefgh1234567"},
      {"VELMOR_APPID", "abcdefgh123456789"},
      {"VELMOR_APPID", "abcdefgh-2345678"},
  };
  engine::Log::setStderrEnabled(false);
  const Deployment builtIn = Deployment::builtIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    // A new capture for each case, so the count of one below covers this value alone and shows
    // that the unset variables cause no warning.
    engine::LogCapture log;
    const Deployment d = Deployment::fromEnvironment(env({{c.var, c.value}}));
    EXPECT_EQ(d.devServer, builtIn.devServer);
    EXPECT_EQ(d.devGateway, builtIn.devGateway);
    EXPECT_EQ(d.overseasGateways, builtIn.overseasGateways);
    EXPECT_EQ(d.appId, builtIn.appId);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Warning);
    EXPECT_TRUE(log.contains(c.var));
  }
  engine::Log::setStderrEnabled(true);
}

// The second argument of isHost allows a port. A colon alone doesn't mean a port: "::1" passes
// both ways, while the bracketed "[::1]" passes only where a port may follow. Port 0 and an empty
// port are refused.
TEST(Deployment, HostForms) {
  struct Case {
    const char* text;
    bool plain, withPort;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},          {"dev-gateway.velmor.local", true, true},
      {"localhost", true, true},          {"::1", true, true},
      {"127.0.0.1:8080", false, true},    {"[::1]:8080", false, true},
      {"[::1]", false, true},             {"host:0", false, false},
      {"host:", false, false},            {"ho st", false, false},
      {"http://host", false, false},      {"host/path", false, false},
      {"a..b", false, false},             {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Deployment::isHost(c.text, false), c.plain);
    EXPECT_EQ(Deployment::isHost(c.text, true), c.withPort);
  }
}

}  // namespace
