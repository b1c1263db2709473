// The development game server of `velmor serve`: the framed MessagePack
// protocol on a TCP port and a WebSocket port.
//
// Requests: TCP messages end at the bytes 0D 0D 0A; a WebSocket message is
// one request (a trailing 0D 0D 0A is tolerated). Each is a MessagePack map
// with the command "c" (decimal text or an integer). The answer to command c
// is a map with "m" = c + 1 followed by the request's own fields, framed as
// the client reads it: a flag byte (1 = gzip), the big-endian 32-bit length
// and the body; bodies above `gzipAbove` bytes are gzipped. Messages can be
// pushed to every client at any time.
//
// Misbehaviour comes from the fault rules of host "game" (see Faults.h),
// matched against the command text:
//   game:*=close      close the connection instead of answering
//   game:*=reset      drop it with a TCP reset
//   game:*=garbage    answer with a frame whose body is not MessagePack
//   game:*=split      cut the answer at random points (seeded): on TCP the
//                     pieces are written apart, on WebSocket one message each
//   game:*=truncate   send half of the answer frame, then close
//   game:1000*=stall2 answer after two seconds (later answers queue behind)
// e.g. "game:10001=every2:close;game:*=split".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tools {

class FaultSet;

// One request as the game server saw it.
struct GameRequest {
  std::string transport;  // "tcp" or "ws"
  std::string command;    // the text of "c" ("" when the request was unreadable)
  std::string fault;      // the fault applied ("" for none)
};

class GameServer {
 public:
  struct Options {
    std::string bind = "127.0.0.1";
    int tcpPort = 0;  // negative: no TCP port; 0: the kernel chooses
    int wsPort = 0;   // negative: no WebSocket port
    size_t gzipAbove = 1024;
    uint32_t seed = 1;                    // split points
    size_t maxRequestBytes = 1 << 20;     // an unterminated TCP request larger than this closes the connection
  };
  using FaultSource = std::function<std::shared_ptr<const FaultSet>()>;

  GameServer();
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Binds and starts serving on its own thread. False (and `error`) when a
  // port cannot be bound; nothing is left running then.
  bool start(const Options& options, FaultSource faults = {}, std::string* error = nullptr);
  void stop();
  bool running() const;

  int tcpPort() const;
  int wsPort() const;
  // "127.0.0.1:P" and "ws://127.0.0.1:P"; "" for a port not served.
  std::string tcpAddress() const;
  std::string wsUrl() const;

  // Sends the JSON object (with an integer "m") to every open client as one
  // frame; the number of clients reached. False-y (0) for a bad object.
  size_t push(const std::string& json);
  size_t sessions() const;

  std::vector<GameRequest> requests() const;
  void clearRequests();

  // The answer body to one request body (MessagePack), or empty when the
  // request is not a map with a numeric "c"; `command` gets the text of "c".
  static std::vector<uint8_t> Answer(const uint8_t* request, size_t size, std::string* command = nullptr);
  // A frame around `body`: gzipped when it is longer than `gzipAbove`.
  static std::vector<uint8_t> Frame(const std::vector<uint8_t>& body, size_t gzipAbove);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tools
