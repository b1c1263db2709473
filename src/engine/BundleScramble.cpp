// XOR scrambling of bundle bytes.
#include "engine/BundleScramble.h"

#include <cstring>

namespace engine {

void ScrambleInPlace(std::span<uint8_t> bytes, int32_t key) {
  const uint8_t k = uint8_t(key & 0xFF);
  if (k == 0 || bytes.empty()) return;
  uint8_t* p = bytes.data();
  size_t n = bytes.size();
  // Bytes up to an 8-byte boundary, then whole words, then the tail.
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    *p++ ^= k;
    --n;
  }
  const uint64_t word = 0x0101010101010101ull * k;
  for (; n >= 32; n -= 32, p += 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    w[0] ^= word;
    w[1] ^= word;
    w[2] ^= word;
    w[3] ^= word;
    std::memcpy(p, w, 32);
  }
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= word;
    std::memcpy(p, &w, 8);
  }
  while (n > 0) {
    *p++ ^= k;
    --n;
  }
}

bool IsPlain(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes[0] == 'U'; }

}  // namespace engine
