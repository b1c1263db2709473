// The pieces of URLs the development servers read and write: the host part
// for the address a server bound, and a request target's path, decoded and
// split into segments. Internal to src/tools (it includes Asio).
#pragma once

#include <utility>  // Boost 1.74 needs it before Asio under C++20

#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The host part of a URL that reaches `bound`: loopback for a wildcard
// address, an IPv6 address in brackets.
std::string UrlHost(const boost::asio::ip::address& bound);

// The path of a request target: what stands before its query.
std::string_view TargetPath(std::string_view target);

// Percent-decodes `in` into `out`; false for a bad escape or a NUL byte.
bool PercentDecode(std::string_view in, std::string& out);

// The segments of a decoded path, without empty ones and "."; false when a
// segment is ".." or holds a backslash, either of which could leave the root.
bool PathSegments(std::string_view path, std::vector<std::string>& out);

}  // namespace tools
