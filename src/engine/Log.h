// The engine log: one line per call, at a level, fanned out to sinks.
// Thread-safe: network completion threads may log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* logLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view line) = 0;
};

namespace Log {
void write(LogLevel level, std::string_view line);
inline void info(std::string_view line) { write(LogLevel::Info, line); }
inline void warning(std::string_view line) { write(LogLevel::Warning, line); }
inline void error(std::string_view line) { write(LogLevel::Error, line); }

void addSink(std::shared_ptr<LogSink> sink);
void removeSink(const std::shared_ptr<LogSink>& sink);
// stderr is on by default; tests and the terminal view may turn it off.
void setStderrEnabled(bool enabled);
// Appends every line to a file as well; false (and an error line) when it cannot be opened.
bool openFile(const std::string& path);
void closeFile();
}  // namespace Log

// Keeps the lines written while it exists. For tests.
class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> texts() const;
  bool contains(std::string_view fragment) const;
  bool containsExact(std::string_view text, LogLevel level) const;
  size_t count(std::string_view fragment) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace engine
