// The terminal view of the loading screen.
#include "tools/LoadingView.h"

#include <unistd.h>

#include <cmath>

#include "launcher/StartLoading.h"

namespace tools {

// Turns successive loading-screen states into terminal text. update() reduces a state to a tip and
// a percentage, compares both with what was drawn last, and hands a changed line to writeLine(),
// which overwrites the open line or appends a new one. A popup first closes the open line through
// finish(); the two cooperate through lineOpen_ and lastWidth_.
LoadingView::LoadingView(std::FILE* out, bool inPlace) : out_(out), inPlace_(inPlace) {}

LoadingView LoadingView::forStdout() { return LoadingView(stdout, ::isatty(STDOUT_FILENO) == 1); }

int LoadingView::percentOf(float value, float maxValue) {
  // The negated test also sends a NaN maximum to 0.
  if (!(maxValue > 0) || !std::isfinite(value)) return 0;
  // Rounded down, so 299 of 300 shows 99 and only a full bar shows 100.
  double p = std::floor(static_cast<double>(value) * 100.0 / maxValue);
  if (p < 0) return 0;
  if (p > 100) return 100;
  return static_cast<int>(p);
}

std::string LoadingView::progressLine(const std::string& tip, int percent) {
  // percent must lie in 0..100, or one of the two lengths turns negative. 50 fills 15 of 30 cells,
  // 99 fills 29.
  int filled = percent * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  char pct[8];
  std::snprintf(pct, sizeof pct, "%3d%%", percent);
  return tip + " [" + bar + "] " + pct;
}

std::string LoadingView::popupLine(const LoadingScreenState& state) {
  return "popup: " + state.popupText + " [" + state.caption1 + "] [" + state.caption2 + "]";
}

void LoadingView::writeLine(const std::string& line) {
  if (!out_) return;
  if (inPlace_) {
    // Pad over the rest of a longer earlier line.
    std::string text = line;
    if (text.size() < lastWidth_) text.append(lastWidth_ - text.size(), ' ');
    std::fprintf(out_, "\r%s", text.c_str());
    lastWidth_ = line.size();
    lineOpen_ = true;
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  std::fflush(out_);
}

void LoadingView::update(const LoadingScreenState& state) {
  if (!state.exists) return;
  const int percent = percentOf(state.value, state.maxValue);
  if (!drawn_ || state.tip != lastTip_ || percent != lastPercent_) {
    drawn_ = true;
    lastTip_ = state.tip;
    lastPercent_ = percent;
    writeLine(progressLine(state.tip, percent));
  }
  if (state.popupVisible) {
    const std::string line = popupLine(state);
    if (!popupShown_ || line != lastPopup_) {
      popupShown_ = true;
      lastPopup_ = line;
      // Closes the progress line, so the popup starts on its own line.
      finish();
      if (out_) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
      }
    }
  } else {
    // Forgotten here, so the same popup prints again when it reopens.
    popupShown_ = false;
  }
}

void LoadingView::finish() {
  if (lineOpen_ && out_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  lineOpen_ = false;
  lastWidth_ = 0;
}

}  // namespace tools
