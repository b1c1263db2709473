// Golden pictures: a picture is compared with tests/render/golden/NAME.png
// pixel by pixel; a channel may differ by `tolerance`, and up to `budget`
// pixels may differ by more. On failure the actual picture and a difference
// image (differing pixels red over a faded copy) are written beside the
// build and named in the message. VELMOR_UPDATE_GOLDENS=1 rewrites the
// golden instead (after a deliberate change: `VELMOR_UPDATE_GOLDENS=1 ctest
// -R Render`).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/Picture.h"

namespace rendertest {

struct GoldenRule {
  int tolerance = 8;    // per channel, 0..255
  size_t budget = 40;   // pixels allowed past the tolerance
};

inline std::string goldenPath(const std::string& name) {
  return std::string(VELMOR_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
}
inline std::string outputDir() { return std::string(VELMOR_BINARY_DIR) + "/tests/render/out"; }

inline bool updatingGoldens() {
  const char* v = std::getenv("VELMOR_UPDATE_GOLDENS");
  return v && std::string(v) == "1";
}

inline ::testing::AssertionResult matchesGolden(const render::Picture& actual, const std::string& name,
                                                GoldenRule rule = {}) {
  std::string error;
  if (updatingGoldens()) {
    if (!render::WritePng(actual, goldenPath(name), &error, render::PngEffort::Small))
      return ::testing::AssertionFailure() << "cannot rewrite golden " << goldenPath(name) << ": " << error;
    return ::testing::AssertionSuccess() << "golden rewritten";
  }
  const std::string actualPath = outputDir() + "/" + name + ".actual.png";
  const std::string diffPath = outputDir() + "/" + name + ".diff.png";
  auto golden = render::ReadPng(goldenPath(name), &error);
  if (!golden) {
    render::WritePng(actual, actualPath);
    return ::testing::AssertionFailure() << "no golden " << goldenPath(name) << " (" << error << "); actual picture in "
                                         << actualPath << "; VELMOR_UPDATE_GOLDENS=1 ctest -R Render makes it";
  }
  if (golden->width != actual.width || golden->height != actual.height) {
    render::WritePng(actual, actualPath);
    return ::testing::AssertionFailure() << name << ": " << actual.width << "x" << actual.height << ", golden "
                                         << golden->width << "x" << golden->height << "; actual picture in " << actualPath;
  }
  render::Picture diff(actual.width, actual.height);
  size_t differing = 0;
  int worst = 0;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const render::Pixel a = actual.at(x, y), g = golden->at(x, y);
      const int d = std::max({std::abs(a.r - g.r), std::abs(a.g - g.g), std::abs(a.b - g.b), std::abs(a.a - g.a)});
      worst = std::max(worst, d);
      if (d > rule.tolerance) {
        ++differing;
        diff.set(x, y, {255, 0, 0, 255});
      } else {
        const auto faded = static_cast<uint8_t>((a.r + a.g + a.b) / 12 + 160);
        diff.set(x, y, {faded, faded, faded, 255});
      }
    }
  }
  if (differing <= rule.budget) return ::testing::AssertionSuccess();
  render::WritePng(actual, actualPath);
  render::WritePng(diff, diffPath);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ by more than " << rule.tolerance
                                       << " (budget " << rule.budget << ", worst " << worst << "); actual " << actualPath
                                       << ", difference " << diffPath
                                       << "; after a deliberate change: VELMOR_UPDATE_GOLDENS=1 ctest -R Render";
}

}  // namespace rendertest
