// Shared pieces of the CLI end-to-end tests: the line `velmor serve` prints
// once it listens and the values read from it.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/CliProcess.h"
#include "support/TestFiles.h"

namespace e2e {

// The value of "key": "VALUE" in one JSON line (the line `velmor serve` prints).
inline std::string jsonString(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\": \"";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return line.substr(from, line.find('"', from) - from);
}

// What `serve` has written to its standard output once that holds a whole
// line, looked at every 10 ms at most `tries` times (what it holds by then
// when no line came).
inline std::string firstLine(const testsupport::CliChild& serve, int tries = 1000) {
  std::string line;
  for (int i = 0; i < tries && line.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line = testsupport::readFile(serve.out);
  }
  return line;
}

}  // namespace e2e
