// Shared pieces of the CLI end-to-end tests: the line `velmor serve` prints
// once it listens, the values read from it, and the package and served
// folder a `velmor run --until status` boots from.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/CliProcess.h"
#include "support/TestFiles.h"

namespace e2e {

// The value of "key": "VALUE" in one JSON line (the line `velmor serve` prints).
inline std::string jsonString(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\": \"";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return line.substr(from, line.find('"', from) - from);
}

// What `serve` has written to its standard output once that holds a whole
// line, looked at every 10 ms at most `tries` times (what it holds by then
// when no line came).
inline std::string firstLine(const testsupport::CliChild& serve, int tries = 1000) {
  std::string line;
  for (int i = 0; i < tries && line.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line = testsupport::readFile(serve.out);
  }
  return line;
}

// The package as the packer leaves it (DIR/pkg: app.json and the first
// scene) and the folder `velmor serve` serves (DIR/out: status.json, no
// bundles).
inline void writeStatusPackage(const std::string& dir) {
  using testsupport::readFile;
  using testsupport::writeFile;
  writeFile(dir + "/pkg/app.json", R"({"version": "1.0.0", "identifier": "com.velmor.game", "versionCode": 1})");
  writeFile(dir + "/pkg/main.scene.json", readFile(std::string(VELMOR_SOURCE_DIR) + "/content/package/main.scene.json"));
  writeFile(dir + "/out/cdn/.keep", "");
  writeFile(dir + "/out/status.json", R"({"ver": "1.0.0", "res_ver": 3, "cdn_dir": "demo_v1", "abkey": 77})");
}

}  // namespace e2e
