// Interface addresses (getifaddrs) and name resolution (getaddrinfo).
#include "platform/NetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <set>

namespace platform {

namespace {

// Turns socket addresses into numeric text for two sources, the device's own interfaces and the
// resolver's answers for a host name. Both loops pass their entries through numericAddress, which
// takes IPv4 and IPv6 and refuses other families, so link-layer entries of an interface list drop
// out. The system's lists are freed before the functions return, after the text has been copied
// out. lastIpv4Address makes no system call and works on a list already collected.
bool numericAddress(const sockaddr* sa, InterfaceAddress& out) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    out.family = AddressFamily::InterNetwork;
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    out.family = AddressFamily::InterNetworkV6;
  } else {
    return false;
  }
  out.address = text;
  return true;
}

}  // namespace

const char* addressFamilyName(AddressFamily family) {
  switch (family) {
    case AddressFamily::InterNetwork: return "InterNetwork";
    case AddressFamily::InterNetworkV6: return "InterNetworkV6";
    default: return "Unknown";
  }
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  // A failure gives an empty list, which callers cannot tell from a device without addresses.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr.
    if (!ifa->ifa_addr) continue;
    InterfaceAddress entry;
    entry.interfaceName = ifa->ifa_name ? ifa->ifa_name : "";
    if (numericAddress(ifa->ifa_addr, entry)) out.push_back(std::move(entry));
  }
  freeifaddrs(list);
  return out;
}

std::string lastIpv4Address(const std::vector<InterfaceAddress>& addresses) {
  std::vector<std::string> order;
  for (const auto& a : addresses)
    if (std::find(order.begin(), order.end(), a.interfaceName) == order.end()) order.push_back(a.interfaceName);
  std::string last;
  for (const auto& name : order) {
    for (const auto& a : addresses)
      if (a.interfaceName == name && a.family == AddressFamily::InterNetwork) last = a.address;
  }
  return last;
}

Resolution resolveHost(const std::string& hostname) {
  Resolution result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(hostname.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    result.error = gai_strerror(rc);
    return result;
  }
  std::set<std::string> seen;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    InterfaceAddress entry;
    // insert runs only for an address that was converted. A repeated address is dropped, and the
    // rest keep the resolver's order.
    if (ai->ai_addr && numericAddress(ai->ai_addr, entry) && seen.insert(entry.address).second)
      result.addresses.push_back(std::move(entry));
  }
  freeaddrinfo(list);
  result.ok = true;
  return result;
}

}  // namespace platform
