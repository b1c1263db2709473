// Colors: the fixed text colour palette, its rich-text opening tags, and
// colours from byte channels or hexadecimal text. The palette is built once,
// on first use of GetColorByColorType or GetColorStrByColorType.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/Math.h"

class Colors {
 public:
  enum class ColorType : int {
    None = -1,
    Default = 0,
    MainIcon_1 = 1,
    MainIcon_2 = 2,
    ButtonGrey = 3,
    ButtonGolden = 4,
    Wheat = 5,
    LightGrey = 6,
    DarkGrey = 7,
    QualityWhite = 8,
    QualityGreen = 9,
    QualityBlue = 10,
    QualityPurple = 11,
    QualityGolden = 12,
    QualityRed = 13,
    Count = 14,
  };

  static bool s_has_init;
  static const std::string s_colorEnd;  // "</color>"
  static std::array<engine::Color, 14> s_arr_color;
  static std::array<std::string, 14> s_arr_colorStr;

  // The palette colour; transparent black outside 0..13 (None included).
  static engine::Color GetColorByColorType(ColorType type);
  // "<color=#rrggbb>" of the palette colour; "<color=#ffffff>" outside 0..13.
  static std::string GetColorStrByColorType(ColorType type);
  // Channels 0..255 -> (r/255, g/255, b/255, a/255).
  static engine::Color GetColorByFloat(int r, int g, int b, int a);
  // "rrggbb" (further characters ignored) -> opaque colour; "" gives white.
  // Text that does not start with six hex digits also gives white, with a warning.
  static engine::Color GetColorByOxStr(std::string_view hex);

  // Back to the unbuilt palette; for tests.
  static void reset();

 private:
  static void Init();
};
