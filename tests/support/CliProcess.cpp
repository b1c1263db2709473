// Child processes for the CLI tests.
#include "support/CliProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

// Starts a program with its standard output and error sent to two files, then polls for its end
// within a time limit. spawnProgram returns a CliChild whose pid waitForExit uses up: once the
// child is reaped the pid becomes -1, so a second wait returns -1 at once and never signals a
// process that has since been given the same number.
extern char** environ;

namespace testsupport {

CliChild spawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                      const std::string& name, const std::vector<std::string>& env) {
  CliChild child{-1, dir + "/" + name + ".out", dir + "/" + name + ".err"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // av and ev hold pointers into the strings of argv and envs, so those vectors must stay
  // unchanged until posix_spawn returns.
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  // An entry given replaces the variable of the same name: a child reads
  // the first of two (LANG=C.UTF-8 would win over a LANG given here).
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string_view inherited(*e);
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      return nameOf(given) == nameOf(inherited);
    });
    if (!replaced) envs.emplace_back(inherited);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> ev;
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  // The pid is unspecified after a failed spawn, so it is put back to -1, the value waitForExit
  // checks for.
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, av.data(), ev.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

int waitForExit(CliChild& child, double seconds) {
  if (child.pid < 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, which leads to another 10 ms
    // sleep.
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  return -1;
}

}  // namespace testsupport
