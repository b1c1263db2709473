// The run loop of the development servers' I/O threads: a handler that throws
// is logged and the loop goes on, so one bad request never stops a server.
// Internal to src/tools (it includes Asio).
#pragma once

#include <boost/asio/io_context.hpp>

#include <exception>
#include <string>

#include "engine/Log.h"

namespace tools {

inline void runServerLoop(boost::asio::io_context& io, const char* server) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      engine::Log::error(std::string("serve: ") + server + " handler failed: " + e.what());
    }
  }
}

}  // namespace tools
