// The device's IPv4 address (interface order decides) and host-name lookup
// (loopback names only).
#include <arpa/inet.h>

#include "AndroidFixture.h"
#include "platform/NetInterfaces.h"
#include "platform/AndroidCalls.h"

namespace {

using platform::AddressFamily;
using platform::InterfaceAddress;

// Checks the choice of the device's address on hand-made lists, then the AndroidCalls address
// functions on the real machine under both platforms. The interface whose first IPv4 entry comes
// last in the list wins, and within it the last address. Host lookups keep to loopback names and
// an empty name.
TEST(UserIp, TheInterfaceListedLastWins) {
  const auto v4 = AddressFamily::InterNetwork;
  const auto v6 = AddressFamily::InterNetworkV6;
  struct Case {
    const char* name;
    std::vector<InterfaceAddress> list;
    std::string expected;
  };
  // In the "later address" case rmnet0 appears again at the end but keeps its first place, so
  // wlan0 still wins with 192.168.1.20. An interface with only IPv6, such as tun0, does not count.
  const Case cases[] = {
      {"none", {}, ""},
      {"IPv6 only", {{"wlan0", v6, "fe80::1"}}, ""},
      {"mobile then Wi-Fi", {{"lo", v4, "127.0.0.1"}, {"rmnet0", v4, "10.64.1.2"}, {"wlan0", v4, "192.168.1.20"}},
       "192.168.1.20"},
      {"Wi-Fi then mobile", {{"wlan0", v4, "192.168.1.20"}, {"rmnet0", v4, "10.64.1.2"}}, "10.64.1.2"},
      {"later address of an earlier interface",
       {{"rmnet0", v4, "10.64.1.2"}, {"wlan0", v4, "192.168.1.20"}, {"rmnet0", v4, "10.64.1.3"}}, "192.168.1.20"},
      {"last interface without IPv4", {{"wlan0", v4, "192.168.1.20"}, {"tun0", v6, "fd00::2"}}, "192.168.1.20"},
      {"several addresses of one interface", {{"wlan0", v4, "192.168.1.20"}, {"wlan0", v4, "192.168.1.21"}},
       "192.168.1.21"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lastIpv4Address(c.list), c.expected) << c.name;
}

class Addresses : public AndroidFixture {};

TEST_F(Addresses, UserIpIsAnIpv4AddressOfThisMachineOnEveryPlatform) {
  // Read once before the loop, so the test relies on the machine's interfaces staying the same
  // while it runs.
  const auto mine = platform::interfaceAddresses();
  for (auto p : {engine::Platform::Android, engine::Platform::Desktop}) {
    engine::Application::setPlatform(p);
    const std::string ip = AndroidCalls::GetUserIp();
    EXPECT_EQ(ip, platform::lastIpv4Address(mine));
    // A machine without an IPv4 address gives an empty string, which inet_pton would reject.
    if (!ip.empty()) {
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
    }
  }
}

TEST_F(Addresses, HostAddressesLogEachAddressAndGiveTheFirstIpv4) {
  struct Case {
    const char* host;
    std::string expected;
    std::string logLine;
  };
  // "::1" is logged but returns nothing, since only IPv4 is returned. Its line has three colons:
  // the separator and the two of the address.
  const Case cases[] = {
      {"localhost", "127.0.0.1", "GetHostAddresses:127.0.0.1__InterNetwork"},
      {"127.0.0.1", "127.0.0.1", "GetHostAddresses:127.0.0.1__InterNetwork"},
      {"::1", "", "GetHostAddresses:::1__InterNetworkV6"},
  };
  for (auto p : {engine::Platform::Android, engine::Platform::Desktop}) {
    engine::Application::setPlatform(p);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.host);
      // The first two cases expect the same line, so a leftover from one would satisfy the other.
      log.clear();
      EXPECT_EQ(AndroidCalls::GetHostAddresses(c.host), c.expected);
      const auto lines = logTexts();
      // Searched for rather than compared as a whole, because a name like localhost can resolve to
      // several addresses.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end()) << ::testing::PrintToString(lines);
    }
  }
}

TEST_F(Addresses, AResolutionErrorIsLoggedWithTheName) {
  // An empty name fails in the resolver itself, without asking any server.
  EXPECT_EQ(AndroidCalls::GetHostAddresses(""), "");
  ASSERT_EQ(linesAt(engine::LogLevel::Error), 1u);
  // Takes the first line of any level, so the error must be the first thing logged.
  const std::string line = log.lines()[0].text;
  // The name follows the colon, so with an empty name the line ends there; the size check asks for
  // some text before it.
  EXPECT_EQ(line.back(), ':') << line;
  EXPECT_GT(line.size(), 1u);
}

}  // namespace
