// The device's own addresses and host-name resolution, for the script
// utility calls GetUserIp and GetHostAddresses (real on every platform).
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class AddressFamily { InterNetwork, InterNetworkV6, Other };
// "InterNetwork", "InterNetworkV6", "Unknown".
const char* addressFamilyName(AddressFamily family);

struct InterfaceAddress {
  std::string interfaceName;
  AddressFamily family = AddressFamily::Other;
  std::string address;  // numeric text
};

// Every address of every interface, in the order the system lists them.
std::vector<InterfaceAddress> interfaceAddresses();

// Walks the interfaces that have an IPv4 address, in the order each is
// first listed, and their addresses in turn; the last IPv4 address met, ""
// when none. So the interface listed last wins, whatever order the
// addresses themselves come in.
std::string lastIpv4Address(const std::vector<InterfaceAddress>& addresses);

struct Resolution {
  bool ok = false;
  std::string error;  // the resolver's message when !ok
  std::vector<InterfaceAddress> addresses;  // interfaceName empty
};
Resolution resolveHost(const std::string& hostname);

}  // namespace platform
