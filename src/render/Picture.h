// A picture of the screen: straight (not premultiplied) RGBA pixels, rows
// from the top, and its PNG form. What a shot writes and a visual test
// compares.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace render {

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {}

  bool empty() const { return width <= 0 || height <= 0; }
  Pixel at(int x, int y) const;
  void set(int x, int y, Pixel p);
};

// How hard the encoder works: Fast for shots taken during a run (about six
// times quicker), Small for pictures kept in a repository (goldens, docs).
enum class PngEffort { Fast, Small };

// PNG bytes of the picture (8-bit RGBA); empty (and `error`) on failure.
std::vector<uint8_t> EncodePng(const Picture& picture, std::string* error = nullptr, PngEffort effort = PngEffort::Fast);
// Any PNG libpng reads, as 8-bit RGBA; nullopt (and `error`) for bad data.
std::optional<Picture> DecodePng(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Written whole: to a temporary beside `path`, then renamed over it. The
// folder is made when missing. False (and `error`) when it cannot be.
bool WritePng(const Picture& picture, const std::string& path, std::string* error = nullptr,
              PngEffort effort = PngEffort::Fast);
std::optional<Picture> ReadPng(const std::string& path, std::string* error = nullptr);

}  // namespace render
