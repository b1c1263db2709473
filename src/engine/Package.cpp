/*
 * Fetches single entries from an application package, a folder or a zip archive, and reads
 * app.json through the same path. Each read checks the entry name, then picks the folder or zip
 * route by what sits at the path. Sources are opened and closed within the call, so no state is
 * kept between reads.
 */
#include "engine/Package.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

namespace {
// Compares whole path components: "a..b" passes, while "assets/../app.json" is refused even though
// it would resolve inside the package.
bool entryNameIsSafe(const std::string& entry) {
  if (entry.empty() || entry.front() == '/' || entry.find('\\') != std::string::npos ||
      entry.find('\0') != std::string::npos)
    return false;
  for (auto& part : std::filesystem::path(entry))
    if (part == "..") return false;
  return true;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}
}  // namespace

bool Package::isZip(const std::string& packagePath) {
  std::error_code ec;
  // The error_code overload yields false instead of throwing, so a missing path takes readEntry's
  // folder route and fails at the open.
  return std::filesystem::is_regular_file(packagePath, ec);
}

std::optional<std::string> Package::readEntry(const std::string& packagePath, const std::string& entry,
                                              std::string* error) {
  if (!entryNameIsSafe(entry)) {
    setError(error, "bad entry name: " + entry);
    return std::nullopt;
  }
  if (!isZip(packagePath)) {
    std::ifstream in(std::filesystem::path(packagePath) / entry, std::ios::binary);
    if (!in) {
      setError(error, "cannot read " + packagePath + "/" + entry);
      return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_close)> archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &code), zip_close);
  if (!archive) {
    setError(error, "cannot open package " + packagePath);
    return std::nullopt;
  }
  zip_stat_t st;
  if (zip_stat(archive.get(), entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    setError(error, "no entry " + entry + " in " + packagePath);
    return std::nullopt;
  }
  // Declared after archive so that it is destroyed first: the entry must be closed before its
  // archive.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive.get(), entry.c_str(), 0), zip_fclose);
  if (!file) {
    setError(error, "cannot open entry " + entry + " in " + packagePath);
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(st.size), '\0');
  // A short read counts as failure; an empty entry gives an empty string, not nullopt.
  if (zip_fread(file.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
    setError(error, "cannot read entry " + entry + " in " + packagePath);
    return std::nullopt;
  }
  return bytes;
}

std::optional<PackageInfo> Package::readInfo(const std::string& packagePath, std::string* error) {
  auto text = readEntry(packagePath, "app.json", error);
  if (!text) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which the is_object test below
  // also catches.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) {
    setError(error, "app.json in " + packagePath + " is not a JSON object");
    return std::nullopt;
  }
  PackageInfo info;
  // A missing key or one of the wrong type keeps the default from PackageInfo.
  if (auto v = json.find("version"); v != json.end() && v->is_string()) info.version = *v;
  if (auto v = json.find("identifier"); v != json.end() && v->is_string()) info.identifier = *v;
  if (auto v = json.find("versionCode"); v != json.end() && v->is_number_integer()) info.versionCode = *v;
  return info;
}

}  // namespace engine
