// libFuzzer target: the game-server frame decoder on arbitrary bytes.
//
// Input: byte 0 picks the settings (bit 0: unsigned length field, bit 1: a
// 1 MiB cap instead of 4 KiB), byte 1 seeds the read sizes, the rest is the
// received stream. Besides not crashing, decoding must not depend on how the
// stream was cut: fed whole or in pieces, the same events, the same failure
// and the same pending state come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "network/FrameDecoder.h"

namespace {

struct Outcome {
  std::vector<std::pair<int, std::string>> events;
  bool failed = false;
  bool isReadHead = false;
  int packageLen = 0;
  size_t pending = 0;

  bool operator==(const Outcome&) const = default;
};

FrameDecoder MakeDecoder(uint8_t mode) {
  FrameDecoder::Settings s;
  s.lengthField = (mode & 1) ? FrameDecoder::LengthField::Unsigned : FrameDecoder::LengthField::Signed;
  s.maxPayload = (mode & 2) ? (1 << 20) : 4096;
  s.log = [](const std::string&) {};
  return FrameDecoder(std::move(s));
}

Outcome Finish(FrameDecoder& d, Outcome o) {
  o.failed = d.failed();
  o.isReadHead = d.state().isReadHead;
  o.packageLen = d.state().packageLen;
  o.pending = d.state().pack.size();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  uint32_t seed = data[1] * 2654435761u + 1;
  const uint8_t* stream = data + 2;
  const size_t n = size - 2;

  Outcome whole;
  FrameDecoder a = MakeDecoder(mode);
  a.Feed(stream, n, [&](int e, std::string t) { whole.events.emplace_back(e, std::move(t)); });
  whole = Finish(a, std::move(whole));

  Outcome pieces;
  FrameDecoder b = MakeDecoder(mode);
  for (size_t at = 0; at < n;) {
    seed = seed * 1103515245u + 12345u;
    const size_t len = std::min<size_t>(n - at, 1 + (seed >> 16) % 64);
    b.Feed(stream + at, len, [&](int e, std::string t) { pieces.events.emplace_back(e, std::move(t)); });
    at += len;
  }
  pieces = Finish(b, std::move(pieces));

  // After a failure the state is dropped in both; before it, it must agree.
  if (!(whole == pieces)) std::abort();
  return 0;
}
