// Options of `velmor serve` and of the in-process development servers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Per-run changes to the status gateway's reply, on top of OUT/status.json.
struct StatusOverrides {
  std::optional<std::string> error;  // payload "error": the client-disabled text
  std::optional<int> cdnStatus;      // payload "cdn_status" (1 = maintenance)
  double delaySeconds = 0;           // wait this long before answering
  bool notMessagePack = false;       // answer with a body that does not unpack as MessagePack
  std::string payloadJson;           // a JSON object whose keys replace the payload's
};

struct ServeOptions {
  std::string content;               // the pack output folder OUT (OUT/cdn/, OUT/status.json)
  std::string bind = "127.0.0.1";
  int statusPort = 0;                // 0: the kernel chooses
  std::vector<int> cdnPorts = {0};   // one CDN host per entry: cdn0, cdn1, ...
  std::string faults;                // fault rules (see Faults.h), inline JSON, or @FILE / FILE.json
  StatusOverrides status;
  bool logRequests = false;          // one log line per request served
  // The game server (GameServer.h): its TCP port and its WebSocket port,
  // each served only when given (0: the kernel chooses).
  std::optional<int> gamePort;
  std::optional<int> wsPort;
  size_t gameGzipAbove = 1024;  // answer bodies longer than this are gzipped
  uint32_t gameSeed = 1;        // split points of the "split" fault
  // The translation service stand-in (TranslateServer.h), served only when
  // its port is given; over TLS with a PEM certificate and key.
  std::optional<int> translatePort;
  std::string tlsCert;
  std::string tlsKey;
  std::string translateApiKey;  // not empty: requests with another service key are refused (403)
};

}  // namespace tools
