// The script reader behind every script read of a state (require, dofile,
// loadfile, DoFile). This base reads plain files from its search paths;
// the host's LuaLoader derives from it to read from the Lua bundle.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lua {

class FileReader {
 public:
  virtual ~FileReader() = default;

  // Adds a folder to search (once; a repeated path is ignored).
  void AddSearchPath(const std::string& path);
  const std::vector<std::string>& searchPaths() const { return paths_; }

  // The text of the script `name` ("Logic/Game", "Main.lua"; ".lua" is
  // appended when missing), or nullopt when no search path has it.
  virtual std::optional<std::string> ReadFile(const std::string& name);

  // `name` with ".lua" appended unless it already ends with it.
  static std::string WithLuaExtension(const std::string& name);

 private:
  std::vector<std::string> paths_;
};

}  // namespace lua
