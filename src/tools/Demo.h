// `velmor demo`: the one-command tour of the boot road on loopback.
#pragma once

#include <string>

#include "engine/Application.h"

namespace tools {

struct DemoOptions {
  engine::Platform platform = engine::Platform::Android;
  std::string faults;   // fault spec for the CDN hosts
  std::string keepDir;  // keep the package and data here instead of a temporary folder
};

int runDemo(const DemoOptions& options);

}  // namespace tools
