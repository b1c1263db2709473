// Makes the demo's video clip (scripts/make-demo-clip.sh): a bar sweeping
// across a shifting gradient, MPEG-4 in AVI, small enough to keep in git.
#include <cstdio>
#include <string>

#include "support/ClipWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmor_make_clip OUT\n");
    return 2;
  }
  testsupport::ClipSpec spec;
  spec.width = 160;
  spec.height = 90;
  spec.frames = 20;
  spec.fps = 10;
  spec.codec = "mpeg4";
  spec.container = "avi";
  spec.paint = [&](int frame, int x, int y) -> testsupport::Rgb {
    const int bar = frame * spec.width / spec.frames;
    if (x >= bar && x < bar + 12) return {243, 193, 58};
    const int shift = frame * 6;
    return {static_cast<uint8_t>(30 + (x + shift) % 120), static_cast<uint8_t>(40 + y), static_cast<uint8_t>(140 + (x / 4 + shift) % 100)};
  };
  std::string error;
  if (!testsupport::WriteClip(argv[1], spec, &error)) {
    std::fprintf(stderr, "velmor_make_clip: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
