// Settings of the game-server clients (TCP and WebSocket), fixed when a
// client is created.
#pragma once

#include <cstddef>
#include <string>

#include "network/FrameDecoder.h"

struct NetSettings {
  // Cap on one frame's payload (both transports) and on one WebSocket
  // message; a larger one is a receive error before anything is allocated.
  int maxMessageBytes = FrameDecoder::kDefaultMaxPayload;
  // TCP socket time-outs. They govern blocking sends and receives only; the
  // client's asynchronous reads wait as long as the server stays silent (the
  // scripts notice silence through their heartbeat replies).
  int sendTimeoutMs = 1000;
  int receiveTimeoutMs = 1000;
  // Time limit on each step of opening a connection (resolve, connect, proxy
  // CONNECT, TLS handshake, WebSocket handshake); 0 = none. Long enough for a
  // server across the world, short enough that a silent one does not hold the
  // connection for ever. A step that runs out fails like any other.
  int stepTimeoutMs = 30000;
  // Bytes of received messages waiting for the main thread (the network
  // manager's queue, see NetworkManager::QueuedBytes) past which a client
  // stops reading from its socket until delivery has drained the queue to
  // this again; the kernel's flow control then holds the server back.
  // Nothing is dropped. 0 = no bound.
  size_t receiveBudgetBytes = 8u << 20;
  // wss: a PEM file of certificates trusted besides the system's own.
  std::string caFile;
};
