// The message codec one game-server client owns: the outgoing encoding of
// the scripts' JSON, the frame decoder for what comes back, and the list of
// requests still waiting for their reply (reply number = request + 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "network/FrameDecoder.h"
#include "network/MsgpackJson.h"

// Reserved event numbers.
struct Protocal {
  static constexpr int Connect = 101;
  static constexpr int Exception = 102;
  static constexpr int Disconnect = 103;
};

// Command text -> JSON text of the latest request with that command, in the
// order the commands were first stored. Locked: the receive thread answers
// entries while the main thread stores and lists them.
class UnBackMsgList {
 public:
  // A later request with the same command replaces the text in place.
  void Store(const std::string& command, const std::string& json);
  // A message with this event number answers the request eventNumber - 1;
  // true when there was one.
  bool Answer(int eventNumber);
  std::vector<std::string> Texts() const;
  bool Contains(const std::string& command) const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

class MessageCodec {
 public:
  enum class Transport { Tcp, WebSocket };

  // A request command that is neither logged nor listed as unanswered.
  static constexpr int kUnlistedCommand = 10229;
  // Its reply, which is not logged on receipt.
  static constexpr int kUnloggedReply = 10230;
  // Ends every message on TCP ("\r\r\n").
  static constexpr uint8_t kTcpTerminator[3] = {0x0D, 0x0D, 0x0A};

  struct Outgoing {
    // The text form of "c".
    std::string command;
    // False for kUnlistedCommand: the client logs the send only when true.
    bool listed = false;
    // The MessagePack map, plus the terminator on TCP.
    std::vector<uint8_t> bytes;
  };

  explicit MessageCodec(Transport transport, int maxPayload = FrameDecoder::kDefaultMaxPayload);

  Transport transport() const { return transport_; }

  // The outgoing encoding of one message (the client sends only while
  // logged in, and checks that first). Throws CodecError, listing nothing,
  // when `json` is not a JSON object or has no "c".
  Outgoing Encode(const std::string& json);

  // Decodes one received chunk (receive thread); every complete message
  // answers its request and then goes to `deliver`, in order. A failed
  // result is a receive error. `deliver` runs outside the decoder's lock, so
  // it may take the event queue's lock while the main thread, holding that
  // lock, closes the connection.
  FrameDecoder::Result Receive(const uint8_t* data, size_t size, const FrameDecoder::FrameHandler& deliver);

  // For each new connection and each close (main thread).
  void ResetDecoder();
  // Read only where no receive runs at the same time (tests, diagnostics).
  const FrameDecoder& decoder() const { return decoder_; }

  // Survives reconnections so the scripts can resend its entries.
  UnBackMsgList unBackMsg;

 private:
  Transport transport_;
  std::mutex decoderMutex_;
  FrameDecoder decoder_;
};
