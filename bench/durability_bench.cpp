// Ways to make a batch of freshly written files durable before a manifest
// names them, on the file system of a given folder. Each pass writes the
// same batch (2,000 files of 1 to 64 KiB in 20 folders, plus 20 of 4 MiB)
// the way the writers do (temporary file beside the destination, rename),
// then makes it durable one way; passes take turns, --repeat times each
// (5 by default), and the median time of each is printed with its range:
//   none           no sync at all (the floor; not durable)
//   fsync-each     the old way: fchmod after mkstemp, sync_file_range after
//                  the write, and every file fsynced on 8 threads, then each folder
//   fdatasync-each fdatasync of every file on 8 threads as it is renamed, then each folder
//   syncfs         nothing per file; one syncfs of the file system, then each folder
//   syncfs+range   syncfs, with writeback started per file (sync_file_range)
//   range-wait     each file written back (sync_file_range, waiting, no cache
//                  flush) on 8 threads as it is renamed, then each folder
//                  fsynced: that journal commit flushes the device's cache once
//                  for all of them, and no other process's dirty data is waited for
//   durability_bench [FOLDER] [--repeat N]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct File {
  std::string name;
  size_t size;
};

std::vector<File> batch() {
  std::vector<File> files;
  for (int i = 1; i <= 2000; ++i)
    files.push_back({"small" + std::to_string(i % 20) + "/s" + std::to_string(i), size_t((i * 37 % 64 + 1) * 1024)});
  for (int i = 1; i <= 20; ++i) files.push_back({"big/b" + std::to_string(i), size_t(4) << 20});
  return files;
}

// Eight threads running queued work; wait() until all of it is through.
class Pool {
 public:
  Pool() {
    for (int i = 0; i < 8; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      ++pending_;
    }
    wake_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
      if (--pending_ == 0) idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void syncPath(const std::string& path, bool dataOnly) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (dataOnly)
    ::fdatasync(fd);
  else
    ::fsync(fd);
  ::close(fd);
}

enum class Way { None, FsyncEach, FdatasyncEach, Syncfs, SyncfsRange, RangeWait };
const char* wayName(Way way) {
  switch (way) {
    case Way::None: return "none";
    case Way::FsyncEach: return "fsync-each";
    case Way::FdatasyncEach: return "fdatasync-each";
    case Way::Syncfs: return "syncfs";
    case Way::SyncfsRange: return "syncfs+range";
    case Way::RangeWait: return "range-wait";
  }
  return "?";
}

// Seconds to write the batch under `root` and make it durable.
double pass(const std::string& root, const std::vector<File>& files, const std::vector<uint8_t>& data, Way way) {
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<std::string> folders;
  for (const auto& f : files) {
    const std::string folder = root + "/" + f.name.substr(0, f.name.rfind('/'));
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      fs::create_directories(folder);
      folders.push_back(folder);
    }
  }
  ::sync();  // each pass starts from a clean page cache's dirty state
  Pool pool;
  const auto start = Clock::now();
  for (const auto& f : files) {
    const std::string path = root + "/" + f.name;
    std::string tmp = path + ".tmpXXXXXX";
    int fd;
    if (way == Way::FsyncEach) {
      fd = ::mkstemp(tmp.data());
      ::fchmod(fd, 0644);
    } else {
      tmp = path + ".tmp" + std::to_string(f.size);
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    size_t done = 0;
    while (done < f.size) {
      const ssize_t n = ::write(fd, data.data() + done, f.size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    if (way == Way::FsyncEach || way == Way::SyncfsRange) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
    if (way == Way::FsyncEach) pool.post([path] { syncPath(path, false); });
    if (way == Way::FdatasyncEach) pool.post([path] { syncPath(path, true); });
    if (way == Way::RangeWait)
      pool.post([path] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::close(fd);
      });
  }
  pool.wait();
  if (way == Way::Syncfs || way == Way::SyncfsRange) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
  }
  if (way != Way::None)
    for (const auto& folder : folders) syncPath(folder, false);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = fs::temp_directory_path().string();
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      folder = arg;
  }
  const std::string root = folder + "/durability_bench." + std::to_string(::getpid());
  const auto files = batch();
  std::vector<uint8_t> data(size_t(4) << 20);
  std::mt19937 random(7);
  for (auto& b : data) b = uint8_t(random());
  const Way ways[] = {Way::None, Way::FsyncEach, Way::FdatasyncEach, Way::Syncfs, Way::SyncfsRange, Way::RangeWait};
  std::map<Way, std::vector<double>> times;
  pass(root, files, data, Way::None);  // warm-up
  for (int r = 0; r < repeat; ++r)
    for (Way way : ways) times[way].push_back(pass(root, files, data, way));
  fs::remove_all(root);
  std::printf("%zu files in %s, medians of %d interleaved passes (min .. max):\n", files.size(), folder.c_str(), repeat);
  for (Way way : ways) {
    auto& t = times[way];
    std::sort(t.begin(), t.end());
    std::printf("  %-15s %7.3f s  (%.3f .. %.3f)\n", wayName(way), t[t.size() / 2], t.front(), t.back());
  }
  return 0;
}
