// A folder of the test's own: made unique under the system's temporary
// folder when the object is made, removed with everything in it when the
// object goes. Fixtures hold one as a member (declared before the members
// that use its paths), so every test starts in an empty folder and leaves
// nothing behind.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/TestFiles.h"

namespace testsupport {

class TempFolder {
 public:
  // `prefix` names the folder ("velmor-update" -> /tmp/velmor-update-Ab3xYz);
  // throws when no folder can be made, which fails the test.
  explicit TempFolder(std::string_view prefix = "velmor-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as text, without a trailing separator.
  std::string str() const { return path_.string(); }
  // A path inside the folder, as a path and as text.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
  std::string file(const std::filesystem::path& relative) const { return (path_ / relative).string(); }
  // Writes `relative` (making its folders) and returns its full path.
  std::string write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path file = path_ / relative;
    writeFile(file, bytes);
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
