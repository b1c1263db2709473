// The engine's proxy, read from the environment as libcurl reads it.
#include "engine/WebProxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/CurlGlobal.h"
#include "engine/Text.h"

namespace engine {

namespace {

// The first of the variables that is set and not empty.
const char* variable(std::initializer_list<const char*> names, const char** which) {
  // Order matters: an earlier name wins over a later one, and a variable set to an empty string
  // counts as unset, so the search goes on. `which` is written only when a value is found. The
  // returned pointer is into the environment itself, not a copy.
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) {
      *which = name;
      return value;
    }
  }
  return nullptr;
}

// An IPv4 or IPv6 address in network order; false for a name.
struct Address {
  // An IPv4 address fills only the first 4 of the 16 bytes, so comparisons must stay within
  // bits().
  int family = 0;
  std::array<unsigned char, 16> bytes{};
  int bits() const { return family == AF_INET ? 32 : 128; }
};
bool toAddress(std::string_view text, Address& out) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), out.bytes.data()) == 1) {
    out.family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.bytes.data()) == 1) {
    out.family = AF_INET6;
    return true;
  }
  return false;
}

// `entry` is an address, or address/bits, that covers `host`.
bool addressCovers(std::string_view entry, const Address& host) {
  // Without a slash every bit must match, so a bare address covers only itself.
  int bits = host.bits();
  const size_t slash = entry.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    // At most three digits keeps atoi in range; a value such as 999 gets through here and is
    // refused below against the family's width.
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    bits = std::atoi(std::string(digits).c_str());
    entry = entry.substr(0, slash);
  }
  Address range;
  if (!toAddress(entry, range) || range.family != host.family || bits > host.bits()) return false;
  const int whole = bits / 8, rest = bits % 8;
  if (std::memcmp(range.bytes.data(), host.bytes.data(), static_cast<size_t>(whole)) != 0) return false;
  // Returning here also keeps a full-length prefix from reading past the address: /128 makes whole
  // 16, one beyond the array.
  if (rest == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (range.bytes[whole] & mask) == (host.bytes[whole] & mask);
}

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part of the parsed address; nullopt when it is absent.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  // The string was allocated by libcurl, so it is copied out and released with curl_free.
  curl_free(value);
  return out;
}

}  // namespace

std::string WebProxy::address() const {
  // parse() stores an IPv6 host without brackets; they return here so that its colons stay apart
  // from the port's: "::1" with port 3128 gives "[::1]:3128".
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return name + ":" + std::to_string(port);
}

// `out` is assigned only on success, so a failed parse leaves the caller's value as it was.
bool WebProxy::parse(std::string_view text, WebProxy& out, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  std::string full(Trim(text));
  // A proxy without a scheme is an HTTP proxy, as curl takes it.
  if (full.find("://") == std::string::npos) full = "http://" + full;
  detail::ensureCurlGlobalInit();
  Url url(curl_url(), &curl_url_cleanup);
  if (!url) return fail("out of memory");
  // The flag lets schemes libcurl does not know through, so they reach the scheme check and its
  // clearer reason.
  if (curl_url_set(url.get(), CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("not a proxy address");
  const auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  if (!scheme || !EqualsIgnoreCase(*scheme, "http")) return fail("only http:// proxies are supported");
  // libcurl reports "/" for a URL without a path, so that counts as none.
  const auto path = part(url.get(), CURLUPART_PATH, 0);
  if ((path && *path != "/" && !path->empty()) || part(url.get(), CURLUPART_QUERY, 0))
    return fail("a proxy address has no path");
  WebProxy proxy;
  auto host = part(url.get(), CURLUPART_HOST, 0);
  if (!host || host->empty()) return fail("no proxy host");
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  proxy.host = *host;
  // Without a port in the text, the proxy keeps its default one.
  if (const auto port = part(url.get(), CURLUPART_PORT, 0)) proxy.port = std::atoi(port->c_str());
  // Credentials are percent-decoded: "%40" in the variable becomes "@".
  proxy.user = part(url.get(), CURLUPART_USER, CURLU_URLDECODE).value_or("");
  proxy.password = part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
  out = std::move(proxy);
  return true;
}

bool WebProxy::excluded(std::string_view noProxy, std::string_view host) {
  noProxy = Trim(noProxy);
  if (noProxy == "*") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  Address address;
  const bool isAddress = toAddress(host, address);
  // A fully qualified "example.com." is matched as "example.com"; entries lose their final dot
  // below too.
  if (!isAddress && !host.empty() && host.back() == '.') host.remove_suffix(1);
  while (!noProxy.empty()) {
    const size_t comma = noProxy.find(',');
    std::string_view entry = Trim(noProxy.substr(0, comma));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry.empty()) continue;
    if (isAddress) {
      std::string plain(entry);  // "[v6]" and "[v6]/bits" as well
      std::erase(plain, '[');
      std::erase(plain, ']');
      if (addressCovers(plain, address)) return true;
      // An address is matched by bits alone, never as a name suffix.
      continue;
    }
    if (entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (entry.empty()) continue;
    if (EqualsIgnoreCase(entry, host)) return true;
    if (entry.size() < host.size() && host[host.size() - entry.size() - 1] == '.' &&
        EqualsIgnoreCase(entry, host.substr(host.size() - entry.size())))
      return true;
  }
  return false;
}

// nullopt means a direct connection or an unusable proxy; only the latter writes `error`, so the
// caller should pass it in empty.
std::optional<WebProxy> WebProxy::forHost(bool secure, std::string_view host, std::string* error) {
  const char* which = nullptr;
  if (const char* noProxy = variable({"no_proxy", "NO_PROXY"}, &which); noProxy && excluded(noProxy, host))
    return std::nullopt;
  // Capital HTTP_PROXY is left out, as in libcurl: CGI servers set that name from a request's
  // Proxy header.
  const char* text = secure ? variable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, &which)
                            : variable({"http_proxy", "all_proxy", "ALL_PROXY"}, &which);
  if (!text) return std::nullopt;
  WebProxy proxy;
  std::string why;
  if (!parse(text, proxy, &why)) {
    if (error) *error = std::string("the proxy in ") + which + " cannot be used: " + why;
    return std::nullopt;
  }
  return proxy;
}

}  // namespace engine
