// Deployment values: the addresses and ids a build is wired to (development
// game server, development and overseas status gateways, analytics app id).
// Built-in defaults point at loopback / development names; a deployment
// overrides them through the environment:
//   VELMOR_DEV_SERVER         host or IP of the development game server
//   VELMOR_DEV_GATEWAY        host[:port] of the development status gateway
//   VELMOR_OVERSEAS_GATEWAYS  four host[:port] entries, comma-separated
//   VELMOR_APPID              16 lower-case letters and digits
//   VELMOR_TEST_GATEWAY       host[:port] of the test gateway (server picker)
//   VELMOR_REMOTE_TEST_SERVER host of the remote test server (server picker)
// A value of the wrong form is ignored with a warning.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct Deployment {
  std::string devServer;                        // AppConst::SocketAddress
  std::string devGateway;                       // AppConst::HttpAddress = "http://" + devGateway + "/appz/"
  std::array<std::string, 4> overseasGateways;  // AppConst::httpAddrs, in status-attempt order
  std::string appId;                            // AppConst::APPID
  std::string testGateway;                      // server picker: "http://" + testGateway
  std::string remoteTestServer;                 // server picker: "http://" + host + ":20067" / ":20068"
  std::string iosBetaGateway;                   // status gateway of iOS beta versions
  std::string iosBetaGatewayPartner;            // the same for the partner edition

  static Deployment builtIn();

  // Reads the variables through `lookup` (the process environment when empty).
  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  static Deployment fromEnvironment(const Lookup& lookup = {});

  // The process's deployment, read from the environment on first use.
  static const Deployment& current();
  // Replaces it (main thread, before the launcher reads it: `velmor run
  // --gateway`, the demo). Values already copied into AppConst stay.
  static void setCurrent(const Deployment& deployment);
  // The same deployment with every status gateway (development, test,
  // overseas) at `hostPort`; nullopt when it is not host[:port].
  std::optional<Deployment> withGateway(std::string_view hostPort) const;

  // A DNS name or IP literal; with allowPort also "host:port" and "[v6]:port".
  static bool isHost(std::string_view text, bool allowPort);
  static bool isAppId(std::string_view text);
};
