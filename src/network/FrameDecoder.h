// The frame decoder of one game-server connection. The server sends frames
// of a flag byte (0 plain, else gzip), a big-endian 32-bit payload length and
// a MessagePack payload; reads cut them anywhere. Feed takes each read as it
// comes and turns every complete frame into (event number, JSON text).
// One thread at a time: the receive chain of a connection is sequential.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/MsgpackJson.h"

struct FrameDecoderState {
  // The current frame's header was read; its payload is still incomplete.
  bool isReadHead = false;
  bool isCompress = false;
  int packageLen = 0;
  // Bytes kept from the previous read: an incomplete header or payload.
  std::vector<uint8_t> pack;
};

class FrameDecoder {
 public:
  // TCP reads the length as signed, WebSocket as unsigned.
  enum class LengthField { Signed, Unsigned };

  static constexpr size_t kHeaderSize = 5;
  static constexpr int kDefaultMaxPayload = 16 * 1024 * 1024;
  // Gunzipped output is read in pieces of this size.
  static constexpr size_t kGunzipChunk = 2048;

  struct Settings {
    LengthField lengthField = LengthField::Signed;
    // Cap on a frame's length and on its gunzipped size. A larger (or a
    // negative) length is a receive error before anything is allocated for
    // it; so is a gzip body that inflates past the cap.
    int maxPayload = kDefaultMaxPayload;
    // Receives the incomplete-payload line; the engine's info log when unset.
    std::function<void(const std::string&)> log;
  };

  using FrameHandler = std::function<void(int event, std::string text)>;

  struct Result {
    bool ok = true;
    // What went wrong; the client logs it and raises event 102.
    std::string error;
    // Frames handed to the handler by this call (also when it failed later).
    int frames = 0;
  };

  FrameDecoder();
  explicit FrameDecoder(Settings settings);

  // Decodes one received chunk: the pending bytes followed by `data`. Each
  // complete frame goes to `onFrame` in order. A bad frame ends the call
  // with an error; the decoder then refuses further data (the stream has
  // lost its framing) until Reset.
  Result Feed(const uint8_t* data, size_t size, const FrameHandler& onFrame);

  // Empty again: no header pending, length 0, not compressed, nothing kept.
  void Reset();

  const FrameDecoderState& state() const { return state_; }
  const Settings& settings() const { return settings_; }
  bool failed() const { return !failure_.empty(); }

  // The body conversion of one payload: gunzip when compressed, then the
  // server message. CodecError on any fault.
  static MsgpackJson::Message DecodePayload(const uint8_t* payload, size_t size, bool compressed,
                                            size_t maxPayload);
  // The whole gzip stream, at most `maxOutput` bytes of it. CodecError when
  // it is corrupt, truncated or larger.
  static std::vector<uint8_t> Gunzip(const uint8_t* data, size_t size, size_t maxOutput);

 private:
  Result Fail(Result result, std::string error);

  Settings settings_;
  FrameDecoderState state_;
  std::string failure_;
};
