// The proxy of the engine's web requests. libcurl carries them and takes its
// proxy from the environment, so this is where the engine's global proxy
// comes from: https_proxy / HTTPS_PROXY for https, http_proxy for http (curl
// does not read HTTP_PROXY), then all_proxy / ALL_PROXY; none for a host that
// no_proxy / NO_PROXY names. Other clients (the WebSocket client) ask here to
// reach the network the way the web requests do.
//
// A proxy is an HTTP proxy address, "[http://][user[:password]@]host[:port]",
// read with curl's own URL parser; the port defaults to 1080, as in curl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct WebProxy {
  std::string host;  // without brackets
  int port = 1080;
  std::string user;  // percent-decoded; empty when the address has none
  std::string password;

  bool hasCredentials() const { return !user.empty() || !password.empty(); }
  // "host:port" ("[v6]:port"): for requests and log lines, never the credentials.
  std::string address() const;

  // The proxy for a request to `host` (secure: https), or none. An address
  // that cannot be used (another scheme, malformed) gives none and `error`
  // naming the variable; the text itself is never repeated, it may hold a
  // password.
  static std::optional<WebProxy> forHost(bool secure, std::string_view host, std::string* error = nullptr);
  // One address; false (and why, without the text) when it is not an HTTP proxy.
  static bool parse(std::string_view text, WebProxy& out, std::string* why = nullptr);
  // curl's no_proxy rule: "*" for every host; otherwise comma-separated
  // names, each matching itself and its subdomains (a leading "." allowed),
  // and addresses, with a /bits prefix for a range.
  static bool excluded(std::string_view noProxy, std::string_view host);
};

}  // namespace engine
