// Shared set-up for the pack tests: a private copy of content/demo, an output
// folder beside it, and readers for what pack writes.
#pragma once

#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleScramble.h"
#include "tools/Pack.h"

namespace packtest {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) { return testsupport::readFile(path); }

// Each char becomes one unsigned byte whatever the sign of char: 0xFF may read as -1 and converts
// to 255.
inline std::vector<uint8_t> readBytes(const fs::path& path) {
  std::string text = readText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline void writeText(const fs::path& path, std::string_view text) { testsupport::writeFile(path, text); }

inline std::string md5Of(const std::string& bytes) {
  // The buffer fits the longest digest the library knows; length receives the real size, 16 bytes
  // for MD5, which gives 32 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char two[3];
    // Two digits with a leading zero, so 10 gives "0a"; the third char holds the terminator.
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Every file under `root` by relative name, with its bytes.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing folder gives an empty map, where the iterator would throw. Two missing folders
  // therefore compare equal, and folders without files leave no trace.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[entry.path().lexically_relative(root).generic_string()] = readText(entry.path());
  }
  return out;
}

struct ZipItem {
  std::string name;
  std::string bytes;
};

// The entries of a zip file in archive order; fails the test on a bad archive.
inline std::vector<ZipItem> zipItems(const fs::path& path) {
  std::vector<ZipItem> items;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_TRUE(archive) << path << " is not a readable zip (" << code << ")";
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
  // the null archive needs its own return.
  if (!archive) return items;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, zip_uint64_t(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    EXPECT_TRUE(file);
    if (file) {
      EXPECT_EQ(zip_fread(file, bytes.data(), st.size), zip_int64_t(st.size));
      zip_fclose(file);
    }
    // st.name belongs to the archive, so it is copied into the item before zip_close. An entry
    // that would not open is still listed, with zero bytes, after the test has been marked failed.
    items.push_back({st.name, bytes});
  }
  zip_close(archive);
  return items;
}

// A stored bundle file, descrambled with `key` and built.
inline std::shared_ptr<engine::AssetBundle> openStored(const fs::path& path, int key) {
  auto bytes = readBytes(path);
  // Scrambling is its own inverse, so the call that would scramble also restores the plain bytes;
  // key 0 changes nothing and serves for the manifest bundle.
  engine::ScrambleInPlace(bytes, key);
  std::string error;
  auto bundle = engine::AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
  EXPECT_TRUE(bundle) << path << ": " << error;
  return bundle;
}

inline std::string assetText(const std::shared_ptr<engine::AssetBundle>& bundle, std::string_view name,
                             engine::BundleAssetType type) {
  // The placeholders turn a missing bundle or asset into a readable mismatch instead of a null
  // dereference.
  if (!bundle) return "<no bundle>";
  auto asset = bundle->LoadAsset(name, type);
  return asset ? std::string(asset->text()) : "<missing>";
}

class PackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(VELMOR_SOURCE_DIR) / "content" / "demo", content, fs::copy_options::recursive);
    options.contentDir = content.string();
    options.outDir = out.string();
  }
  tools::PackResult packIt() { return tools::pack(options); }

  // Holds only while the CDN folder name is the demo's own, demo_v1; a test that sets cdnDir has
  // to build its path itself.
  fs::path cdn() const { return out / "cdn" / "assets" / "demo_v1" / "StreamingAssets"; }

  nlohmann::json contentJson() { return nlohmann::json::parse(readText(content / "content.json")); }
  void setContentJson(const nlohmann::json& doc) { writeText(content / "content.json", doc.dump(2)); }

  // Anything pack left beside OUT (temporary folders).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::string name = entry.path().filename().string();
      if (name != "content" && name != "out" && name != "keys") names.push_back(name);
    }
    return names;
  }

  // root is made from folder, and content and out from root. Members are initialised in
  // declaration order, so these four must keep theirs.
  testsupport::TempFolder folder{"velmor-pack"};
  const fs::path root = folder.path();
  const fs::path content = root / "content";
  const fs::path out = root / "out";
  tools::PackOptions options;
};

}  // namespace packtest
