// Macro benchmark of engine::WebRequest against the loopback CDN of `velmor
// serve`: 2,000 files of 1 to 64 KiB and 20 files of 4 MiB, five requests in
// flight, polled uncapped and at 30 frames per second, next to
// `curl --parallel --parallel-max 5` on the same URLs in the same run.
// Prints wall times, the uncapped/curl ratio and peak memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/WebRequest.h"
#include "tools/Serve.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One file to fetch. The size is the number of bytes that must arrive: fetchWithWebRequest
// compares it with the downloaded count, so a body cut short counts as a failed fetch.
struct File {
  std::string url;
  int64_t size;
};

// Result of one pass over the whole list. A failed pass still carries its time and peak, and
// report marks it.
struct Run {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = true;
};

// Peak resident memory of this process since the last reset.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Finds the kernel's high-water mark for resident memory. A reset lowers that mark to the current
// usage, not to zero, so memory held before the pass still counts. Gives 0 when the line is
// absent.
long peakMemoryKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Repeats one random 64 KiB block until the size is reached and cuts the last write short: 100,000
// bytes go out as 65,536 and then 34,464.
void writeFile(const fs::path& path, int64_t size, std::mt19937& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(64 * 1024);
  for (auto& c : block) c = static_cast<char>(rng());
  for (int64_t left = size; left > 0;) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
    out.write(block.data(), n);
    left -= n;
  }
}

// Five in flight; `frameSeconds` 0 polls as fast as it can.
Run fetchWithWebRequest(const std::vector<File>& files, double frameSeconds) {
  Run run;
  resetPeakMemory();
  auto started = Clock::now();
  // The pointers refer to elements of the caller's vector, which must stay unchanged until the
  // loop ends.
  std::vector<std::pair<std::unique_ptr<engine::WebRequest>, const File*>> running;
  size_t next = 0;
  auto frameEnd = started;
  while (next < files.size() || !running.empty()) {
    // As in a frame of the engine: the poll first, then the owners look at their requests.
    engine::WebRequest::PollAll();
    for (auto it = running.begin(); it != running.end();) {
      if (!it->first->isDone()) {
        ++it;
        continue;
      }
      // A bad fetch clears ok but the pass goes on, so the remaining files are still fetched and
      // timed.
      if (!it->first->error().empty() || it->first->downloadedBytes() != it->second->size) {
        std::fprintf(stderr, "bad fetch %s: %s (%lld bytes)\n", it->second->url.c_str(), it->first->error().c_str(),
                     static_cast<long long>(it->first->downloadedBytes()));
        run.ok = false;
      }
      it = running.erase(it);
    }
    // Refilling after the finished requests are erased lets a freed slot be used in the same
    // round. A request sent here is looked at in the next round at the earliest.
    while (running.size() < 5 && next < files.size()) {
      running.emplace_back(engine::WebRequest::Get(files[next].url), &files[next]);
      running.back().first->SendWebRequest();
      ++next;
    }
    if (frameSeconds > 0) {
      // The deadline advances from the previous deadline, not from now, so work done within a
      // frame does not stretch the frame. After an overrun sleep_until returns at once until the
      // schedule is caught up.
      frameEnd += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameSeconds));
      std::this_thread::sleep_until(frameEnd);
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.peakKiB = peakMemoryKiB();
  return run;
}

// Runs curl as a child process on the same list, with the bodies discarded. The time includes
// starting the process; writing the config file stays outside it.
Run fetchWithCurl(const std::vector<File>& files, const fs::path& configPath) {
  {
    // The inner scope closes the stream, so the whole config is on disk before curl reads it.
    std::ofstream config(configPath);
    for (const auto& f : files) config << "url = \"" << f.url << "\"\noutput = \"/dev/null\"\n";
  }
  Run run;
  auto started = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("curl", "curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "5", "-K",
             configPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // wait4 reports the usage of this one child, and Linux gives ru_maxrss in KiB, the same unit as
  // peakMemoryKiB.
  run.peakKiB = usage.ru_maxrss;
  // If curl cannot be started the child exits with 127, which lands here as a failed run.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void report(const char* name, const Run& run, int64_t bytes, size_t count) {
  std::printf("  %-26s %8.3f s  %8.0f files/s  %8.1f MB/s  peak %7ld KiB%s\n", name, run.seconds, count / run.seconds,
              bytes / run.seconds / 1e6, run.peakKiB, run.ok ? "" : "  (FAILED)");
}

// Sorts its own copy. An even count yields the upper of the two middle values, so four values give
// the third. The input must not be empty, which main ensures by running at least one round.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  bool withFrames = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-frames") == 0) withFrames = false;
    else {
      std::printf("usage: web_fetch_bench [--repeat N] [--no-frames]\n");
      return 2;
    }
  }
  engine::Log::setStderrEnabled(false);

  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/tmp/velmor-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  fs::path root = pattern;
  fs::path files = root / "out/cdn/bench";
  fs::create_directories(files);
  // The fixed seed gives the same sizes and contents on each run, which keeps runs comparable.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int64_t> smallSize(1024, 64 * 1024);
  std::vector<std::pair<std::string, int64_t>> layout;
  for (int i = 0; i < 2000; ++i) layout.emplace_back("s" + std::to_string(i) + ".bin", smallSize(rng));
  for (int i = 0; i < 20; ++i) layout.emplace_back("b" + std::to_string(i) + ".bin", int64_t(4) << 20);
  int64_t totalBytes = 0;
  for (const auto& [name, size] : layout) {
    writeFile(files / name, size, rng);
    totalBytes += size;
  }

  // The server runs in a child process so its memory and threads stay out of the numbers.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 1;
  pid_t server = ::fork();
  if (server == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    tools::ServeOptions options;
    options.content = (root / "out").string();
    ::_exit(tools::runServe(options));
  }
  ::close(pipeFds[1]);
  // The server's first output line announces its address. Reading stops at the newline, or at end
  // of file if the child exits first; the latter works because the parent has closed its own write
  // end.
  std::string line;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  auto at = line.find("\"cdn\": [\"");
  if (at == std::string::npos) {
    std::fprintf(stderr, "server did not start: %s\n", line.c_str());
    ::kill(server, SIGTERM);
    return 1;
  }
  // The searched marker is 9 characters long, so at + 9 is the first character of the address,
  // which runs up to the next quote.
  std::string cdn = line.substr(at + 9, line.find('"', at + 9) - at - 9);

  std::vector<File> list;
  for (const auto& [name, size] : layout) list.push_back({cdn + "/bench/" + name + "?v=" + std::to_string(size), size});
  // Interleave the big files among the small ones, as a real update would.
  std::shuffle(list.begin(), list.end(), std::mt19937(7));

  std::printf("web_fetch_bench: %zu files, %.1f MB, five in flight, CDN %s\n", list.size(), totalBytes / 1e6, cdn.c_str());
  fetchWithWebRequest(list, 0);  // warm the page cache and the server
  std::vector<double> ours, theirs;
  bool ok = true;
  for (int r = 0; r < repeats; ++r) {
    Run curl = fetchWithCurl(list, root / "curl.cfg");
    report("curl --parallel-max 5", curl, totalBytes, list.size());
    Run uncapped = fetchWithWebRequest(list, 0);
    report("WebRequest uncapped", uncapped, totalBytes, list.size());
    ours.push_back(uncapped.seconds);
    theirs.push_back(curl.seconds);
    ok = ok && curl.ok && uncapped.ok;
  }
  if (withFrames) {
    // Measured once and kept out of the ratio. With five requests per frame, 2,020 files need at
    // least 404 frames, about 13.5 s, so the frame rate sets a floor on this time.
    Run framed = fetchWithWebRequest(list, 1.0 / 30);
    report("WebRequest at 30 fps", framed, totalBytes, list.size());
    ok = ok && framed.ok;
  }
  // This is a ratio of two medians, not the median of the per-round ratios.
  double ratio = median(ours) / median(theirs);
  std::printf("uncapped / curl wall time (median of %d): %.3f  (goal: at most 1.2)\n", repeats, ratio);

  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  // With an error code, a failed cleanup neither throws nor changes the exit status.
  std::error_code ec;
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
