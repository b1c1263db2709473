// `velmor serve` as a function for the CLI: start the development servers,
// print the one JSON line of their addresses, serve until SIGINT or SIGTERM.
#pragma once

#include <ostream>

#include "tools/ServeOptions.h"

namespace tools {

// Returns 0 after a clean stop on SIGINT/SIGTERM, 1 when the servers cannot
// start (the reason is logged), 2 for malformed fault rules. The JSON line goes to `out` (stdout by default), flushed.
int runServe(const ServeOptions& options);
int runServe(const ServeOptions& options, std::ostream& out);

}  // namespace tools
