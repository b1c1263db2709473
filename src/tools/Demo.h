// `velmor demo`: packs the demo content, serves it on loopback ports chosen
// by the kernel, boots the client through the whole road and prints how long
// each stage took.
#pragma once

#include <string>

#include "engine/Application.h"

namespace tools {

struct DemoOptions {
  engine::Platform platform = engine::Platform::Android;
  std::string content;   // content folder; the demo content by default
  std::string faults;    // fault rules for the servers
  std::string keepDir;   // keep the packed content, data and log here
  std::string until = "prepare-load";
  double fps = 60;
};

// The demo content of the source tree this binary was built from.
std::string defaultDemoContent();

int runDemo(const DemoOptions& options);

}  // namespace tools
