// Scrambling of stored bundle files: every byte XOR one key byte. The
// transformation is its own inverse. Plain bundle data starts with 'U'.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

// XORs every byte with the low 8 bits of `key`, in place, a word at a time.
// Key 0 (or a key whose low byte is 0) leaves the bytes as they are.
void ScrambleInPlace(std::span<uint8_t> bytes, int32_t key);

// The data is plain bundle bytes (first byte 'U'); false for empty data.
bool IsPlain(std::span<const uint8_t> bytes);

}  // namespace engine
