// Screen state, process-wide.
#include "engine/Screen.h"

#include <charconv>
#include <string>

#include "engine/Log.h"

namespace engine {

namespace {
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
};

ScreenState& state() {
  static ScreenState s;
  return s;
}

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
}

void Screen::setDpi(float dpi) { state().dpi = dpi; }

bool Screen::setSizeFromText(std::string_view text) {
  auto x = text.find_first_of("xX");
  int w = 0, h = 0;
  if (x == std::string_view::npos || !parseInt(text.substr(0, x), w) || !parseInt(text.substr(x + 1), h) || w < 1 ||
      h < 1)
    return false;
  setSize(w, h);
  return true;
}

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
