// Deployment defaults and their environment overrides.
#include "core/Deployment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "engine/Log.h"
#include "engine/Text.h"

namespace {

// Builds the deployment record in layers: built-in values first, then each environment variable
// that passes its form check, then whatever setCurrent puts in place. The checks look at the text
// alone and resolve no names. One function-local slot holds the process's record, and current()
// hands out a reference to it, so a later setCurrent changes what holders of that reference see.
bool isLabelChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

bool isDnsName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!isLabelChar(c)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Checks characters rather than address structure; the dot admits an embedded IPv4 tail, as in
// ::ffff:10.0.0.1.
bool isIpv6Literal(std::string_view text) {
  // At least two colons, so "host:port" is never taken for an address.
  if (std::count(text.begin(), text.end(), ':') < 2) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  return true;
}

bool isPort(std::string_view text) {
  // Five digits give at most 99999, so the sum below cannot overflow an int before the range test.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// A setting without the spaces and tabs around it.
std::string trimmed(std::string_view text) { return std::string(engine::Trim(text, " \t")); }

void ignored(const char* name, const std::string& value, const char* expected) {
  engine::Log::warning(std::string(name) + "=\"" + value + "\" ignored: expected " + expected);
}

}  // namespace

Deployment Deployment::builtIn() {
  Deployment d;
  d.devServer = "127.0.0.1";
  d.devGateway = "dev-gateway.velmor.local";
  // The main overseas gateway, two publisher gateways, the main one again.
  d.overseasGateways = {"gw-overseas.velmor.local", "gw-pub-a.velmor.local", "gw-pub-b.velmor.local",
                        "gw-overseas.velmor.local"};
  d.appId = "v3lm0rd3v4pp1d00";
  d.testGateway = "gw-test.velmor.local";
  d.remoteTestServer = "test.velmor.local";
  d.iosBetaGateway = "gw-ios-beta.velmor.local";
  d.iosBetaGatewayPartner = "gw-ios-beta-partner.velmor.local";
  return d;
}

bool Deployment::isHost(std::string_view text, bool allowPort) {
  // A bare IPv6 literal is accepted here, before any port is looked for, so the last group of
  // "::1" is never read as a port.
  if (isDnsName(text) || isIpv6Literal(text)) return true;
  if (!allowPort) return false;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:80" the bracket closes at index 4, the literal is "::1" and the rest ":80". The
    // port may be left out, but nothing else may follow the bracket.
    size_t close = text.find(']');
    if (close == std::string_view::npos || !isIpv6Literal(text.substr(1, close - 1))) return false;
    std::string_view rest = text.substr(close + 1);
    return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  return isDnsName(text.substr(0, colon)) && isPort(text.substr(colon + 1));
}

bool Deployment::isAppId(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))) return false;
  return true;
}

// Each variable is judged on its own: a rejected one leaves its built-in value and does not affect
// the others. A variable that is set but empty fails its check and is reported, while an unset one
// is passed over silently.
Deployment Deployment::fromEnvironment(const Lookup& lookup) {
  auto get = [&](const char* name) -> std::optional<std::string> {
    if (lookup) return lookup(name);
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };

  Deployment d = builtIn();
  if (auto v = get("VELMOR_DEV_SERVER")) {
    std::string host = trimmed(*v);
    if (isHost(host, false)) d.devServer = host;
    else ignored("VELMOR_DEV_SERVER", *v, "a host name or IP address without port");
  }
  if (auto v = get("VELMOR_DEV_GATEWAY")) {
    std::string host = trimmed(*v);
    if (isHost(host, true)) d.devGateway = host;
    else ignored("VELMOR_DEV_GATEWAY", *v, "host[:port]");
  }
  if (auto v = get("VELMOR_OVERSEAS_GATEWAYS")) {
    std::vector<std::string> hosts;
    size_t start = 0;
    while (true) {
      size_t comma = v->find(',', start);
      // Entries are trimmed one by one, so spaces after commas are fine. An empty entry is kept,
      // which makes "a,b,,d" four entries that then fail the host check.
      hosts.push_back(trimmed(std::string_view(*v).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // All or nothing: the four positions are attempt order, so one bad entry discards the whole
    // list instead of mixing it with built-in hosts.
    bool valid = hosts.size() == 4;
    for (const auto& h : hosts) valid = valid && isHost(h, true);
    if (valid) std::copy(hosts.begin(), hosts.end(), d.overseasGateways.begin());
    else ignored("VELMOR_OVERSEAS_GATEWAYS", *v, "four comma-separated host[:port] entries");
  }
  if (auto v = get("VELMOR_TEST_GATEWAY")) {
    std::string host = trimmed(*v);
    if (isHost(host, true)) d.testGateway = host;
    else ignored("VELMOR_TEST_GATEWAY", *v, "host[:port]");
  }
  if (auto v = get("VELMOR_REMOTE_TEST_SERVER")) {
    std::string host = trimmed(*v);
    if (isHost(host, false)) d.remoteTestServer = host;
    else ignored("VELMOR_REMOTE_TEST_SERVER", *v, "a host name or IP address without port");
  }
  if (auto v = get("VELMOR_APPID")) {
    // Unlike the hosts, the id is not trimmed; a trailing space makes it 17 characters long and it
    // is ignored.
    if (isAppId(*v)) d.appId = *v;
    else ignored("VELMOR_APPID", *v, "16 lower-case letters and digits");
  }
  return d;
}

namespace {
Deployment& currentSlot() {
  // Initialised on the first call, even when that call comes from setCurrent; the environment is
  // then read, with its warnings, before the value is overwritten.
  static Deployment deployment = Deployment::fromEnvironment();
  return deployment;
}
}  // namespace

const Deployment& Deployment::current() { return currentSlot(); }

void Deployment::setCurrent(const Deployment& deployment) { currentSlot() = deployment; }

std::optional<Deployment> Deployment::withGateway(std::string_view hostPort) const {
  const std::string host = trimmed(hostPort);
  if (!isHost(host, true)) return std::nullopt;
  // Works on a copy, leaving this record untouched. The game servers, the app id and the two iOS
  // beta gateways keep their values.
  Deployment d = *this;
  d.devGateway = host;
  d.testGateway = host;
  d.overseasGateways.fill(host);
  return d;
}
