// Fault injection for the development servers: which requests of which host
// fail, and how. The compact rule text, one rule per ';':
//
//   HOST:PATTERN=FAULT
//   HOST    cdn0, cdn1, ... one CDN host; cdn or * every CDN host; status the gateway;
//           game the game server (TCP and WebSocket); translate the translation service
//   PATTERN glob (fnmatch) on the request path without the leading "/" and the
//           query; a pattern without "/" is matched against the file name alone;
//           for game, on the request's command ("c") as decimal text
//   FAULT   [everyK:]KIND  (everyK: only the K-th, 2K-th, ... matching request)
//   KIND    reset              close with a TCP reset after reading the request
//           statusNNN          answer with that HTTP status
//           stallS[@B]         send nothing for S seconds (after B body bytes when @B), then go on
//           truncate[@B]       announce the full length, send B body bytes (default half), close
//           slowR              send the body at R bytes per second
//           error:TEXT         (status) the reply's payload carries "error": TEXT
//           maintain           (status) the reply's payload carries "cdn_status": 1
//           garbage            (status) the reply body is not MessagePack;
//                              (game) the answer frame's body is not MessagePack;
//                              (translate) the answer is JSON without a translation
//           close              (game) close the connection instead of answering
//           split              (game) cut the answer at random points (seeded)
// On game, reset, stallS (the whole answer waits) and truncate (half the
// answer frame, then close) apply as well; see GameServer.h. On translate,
// only statusNNN and garbage apply.
//
// e.g. "cdn0:*.varn3d=reset;cdn1:files.txt=status500;*:*=every3:status404;cdn0:big.bin=stall5;game:10001=every2:close"
// Rules are tried in order; the first one that fires decides. An every-K rule
// that does not fire this time lets later rules try.
//
// The same as JSON (inline, or in a file named "@PATH" or "PATH.json"):
//   {"rules": ["cdn0:*.varn3d=reset", {"host": "cdn1", "path": "files.txt", "fault": "status500"}],
//    "status": {"error": "...", "cdn_status": 1, "delay": 1.5, "garbage": true, "payload": {...}}}
// or just the array of rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ServeOptions.h"

namespace tools {

enum class FaultKind { None, Reset, Status, Stall, Truncate, Slow, PayloadError, Maintain, Garbage, Close, Split };

struct Fault {
  FaultKind kind = FaultKind::None;
  int status = 0;           // Status
  double seconds = 0;       // Stall
  int64_t afterBytes = -1;  // Stall: body bytes first (-1: before the response); Truncate: bytes sent (-1: half)
  int64_t rate = 0;         // Slow: bytes per second
  std::string text;         // PayloadError
};

struct FaultRule {
  std::string host;     // "cdn0", "cdn", "*", "status", "game"
  std::string pattern;  // glob
  int every = 0;        // 0 or 1: every matching request
  Fault fault;
};

class FaultSet {
 public:
  FaultSet() = default;
  explicit FaultSet(std::vector<FaultRule> rules);

  // The fault for one request to `host` ("status", "cdn0", ...) for `path`
  // (no leading "/", no query). Counts every-K rules. Thread-safe.
  Fault select(std::string_view host, std::string_view path) const;
  const std::vector<FaultRule>& rules() const { return rules_; }
  bool empty() const { return rules_.empty(); }

 private:
  std::vector<FaultRule> rules_;
  std::unique_ptr<std::atomic<uint64_t>[]> counts_;
};

struct FaultConfig {
  std::vector<FaultRule> rules;
  StatusOverrides status;  // from the JSON form's "status" object
  bool hasStatus = false;
};

// Parses the compact rule text, inline JSON or a JSON file (see above). nullopt and `error` on bad input.
std::optional<FaultConfig> parseFaults(std::string_view rules, std::string* error);
// One rule "HOST:PATTERN=FAULT".
std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error);
// "reset", "stall5@100", ... for logs.
std::string describeFault(const Fault& fault);

}  // namespace tools
