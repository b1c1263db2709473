// Short video clips made on the spot with FFmpeg's own encoders, for the
// video tests, the benchmark and the demo clip's generator: nothing is
// downloaded and no sample file is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// The colour a plain clip fills frame `frame` with: eight colours far apart,
// so a decoded frame tells which one it was after lossy coding.
Rgb ClipColor(int frame);

struct ClipSpec {
  int width = 64;
  int height = 48;
  int frames = 10;
  int fps = 10;
  std::string codec = "mjpeg";  // an encoder name libavcodec knows ("mjpeg", "mpeg4")
  std::string container = "avi";
  // The picture of each frame; unset: the whole frame in ClipColor(frame).
  std::function<Rgb(int frame, int x, int y)> paint;
};

// The clip's file bytes; empty and `error` when the encoder or the muxer fails.
std::vector<uint8_t> EncodeClip(const ClipSpec& spec, std::string* error = nullptr);
// Written whole to `path`; false and `error` on failure.
bool WriteClip(const std::string& path, const ClipSpec& spec, std::string* error = nullptr);

// Which of the plain clip's colours an RGBA pixel is closest to (its frame
// number modulo 8).
int NearestClipColor(const uint8_t* rgba);

}  // namespace testsupport
