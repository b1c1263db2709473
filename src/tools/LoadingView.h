// The loading screen of `velmor run` on a terminal: the current tip and a
// progress bar on one line, redrawn in place (\r) on a terminal and written
// as plain lines otherwise, only when the tip or the percentage changes; a
// popup is written with its text and its two button captions.
#pragma once

#include <cstdio>
#include <string>

struct LoadingScreenState;

namespace tools {

class LoadingView {
 public:
  static constexpr int kBarWidth = 30;

  // Writes to `out`; `inPlace` redraws one line with \r (a terminal).
  LoadingView(std::FILE* out, bool inPlace);
  // For stdout: in place exactly when stdout is a terminal.
  static LoadingView forStdout();

  // Draws what changed since the last call.
  void update(const LoadingScreenState& state);
  // Ends an in-place line so later output starts on a fresh line.
  void finish();

  // "Detecting Server... [#########---------------------]  30%"
  static std::string progressLine(const std::string& tip, int percent);
  // 0..100 from the bar's value and maximum (0 for an empty range).
  static int percentOf(float value, float maxValue);
  // "popup: TEXT [CAPTION1] [CAPTION2]"
  static std::string popupLine(const LoadingScreenState& state);

 private:
  void writeLine(const std::string& line);

  std::FILE* out_;
  bool inPlace_;
  bool drawn_ = false;
  bool lineOpen_ = false;
  size_t lastWidth_ = 0;
  std::string lastTip_;
  int lastPercent_ = -1;
  bool popupShown_ = false;
  std::string lastPopup_;
};

}  // namespace tools
