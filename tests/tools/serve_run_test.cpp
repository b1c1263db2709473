// runServe as `velmor serve` runs it: in a child process, one JSON line on
// stdout once it listens, a clean exit 0 on SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <poll.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/WebRequest.h"
#include "engine/Log.h"
#include "tools/Serve.h"
#include "tools/serve_test_util.h"

namespace {

// Runs the servers in a forked child whose stdout is a pipe, and watches them from the parent. The
// parent reads the JSON line first, because the ports are picked at start and that line is how it
// learns them; it then sends requests, signals the child, waits for its exit status and reads what
// is left in the pipe. The failing start returns by itself, so that test calls runServe in its own
// process.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout
};

Child spawnServe(const tools::ServeOptions& options) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  // The child ends in _exit with runServe's result as its status, so it does not go on to run
  // tests or flush stdio buffers copied from the parent.
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    engine::Log::setStderrEnabled(false);
    ::_exit(tools::runServe(options));
  }
  ::close(fds[1]);
  // The parent has closed its write end, so reading this descriptor reports end of file once the
  // child is gone.
  return {pid, fds[0]};
}

// One line from `fd`, waiting at most `ms` in total.
std::string readLine(int fd, int ms) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char c;
    // One byte per read leaves whatever follows the newline in the pipe for a later call.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// The exit status of `pid` within `ms`, or -1 (then it is killed).
int waitExit(pid_t pid, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    int status = 0;
    // Death by a signal gives 128 plus its number, 143 for SIGTERM, so it cannot pass for exit 0.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(RunServe, PrintsOneLineAndStopsCleanlyOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    servetest::Content content;
    content.addCdnFile("assets/demo/StreamingAssets/files.txt", "x|y|1\n");
    tools::ServeOptions options;
    options.content = content.out();
    options.cdnPorts = {0, 0};
    Child child = spawnServe(options);
    ASSERT_GT(child.pid, 0);
    std::string line = readLine(child.out, 10000);
    auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "line: " << line;
    ASSERT_TRUE(json["status"].is_string());
    ASSERT_EQ(json["cdn"].size(), 2u);
    EXPECT_TRUE(json["game"].is_null());

    // The servers answer while the child runs.
    auto status = engine::WebRequest::Get(json["status"].get<std::string>() + "/api/v1/server/status/?cc=1&lang=en");
    auto file = engine::WebRequest::Get(json["cdn"][1].get<std::string>() + "/assets/demo/StreamingAssets/files.txt");
    status->SendWebRequest();
    file->SendWebRequest();
    ASSERT_TRUE(webtest::pollUntil([&] { return status->isDone() && file->isDone(); }));
    EXPECT_EQ(status->error(), "");
    EXPECT_EQ(file->downloadHandler().text(), "x|y|1\n");

    ASSERT_EQ(::kill(child.pid, signal), 0);
    EXPECT_EQ(waitExit(child.pid, 10000), 0) << "signal " << signal;
    // The child has exited, so end of file ends this read before the 200 ms are up.
    std::string rest = readLine(child.out, 200);
    EXPECT_EQ(rest, "") << "exactly one line on stdout";
    ::close(child.out);
    int port = std::stoi(json["status"].get<std::string>().substr(json["status"].get<std::string>().rfind(':') + 1));
    EXPECT_FALSE(servetest::portAccepts(port));
  }
}

TEST(RunServe, FailsWithOneWhenItCannotStart) {
  tools::ServeOptions options;
  options.content = "/nonexistent/velmor/out";
  std::ostringstream out;
  engine::LogCapture log;
  EXPECT_EQ(tools::runServe(options, out), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(log.contains("content folder not found"));
}

}  // namespace
