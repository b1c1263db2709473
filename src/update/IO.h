// IO: the file helper the on-demand bundle loader stores downloads with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IO {
 public:
  // Creates the folders, replaces the file with `bytes`; false (and an error
  // line, "磁盘满了" on a full disk) on failure. Never throws.
  static bool SaveAssetBundle(const std::string& localPath, const std::vector<uint8_t>& bytes);
};
