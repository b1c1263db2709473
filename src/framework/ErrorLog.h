// ErrorLog: the development overlay that keeps the most recent lines written
// to it and draws them in yellow at the top-left of the screen on every GUI
// pass (headless: the lines of the last pass are kept for inspection).
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/Math.h"

class ErrorLog : public engine::Component {
 public:
  // Lines beyond this many are dropped oldest first (so at most 21 show).
  static constexpr size_t kMaxLines = 20;

  static ErrorLog* Instance;              // set when the component starts
  static std::deque<std::string> mLines;  // the displayed lines, in order
  static std::vector<std::string> mWriteTxt;  // every line ever added

  std::string outpath;  // persistent data folder + "/errorLog.txt"

  // The text forms of the objects joined with ", " as one line.
  static void Log(const std::vector<std::string>& objs);
  static void Log(std::initializer_list<std::string_view> objs);
  static void Clear();
  // Enables or disables the overlay (a disabled one draws nothing).
  static void SetEnable(bool b);
  // A log-stream handler: keeps error lines and lines containing "log".
  static void HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogLevel type);

  // What the last GUI pass drew, in its colour.
  const std::vector<std::string>& drawnLines() const { return drawn_; }
  engine::Color drawColor() const { return engine::Color(1, 0.92f, 0.016f, 1); }

  static void reset();

 protected:
  void Start() override;
  void OnGUI() override;
  void OnDestroy() override;

 private:
  static void addLine(std::string line);
  std::vector<std::string> drawn_;
};
