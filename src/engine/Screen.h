// The screen as the host sees it: size in pixels, dpi, sleep time-out and
// the orientation settings. Headless, so the values are whatever the runner
// (--screen WxH) or a test sets.
#pragma once

#include <string_view>

namespace engine {

struct Rect;  // engine/RectTransform.h

enum class ScreenOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, AutoRotation = 5 };

namespace SleepTimeout {
inline constexpr int NeverSleep = -1;
inline constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

class Screen {
 public:
  static int width();
  static int height();
  static float dpi();
  static void setSize(int width, int height);  // sizes below 1 are refused (logged)
  static void setDpi(float dpi);
  // "WxH" as given to --screen (e.g. "1334x750"); false (unchanged) when malformed.
  static bool setSizeFromText(std::string_view text);

  // The part of the screen clear of notches and rounded corners, in pixels
  // from the lower left: the whole screen unless set. A set area stays
  // within the screen, also when the screen is resized.
  static Rect safeArea();
  static void setSafeArea(const Rect& area);
  static void clearSafeArea();

  static int sleepTimeout();
  static void setSleepTimeout(int timeout);

  static ScreenOrientation orientation();
  static void setOrientation(ScreenOrientation orientation);
  static bool autorotateToPortrait();
  static void setAutorotateToPortrait(bool allowed);
  static bool autorotateToPortraitUpsideDown();
  static void setAutorotateToPortraitUpsideDown(bool allowed);
  static bool autorotateToLandscapeLeft();
  static void setAutorotateToLandscapeLeft(bool allowed);
  static bool autorotateToLandscapeRight();
  static void setAutorotateToLandscapeRight(bool allowed);

  static void reset();  // 1334 x 750 at 320 dpi, no cut-outs, system sleep, auto-rotation everywhere
};

}  // namespace engine
