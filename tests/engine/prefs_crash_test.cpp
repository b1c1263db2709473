// PlayerPrefs under a writer killed with SIGKILL: the store must reopen
// sound, with every acknowledged Set present and nothing half-written.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;
using engine::PlayerPrefs;
using Clock = std::chrono::steady_clock;

namespace {

std::string keyOf(int i) { return "k" + std::to_string(i); }

// Large enough to span several pages, so a torn write would show.
std::string payloadOf(int i) {
  std::string tag = "value-" + std::to_string(i) + "-";
  std::string out;
  while (out.size() < 6000) out += tag;
  return out + "end";
}

// The writer: keys k<start>, k<start+1>, ... each acknowledged with one byte
// once its Set returned. Bounded, so an orphaned writer ends by itself.
[[noreturn]] void runWriter(const std::string& path, int start, int ackFd) {
  engine::Log::setStderrEnabled(false);
  if (!PlayerPrefs::open(path)) _exit(2);
  auto deadline = Clock::now() + std::chrono::seconds(30);
  for (int i = start; i < start + 100000 && Clock::now() < deadline; ++i) {
    if (!PlayerPrefs::SetString(keyOf(i), payloadOf(i))) _exit(3);
    char ack = 1;
    if (::write(ackFd, &ack, 1) != 1) _exit(4);
  }
  _exit(0);
}

// Reads acknowledgements until `want` arrived or the time cap passed; the count read.
int awaitAcks(int fd, int want, std::chrono::milliseconds cap) {
  int got = 0;
  auto deadline = Clock::now() + cap;
  char buf[256];
  while (got < want && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(want - got)));
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

int drainAcks(int fd) {
  int got = 0;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) got += static_cast<int>(n);
  return got;
}

struct KillCase {
  int acks;            // acknowledged writes before the kill
  int extraMicros;     // then let the writer run this long into its next write
};

class PrefsCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerPrefs::close();
  }
  void TearDown() override {
    PlayerPrefs::close();
  }
  testsupport::TempFolder temp{"velmor-prefs-crash"};
  const std::string dir = temp.str();
  const std::string path = dir + "/prefs.sqlite";
};

TEST_F(PrefsCrash, KilledWriterLeavesEveryAcknowledgedSetAndNoTornOne) {

  const KillCase cases[] = {{1, 0},    {8, 150},  {40, 0},   {25, 900},  {120, 3000}, {3, 60},
                            {15, 400}, {30, 250}, {60, 1200}, {10, 2000}, {50, 700},   {5, 100}};
  int next = 0;  // the first key not yet written
  for (const KillCase& c : cases) {
    SCOPED_TRACE("kill after " + std::to_string(c.acks) + " acks + " + std::to_string(c.extraMicros) + "us");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    PlayerPrefs::close();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      runWriter(path, next, fds[1]);
    }
    ::close(fds[1]);

    int acks = awaitAcks(fds[0], c.acks, std::chrono::seconds(20));
    if (c.extraMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(c.extraMicros));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    acks += drainAcks(fds[0]);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself with status " << status;
    ASSERT_GT(acks, 0) << "the writer made no progress in time";

    LogCapture log;
    ASSERT_TRUE(PlayerPrefs::open(path));
    for (auto& line : log.lines()) EXPECT_FALSE(line.level == LogLevel::Error) << line.text;
    EXPECT_EQ(PlayerPrefs::integrityCheck(), "ok");

    // Keys 0..m present with their whole values, nothing after m.
    int limit = next + acks + 50;
    int present = 0;
    while (present < limit && PlayerPrefs::HasKey(keyOf(present))) ++present;
    for (int i = present; i < limit; ++i) ASSERT_FALSE(PlayerPrefs::HasKey(keyOf(i))) << "gap before " << i;
    for (int i = 0; i < present; ++i) ASSERT_EQ(PlayerPrefs::GetString(keyOf(i)), payloadOf(i)) << keyOf(i);
    // Every acknowledged Set is there; at most the one in flight beyond it.
    EXPECT_GE(present, next + acks);
    EXPECT_LE(present, next + acks + 1);
    next = present;
  }
}

}  // namespace
