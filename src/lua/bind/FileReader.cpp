// Plain-file script reader.
#include "lua/bind/FileReader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lua {

// Joins each search path, in the order added, with the script's file name and returns the bytes of
// the first file that opens and reads without error.
void FileReader::AddSearchPath(const std::string& path) {
  if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

std::string FileReader::WithLuaExtension(const std::string& name) {
  return name.ends_with(".lua") ? name : name + ".lua";
}

std::optional<std::string> FileReader::ReadFile(const std::string& name) {
  const std::string file = WithLuaExtension(name);
  for (const auto& dir : paths_) {
    std::string path = dir;
    // An empty path gets no slash, so the name stays relative to the working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.bad()) return text.str();
  }
  return std::nullopt;
}

}  // namespace lua
