/*
 * Sends each log line to stderr, then to an optional file, then to the registered sinks, all under
 * one lock so that lines from different threads do not mix. The outputs live in a single shared
 * state that every Log function locks before touching. LogCapture plugs into this as a sink that
 * stores copies of the lines. Its store has a second mutex, because writing happens under the
 * log's lock while reading does not take that lock.
 */
#include "engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace engine {

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  // Reached only by a value outside the enumerators.
  return "info";
}

namespace {
struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  bool stderrEnabled = true;
  std::ofstream file;
};

// Built on first use, so code that logs during static initialisation finds it ready.
LogState& state() {
  static LogState s;
  return s;
}
}  // namespace

namespace Log {

void write(LogLevel level, std::string_view line) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.stderrEnabled) {
    // A string_view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level), static_cast<int>(line.size()), line.data());
  }
  if (s.file.is_open()) {
    s.file << '[' << logLevelName(level) << "] " << line << '\n';
    s.file.flush();
  }
  // Sinks run with the log's mutex held, and it is not recursive: a sink must not log, or add or
  // remove sinks, from its write.
  for (auto& sink : s.sinks) sink->write(level, line);
}

void addSink(std::shared_ptr<LogSink> sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sinks.push_back(std::move(sink));
}

void removeSink(const std::shared_ptr<LogSink>& sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Drops every entry for this sink, even if it was added twice; an unknown sink changes nothing.
  s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

void setStderrEnabled(bool enabled) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.stderrEnabled = enabled;
}

bool openFile(const std::string& path) {
  auto& s = state();
  {
    // The lock covers this block only: error() below goes through write(), which takes the same
    // mutex and would otherwise deadlock.
    std::lock_guard lock(s.mutex);
    // An ofstream that is already open refuses a second open. If the new path then fails, the old
    // file stays closed.
    if (s.file.is_open()) s.file.close();
    s.file.open(path, std::ios::app);
    if (s.file.is_open()) return true;
  }
  error("cannot open log file " + path);
  return false;
}

void closeFile() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file.is_open()) s.file.close();
}

}  // namespace Log

class LogCapture::Sink : public LogSink {
 public:
  void write(LogLevel level, std::string_view line) override {
    std::lock_guard lock(mutex);
    // The view is only borrowed for the call, so the text is copied.
    lines.push_back({level, std::string(line)});
  }
  mutable std::mutex mutex;
  std::vector<Line> lines;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { Log::addSink(sink_); }
LogCapture::~LogCapture() { Log::removeSink(sink_); }

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& l : lines()) out.push_back(l.text);
  return out;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

bool LogCapture::containsExact(std::string_view text, LogLevel level) const {
  for (auto& l : lines())
    if (l.level == level && l.text == text) return true;
  return false;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one.
size_t LogCapture::count(std::string_view fragment) const {
  size_t n = 0;
  for (auto& l : lines())
    if (l.text.find(fragment) != std::string::npos) ++n;
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(sink_->mutex);
  sink_->lines.clear();
}

}  // namespace engine
