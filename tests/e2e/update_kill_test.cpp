// A sync killed with SIGKILL half-way: every file its manifest records is
// whole, and the next start clears its temporary files and completes the set. The killed sync runs in a
// forked child against the development CDN with slow files.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include "e2e/update_e2e.h"
#include "update/FileDigest.h"

namespace {

using updatee2e::bytesOf;
using updatee2e::UpdateE2E;

class UpdateKillTest : public UpdateE2E {
 protected:
  // The child: waits for the CDN address on `fd`, syncs, exits. Never returns.
  [[noreturn]] void runChild(int fd) {
    char buffer[512] = {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) ::_exit(2);
    ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    if (n <= 0) ::_exit(2);
    std::string urls(buffer, static_cast<size_t>(n));
    engine::PlayerPrefs::open(root + "/child-prefs.sqlite");
    pointClientAt({urls});
    complete = false;
    // Slow frames keep the engine clock near the wall clock, so nothing looks stalled.
    sync(60, 10);
    ::_exit(complete ? 0 : 3);
  }
};

TEST_F(UpdateKillTest, KilledSyncLeavesOnlyWholeRecordedFilesAndTheNextStartFinishes) {
  updatee2e::Resources r;
  for (int i = 0; i < 6; ++i) r["ui/fast" + std::to_string(i) + ".varn3d"] = bytesOf(40000 + i, i);
  for (int i = 0; i < 6; ++i) r["ui/slow" + std::to_string(i) + ".varn3d"] = bytesOf(16000 + i, 50 + i);
  publish(r);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Fork while this process has no other threads; the servers start after.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[1]);
    runChild(pipeFds[0]);
  }
  ::close(pipeFds[0]);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};

  // The slow files take about eight seconds each; the fast ones are done at once.
  ASSERT_TRUE(startServers("cdn0:slow*.varn3d=slow2000", 1));
  const std::string url = servers.cdnUrls().front();
  ASSERT_EQ(::write(pipeFds[1], url.data(), url.size()), static_cast<ssize_t>(url.size()));
  ::close(pipeFds[1]);

  // Kill once the periodic save has recorded some files and slow ones are on the wire.
  const std::string manifest = dataPath + "files.txt";
  bool ready = false;
  for (int i = 0; i < 400 && !ready; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto local = UpdateResInfo::GetAllResInfoDict(manifest);
    size_t slowOnWire = 0;
    for (const auto& req : servers.requests()) slowOnWire += req.target.find("slow") != std::string::npos;
    ready = local.size() >= 6 && slowOnWire >= 3;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the sync ended before it could be killed";
  }
  ASSERT_TRUE(ready);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reaper.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(status));

  // Files being written when the kill came stay behind under temporary names.
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataPath))
      if (entry.path().filename().string().find(".tmp") != std::string::npos) found.push_back(entry.path().string());
    return found;
  };
  EXPECT_FALSE(temporaries().empty()) << "the kill came between files";

  // What the killed run left: a readable manifest whose every entry is whole.
  auto left = UpdateResInfo::GetAllResInfoDict(manifest);
  EXPECT_GE(left.size(), 6u);
  EXPECT_LT(left.size(), r.size());
  EXPECT_TRUE(recordedFilesMatch());
  // A resource file present under its own name is never a partial one.
  for (const auto& [name, bytes] : r) {
    if (std::filesystem::exists(dataPath + name)) {
      EXPECT_EQ(updatee2e::readFile(dataPath + name), bytes) << name;
    }
  }

  // The next start: no faults, same data folder.
  ASSERT_TRUE(servers.setFaults(""));
  servers.clearRequests();
  engine::PlayerPrefs::open(root + "/prefs.sqlite");
  DownLoadHelper* helper = sync(60);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(selected, r.size() - left.size());
  // Only what the killed run had not recorded is fetched.
  for (const auto& [name, bytes] : r) EXPECT_EQ(servedFor(name), left.contains(name) ? 0u : 1u) << name;
  auto final = UpdateResInfo::GetAllResInfoDict(manifest);
  EXPECT_EQ(final.size(), r.size());
  EXPECT_TRUE(recordedFilesMatch());
  // The next start cleared what the killed one left.
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  for (const auto& [name, bytes] : r) {
    auto entry = final.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->md5, FileDigest::md5(bytes)) << name;
  }
}

}  // namespace
