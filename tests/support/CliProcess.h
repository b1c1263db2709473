// The velmor binary as a user runs it, from tests: started with its standard
// output and error in files, waited for with a bound, killed if it overstays.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct CliChild {
  pid_t pid = -1;   // -1 when it could not be started
  std::string out;  // files holding its standard output and error
  std::string err;
};

// Starts `program` with `args` and `env` entries added to this process's
// environment; output goes to DIR/NAME.out and DIR/NAME.err.
CliChild spawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& name, const std::vector<std::string>& env = {});

// The exit code, or -1 when the child was killed by a signal or had to be
// killed after `seconds`.
int waitForExit(CliChild& child, double seconds);

#ifdef VELMOR_CLI
inline CliChild spawnCli(const std::vector<std::string>& args, const std::string& dir, const std::string& name,
                         const std::vector<std::string>& env = {}) {
  return spawnProgram(VELMOR_CLI, args, dir, name, env);
}
#endif

}  // namespace testsupport
