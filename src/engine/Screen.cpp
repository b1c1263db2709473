// Screen state, process-wide.
#include "engine/Screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/UIGeneration.h"

namespace engine {

namespace {
// Keeps one process-wide record of the screen settings and serves it through static getters and
// setters. A new size is checked first, and an accepted one also bumps the UI generation; dpi,
// orientation, auto-rotation and sleep values are stored as given. The safe area is stored as set
// and fitted to the screen on each read, so size and area may be set in either order.
struct ScreenState {
  int width = 1334;
  int height = 750;
  float dpi = 320;
  int sleepTimeout = SleepTimeout::SystemSetting;
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  bool portrait = true;
  bool portraitUpsideDown = true;
  bool landscapeLeft = true;
  bool landscapeRight = true;
  std::optional<Rect> safeArea;
};

ScreenState& state() {
  static ScreenState s;
  return s;
}

// Succeeds only when the whole text is one integer that fits an int: "750" passes, while "750px",
// " 750" and "+750" fail. `out` may be written even on failure; "750px" leaves 750 in it.
bool parseInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}
}  // namespace

int Screen::width() { return state().width; }
int Screen::height() { return state().height; }
float Screen::dpi() { return state().dpi; }

void Screen::setSize(int width, int height) {
  if (width < 1 || height < 1) {
    Log::error("screen size " + std::to_string(width) + "x" + std::to_string(height) + " refused");
    return;
  }
  state().width = width;
  state().height = height;
  UIGeneration::bump();
}

void Screen::setDpi(float dpi) { state().dpi = dpi; }

bool Screen::setSizeFromText(std::string_view text) {
  auto x = text.find_first_of("xX");
  int w = 0, h = 0;
  // Both parts go into locals and are tested before setSize, so a bad text leaves the size alone
  // and logs nothing. "1334x750x2" fails because "750x2" is not one number.
  if (x == std::string_view::npos || !parseInt(text.substr(0, x), w) || !parseInt(text.substr(x + 1), h) || w < 1 ||
      h < 1)
    return false;
  setSize(w, h);
  return true;
}

Rect Screen::safeArea() {
  const auto& s = state();
  const float w = float(s.width), h = float(s.height);
  if (!s.safeArea) return {0, 0, w, h};
  // Clipped to the screen as it is now.
  const Rect& a = *s.safeArea;
  const float x0 = std::clamp(a.x, 0.0f, w), y0 = std::clamp(a.y, 0.0f, h);
  // With x0 and y0 as lower bounds the result has no negative size. On a 1334 x 750 screen, {-10,
  // 50, 2000, 600} runs from x 0 to 1334 and y 50 to 650, giving {0, 50, 1334, 600}.
  const float x1 = std::clamp(a.x + a.width, x0, w), y1 = std::clamp(a.y + a.height, y0, h);
  return {x0, y0, x1 - x0, y1 - y0};
}

void Screen::setSafeArea(const Rect& area) {
  // The negated comparisons also refuse NaN, for which >= is false.
  if (!(area.width >= 0) || !(area.height >= 0) || !std::isfinite(area.x) || !std::isfinite(area.y)) {
    Log::error("safe area refused: not a rectangle");
    return;
  }
  state().safeArea = area;
}

void Screen::clearSafeArea() { state().safeArea.reset(); }

int Screen::sleepTimeout() { return state().sleepTimeout; }
void Screen::setSleepTimeout(int timeout) { state().sleepTimeout = timeout; }
ScreenOrientation Screen::orientation() { return state().orientation; }
void Screen::setOrientation(ScreenOrientation orientation) { state().orientation = orientation; }
bool Screen::autorotateToPortrait() { return state().portrait; }
void Screen::setAutorotateToPortrait(bool allowed) { state().portrait = allowed; }
bool Screen::autorotateToPortraitUpsideDown() { return state().portraitUpsideDown; }
void Screen::setAutorotateToPortraitUpsideDown(bool allowed) { state().portraitUpsideDown = allowed; }
bool Screen::autorotateToLandscapeLeft() { return state().landscapeLeft; }
void Screen::setAutorotateToLandscapeLeft(bool allowed) { state().landscapeLeft = allowed; }
bool Screen::autorotateToLandscapeRight() { return state().landscapeRight; }
void Screen::setAutorotateToLandscapeRight(bool allowed) { state().landscapeRight = allowed; }

void Screen::reset() { state() = ScreenState{}; }

}  // namespace engine
