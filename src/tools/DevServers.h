// The development servers of `velmor serve`, in process: the status gateway,
// one or more CDN hosts serving OUT/cdn/ and, when its ports are given, the
// game server (GameServer.h), with fault injection (Faults.h).
// They run on background threads; ports chosen by the kernel are reported
// once start() returns. Stopping closes every connection and joins the threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ServeOptions.h"

namespace tools {

class GameServer;
class TranslateService;

// One request as a server saw it.
struct ServedRequest {
  std::string host;    // "status", "cdn0", ..., "translate"
  std::string method;  // "GET", "HEAD", ...
  std::string target;  // path and query as sent (for translate, the service key's value left out)
  std::string range;   // the Range header, if any
  int status = 0;      // the status answered (0 for a reset)
  std::string fault;   // the fault applied ("" for none)
};

class DevServers {
 public:
  DevServers();
  ~DevServers();
  DevServers(const DevServers&) = delete;
  DevServers& operator=(const DevServers&) = delete;

  // Binds every port and starts serving. False (and `error`) when a port
  // cannot be bound, the content folder is missing, or the faults or
  // status.json are malformed; nothing is left running then.
  bool start(const ServeOptions& options, std::string* error = nullptr);
  void stop();
  bool running() const;

  int statusPort() const;
  std::vector<int> cdnPorts() const;
  // "http://127.0.0.1:P" (the bind address, or loopback for a wildcard bind).
  std::string statusUrl() const;
  std::vector<std::string> cdnUrls() const;
  // The game server; it serves nothing unless ServeOptions gave its ports.
  GameServer& game();
  // The translation service; it serves nothing unless ServeOptions gave its port.
  TranslateService& translate();
  // "http(s)://127.0.0.1:P"; "" when it is not served.
  std::string translateUrl() const;

  // The one line `velmor serve` prints ("game" and "ws" are null for a port not served):
  // {"status": "http://127.0.0.1:P", "cdn": ["http://127.0.0.1:P1"], "game": "127.0.0.1:P", "ws": "ws://127.0.0.1:P"}
  // with "translate": "https://127.0.0.1:P" at the end when the translation service is served.
  std::string describeJson() const;

  // Replaces the fault rules while running (counts of every-K rules start over).
  bool setFaults(std::string_view rules, std::string* error = nullptr);
  void setStatusOverrides(const StatusOverrides& overrides);

  // Requests served so far (the most recent 100000).
  std::vector<ServedRequest> requests() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tools
