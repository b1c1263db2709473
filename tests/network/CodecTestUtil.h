// Helpers of the codec tests: hex bytes, frames, gzip and MessagePack bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <msgpack.hpp>
#include <zlib.h>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// "00 0A ff" -> {0x00, 0x0A, 0xFF}
inline Bytes Hex(std::string_view text) {
  // Stream extraction splits at any white space, so spacing and line breaks in the text do not
  // matter, and empty text gives no bytes. Each piece is parsed in base 16; one that does not
  // start as a number makes stoul throw.
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One flag byte, then the length with its highest byte first: flag 0 and length 258 give 00 00 00
// 01 02.
inline Bytes Header(uint8_t flag, uint32_t length) {
  return {flag, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

// The flag is only written into the header; a caller that marks a payload as compressed has to
// compress it first.
inline Bytes Frame(const Bytes& payload, uint8_t flag = 0) {
  return Concat({Header(flag, static_cast<uint32_t>(payload.size())), payload});
}

inline Bytes Gzip(const Bytes& plain) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The bound covers the worst case, so one deflate call with Z_FINISH can complete without a
  // loop.
  Bytes out(deflateBound(&zs, plain.size()));
  zs.next_in = const_cast<Bytef*>(plain.data());
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Checked after deflateEnd, so the stream's memory is released even when this throws.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Bytes of whatever `write` packs.
inline Bytes Pack(const std::function<void(msgpack::packer<msgpack::sbuffer>&)>& write) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(&buffer);
  write(packer);
  const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
  return Bytes(p, p + buffer.size());
}

inline void PackStr(msgpack::packer<msgpack::sbuffer>& pk, std::string_view s) {
  pk.pack_str(static_cast<uint32_t>(s.size()));
  pk.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
}

// {"m": event} followed by a string field "s" when `s` is not empty.
inline Bytes MessageBody(int event, std::string_view s = {}) {
  return Pack([&](auto& pk) {
    // The count must match the pairs that follow, or a reader would expect a missing pair or leave
    // one unread.
    pk.pack_map(s.empty() ? 1 : 2);
    PackStr(pk, "m");
    pk.pack(event);
    if (!s.empty()) {
      PackStr(pk, "s");
      PackStr(pk, s);
    }
  });
}

}  // namespace codec_test
