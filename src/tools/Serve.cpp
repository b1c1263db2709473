// runServe: the blocking body of `velmor serve`.
#include "tools/Serve.h"

#include <csignal>
#include <cstdio>
#include <utility>  // Boost 1.74 needs it before Asio under C++20
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "engine/Log.h"
#include "tools/DevServers.h"
#include "tools/Faults.h"

namespace tools {

int runServe(const ServeOptions& options) { return runServe(options, std::cout); }

int runServe(const ServeOptions& options, std::ostream& out) {
  // Malformed fault rules are bad usage, told before anything listens.
  if (std::string why; !parseFaults(options.faults, &why)) {
    std::fprintf(stderr, "velmor serve: bad --faults: %s\n", why.c_str());
    return 2;
  }
  // The handlers go in before anything listens, so a signal sent as soon as
  // the JSON line is read stops us cleanly instead of killing the process.
  boost::asio::io_context signalContext;
  boost::asio::signal_set signals(signalContext, SIGINT, SIGTERM);
  int received = 0;
  signals.async_wait([&](const boost::system::error_code& ec, int signal) {
    if (!ec) received = signal;
  });

  DevServers servers;
  std::string error;
  if (!servers.start(options, &error)) return 1;
  out << servers.describeJson() << std::endl;  // endl flushes: a parent waits for this line

  signalContext.run();
  engine::Log::info("serve: stopping on signal " + std::to_string(received));
  servers.stop();
  return 0;
}

}  // namespace tools
