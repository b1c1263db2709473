// Colors: palette table, lazy build and the colour conversions.
#include "ui/Colors.h"

#include <cstdio>
#include <optional>

#include "core/HostLog.h"
#include "engine/StateReset.h"
#include "engine/Text.h"

// Converts hexadecimal text to engine colours and serves a fixed table of 14 of them, each with
// its rich-text opening tag. Both lookups by ColorType call Init while s_has_init is false, and
// Init fills the two arrays together from kPalette, so an index means the same colour in both.
// After reset the next lookup builds them again.
bool Colors::s_has_init = false;
const std::string Colors::s_colorEnd = "</color>";
std::array<engine::Color, 14> Colors::s_arr_color{};
std::array<std::string, 14> Colors::s_arr_colorStr{};

namespace {

constexpr const char* kPalette[14] = {"a9b2bc", "cfbf9a", "bfb8b9", "dce7f7", "f4e3da", "f3e5bd", "bac2cc",
                                      "8c9199", "a9b2bc", "8db73a", "369bcf", "c345c5", "f0db2b", "ff3b3b"};

// Reads two characters without a length check, so the caller makes sure they exist. "a9" gives 10
// * 16 + 9 = 169.
std::optional<int> hexPair(std::string_view s, size_t at) {
  int hi = engine::HexDigitValue(s[at]), lo = engine::HexDigitValue(s[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return hi * 16 + lo;
}

std::string channelHex(float channel) {
  char buf[8];
  // The product is cut, not rounded: 0.5 gives 127, "7f". The mask keeps one byte, so exactly two
  // digits come out.
  std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(static_cast<int>(channel * 255)) & 0xffu);
  return buf;
}

// Refuses None (-1) and Count (14), so the casts to size_t in the lookups stay inside the arrays.
bool inPalette(Colors::ColorType type) {
  const int i = static_cast<int>(type);
  return i >= 0 && i < 14;
}

}  // namespace

void Colors::Init() {
  for (size_t i = 0; i < 14; ++i) {
    const engine::Color c = GetColorByOxStr(kPalette[i]);
    s_arr_color[i] = c;
    s_arr_colorStr[i] = "<color=#" + channelHex(c.r) + channelHex(c.g) + channelHex(c.b) + ">";
  }
  s_has_init = true;
}

engine::Color Colors::GetColorByColorType(ColorType type) {
  if (!s_has_init) Init();
  return inPalette(type) ? s_arr_color[static_cast<size_t>(type)] : engine::Color(0, 0, 0, 0);
}

std::string Colors::GetColorStrByColorType(ColorType type) {
  if (!s_has_init) Init();
  return inPalette(type) ? s_arr_colorStr[static_cast<size_t>(type)] : std::string("<color=#ffffff>");
}

engine::Color Colors::GetColorByFloat(int r, int g, int b, int a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

engine::Color Colors::GetColorByOxStr(std::string_view hex) {
  if (hex.empty()) return engine::Color::white();
  std::optional<int> r, g, b;
  // Shorter text leaves all three channels unset and ends in the warning below.
  if (hex.size() >= 6) {
    r = hexPair(hex, 0);
    g = hexPair(hex, 2);
    b = hexPair(hex, 4);
  }
  if (!r || !g || !b) {
    HostLog::LogWarning("GetColorByOxStr: not a hex colour: " + std::string(hex));
    return engine::Color::white();
  }
  return {*r / 255.0f, *g / 255.0f, *b / 255.0f, 1};
}

void Colors::reset() {
  s_has_init = false;
  s_arr_color = {};
  s_arr_colorStr = {};
}

const engine::StateReset colorsReset(&Colors::reset);
