// A texture as the headless engine keeps it: the encoded image bytes and the
// size read from the image header. Nothing is decoded to pixels; the host only
// needs the size and the bytes (to hand them on or write them out). A texture
// made from pixels (a video frame) carries them instead of encoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Texture {
  int width = 0;
  int height = 0;
  std::string name;
  // The PNG file as loaded; empty for a texture made by size only.
  std::vector<uint8_t> encoded;
  // Straight RGBA, rows from the top, width * height * 4 bytes; empty unless
  // the texture was made from pixels.
  std::vector<uint8_t> pixels;

  Texture() = default;
  Texture(int w, int h) : width(w), height(h) {}

  // Replaces the contents with a PNG image; the texture takes the image's own
  // size. False (texture unchanged, `error` filled when given) for data that is
  // not a well-formed PNG header.
  bool LoadImage(const uint8_t* data, size_t size, std::string* error = nullptr);
  bool LoadImage(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return LoadImage(bytes.data(), bytes.size(), error);
  }

  // A new texture from PNG bytes, or null (and `error`) for bad data.
  static std::shared_ptr<Texture> FromPng(const uint8_t* data, size_t size, std::string* error = nullptr);

  // The alpha (0..1) of the pixel at (x, y), counted from the lower left;
  // the PNG is decoded on first need (TexturePixels.cpp). False for a point
  // outside the texture or a texture without decodable bytes.
  bool GetPixelAlpha(int x, int y, float& alpha) const;

 private:
  // RGBA rows top first; shared so copies of the texture share one decode.
  mutable std::shared_ptr<const std::vector<uint8_t>> pixels_;
  mutable bool decodeTried_ = false;
};

// Reads width and height from a PNG's IHDR chunk (signature, chunk type, length and CRC checked).
bool readPngSize(const uint8_t* data, size_t size, int& width, int& height, std::string* error = nullptr);

}  // namespace engine
