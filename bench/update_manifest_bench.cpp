// Comparing the CDN manifest with the local one on a warm start: 10,000
// entries whose files are all current. Prints the time of the host's compare
// (parse the server manifest, record it, ask CanUpdate for every name) and,
// as the baseline measured in the same run, a bare stat() of every file.
// Reading the local manifest (InitLocal, once per start) is timed apart.
// Goal: the compare under 20 ms.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Application.h"
#include "engine/Log.h"
#include "core/Folders.h"
#include "update/FileDigest.h"
#include "update/Md5Manager.h"
#include "update/UpdateResInfo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const fs::path root = fs::temp_directory_path() / ("velmor-manifest-bench-" + std::to_string(::getpid()));
  engine::Log::setStderrEnabled(false);
  engine::Application::setPlatform(engine::Platform::Android);
  engine::Application::setPersistentDataPath(root.string());
  const std::string data = Folders::DataPath();
  fs::create_directories(data + "res");

  std::string manifest;
  UpdateResInfo::Dict local;
  for (int i = 0; i < entries; ++i) {
    std::string name = "res/file" + std::to_string(i) + ".varn3d";
    std::string body = "x" + std::to_string(i);
    std::ofstream(data + name, std::ios::binary) << body;
    std::string md5 = FileDigest::md5(body);
    manifest += name + "|" + md5 + "|" + std::to_string(body.size()) + "\n";
    local.set(name, md5, static_cast<int>(body.size()));
  }
  UpdateResInfo::SavePath(data + "files.txt", local);
  Md5Manager::InitLocal();

  double best = 1e9, bestBaseline = 1e9, bestInit = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    Md5Manager::InitLocal();
    bestInit = std::min(bestInit, millisSince(start));
    start = Clock::now();
    int stale = 0;
    for (const auto& info : UpdateResInfo::ParseServer(manifest)) {
      Md5Manager::AddServer(info.name, info.md5, info.size);
      if (Md5Manager::CanUpdate(info.name)) ++stale;
    }
    best = std::min(best, millisSince(start));
    if (stale != 0) std::fprintf(stderr, "unexpected: %d entries stale\n", stale);

    start = Clock::now();
    struct stat st;
    long long bytes = 0;
    for (int i = 0; i < entries; ++i) {
      std::string path = data + "res/file" + std::to_string(i) + ".varn3d";
      if (::stat(path.c_str(), &st) == 0) bytes += st.st_size;
    }
    bestBaseline = std::min(bestBaseline, millisSince(start));
    if (bytes == 0) std::fprintf(stderr, "unexpected: nothing found\n");
  }
  std::printf("manifest compare, %d current entries: %.2f ms (goal < 20 ms); stat-only baseline %.2f ms; ratio %.2f;"
              " reading the local manifest first %.2f ms\n",
              entries, best, bestBaseline, best / bestBaseline, bestInit);
  fs::remove_all(root);
  return 0;
}
