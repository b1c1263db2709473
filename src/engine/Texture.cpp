// PNG header reading for engine::Texture.
#include "engine/Texture.h"

#include <zlib.h>

#include <cstring>

namespace engine {

namespace {

// Checks the fixed start of a PNG and takes the image size from it, without decoding pixels.
// Loading goes through readPngSize first and changes the texture only once that has succeeded, so
// a failed load leaves the old contents in place.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t readBigEndian32(const uint8_t* p) {
  // Widened before shifting, as a byte of 0x80 or more shifted by 24 would not fit a signed int.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool readPngSize(const uint8_t* data, size_t size, int& width, int& height, std::string* error) {
  // signature (8) + IHDR length (4) + type (4) + 13 data bytes + CRC (4)
  constexpr size_t kHeaderSize = 8 + 4 + 4 + 13 + 4;
  // The order matters: memcmp may read eight bytes only after the null and size checks.
  if (data == nullptr || size < 8 || std::memcmp(data, kPngSignature, 8) != 0)
    return fail(error, "not a PNG image (bad signature)");
  if (size < kHeaderSize) return fail(error, "PNG image is truncated");
  const uint8_t* chunk = data + 8;
  if (readBigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0)
    return fail(error, "PNG image does not start with an IHDR chunk");
  // A PNG chunk's CRC covers its type and data, but not its length field.
  uint32_t crc = static_cast<uint32_t>(crc32(0L, chunk + 4, 4 + 13));
  if (crc != readBigEndian32(chunk + 8 + 13)) return fail(error, "PNG header checksum mismatch");
  uint32_t w = readBigEndian32(chunk + 8);
  uint32_t h = readBigEndian32(chunk + 12);
  // PNG limits both to 2^31-1; zero is invalid.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return fail(error, "PNG image has an invalid size");
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool Texture::LoadImage(const uint8_t* data, size_t size, std::string* error) {
  int w = 0, h = 0;
  if (!readPngSize(data, size, w, h, error)) return false;
  width = w;
  height = h;
  encoded.assign(data, data + size);
  // Both are cleared together, since GetPixelAlpha decodes only while decodeTried_ is false.
  pixels_.reset();
  decodeTried_ = false;
  return true;
}

std::shared_ptr<Texture> Texture::FromPng(const uint8_t* data, size_t size, std::string* error) {
  auto texture = std::make_shared<Texture>();
  if (!texture->LoadImage(data, size, error)) return nullptr;
  return texture;
}

}  // namespace engine
