// Small byte helpers shared across subsystems: lower-case hex of a digest,
// and a write(2) loop that survives short writes and interruptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// Two lower-case hex digits per byte.
std::string HexLower(const unsigned char* bytes, size_t size);

// Writes all `size` bytes to `fd`; false with `err` set to the errno of the
// failing call (EIO for a write that took nothing).
bool WriteAll(int fd, const void* data, size_t size, int& err);

}  // namespace engine
