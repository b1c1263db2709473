// CodecUtil: gzip and MessagePack helpers for scripts and the network code. Scripts
// see them on `Util`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CodecUtil {
 public:
  // std::runtime_error when the bytes are no whole gzip stream.
  static std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> Decompress(const std::vector<uint8_t>& bytes);
  // Standard Base64 with padding; "" for no bytes.
  static std::string Base64Encode(std::string_view bytes);
  // "" for ""; else Base64 of the gzip of the UTF-8 text (and back).
  static std::string GZipCompressString(const std::string& text);
  static std::string GZipDecompressString(const std::string& text);
  // The MessagePack library's JSON rendering of the first object;
  // std::runtime_error when the bytes hold no whole object.
  static std::string GetJsonFromMsgpackBytes(const std::vector<uint8_t>& bytes);
  // The first object, kept whole; opaque to scripts.
  struct MsgpackValue {
    struct Impl;
    std::shared_ptr<const Impl> impl;
  };
  static std::shared_ptr<MsgpackValue> GetFromMsgpackBytes(const std::vector<uint8_t>& bytes);
};
