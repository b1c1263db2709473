// The demo's scripts are what script authors copy: they test host objects
// with IsNil, never against nil. A destroyed object a script still holds
// is not nil to Lua (a userdata never is), so a check against nil passes it
// and the next member access fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(DemoScripts, CheckObjectsWithIsNilNotAgainstNil) {
  const fs::path root = fs::path(VELMOR_SOURCE_DIR) / "content/demo/lua";
  const std::regex comparison(R"((==|~=)\s*nil\b|\bnil\s*(==|~=))");
  std::string found;
  int scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".lua") continue;
    ++scripts;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string code = line.substr(0, line.find("--"));
      if (std::regex_search(code, comparison))
        found += fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " + line + "\n";
    }
  }
  EXPECT_GT(scripts, 0) << root;
  EXPECT_EQ(found, "");
}

}  // namespace
