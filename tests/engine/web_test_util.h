// Helpers for web tests: bounded poll loops and patterned bytes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/WebRequest.h"

namespace webtest {

// Polls every request until `done` holds; false when `limit` passes first.
inline bool pollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    engine::WebRequest::PollAll();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline bool pollDone(engine::WebRequest& request,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  return pollUntil([&] { return request.isDone(); }, limit);
}

// Bytes 0..255 repeating with a seed, so a misplaced range shows.
inline std::string patternBytes(size_t size, unsigned seed = 7) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed + i / 251) & 0xFF);
  return s;
}

}  // namespace webtest
