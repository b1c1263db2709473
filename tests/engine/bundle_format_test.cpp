// The bundle file layout: round trips of every asset type, deterministic
// output, and tables that lie about their contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleFormat.h"
#include "engine/BundleManifest.h"
#include "engine/BundleScramble.h"

using namespace engine;

namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Has to be a valid manifest, because loading a bundle also parses and checks its manifest asset;
// a broken one would make the whole round trip fail.
const std::string kManifestJson = R"({"format": 1, "bundles": [{"name": "a.varn3d", "deps": []}]})";

// One asset to write, kept so that the loaded asset can be compared with it afterwards.
struct Sample {
  std::string name;
  BundleAssetType type;
  std::vector<uint8_t> bytes;
};

// One asset of every type, with payload sizes that exercise the padding.
std::vector<Sample> everyType() {
  // These are 11 bytes, and "sky" below drops the last one for 10. Neither is a multiple of 8, so
  // the writer has to pad before the next payload to keep offsets aligned.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  return {
      {"Load", BundleAssetType::Template, bytesOf(R"({"name": "Load"})")},
      {"notes.txt", BundleAssetType::Text, bytesOf("hello\n")},
      {"bg", BundleAssetType::Sprite, png},
      {"sky", BundleAssetType::Texture, std::vector<uint8_t>(png.begin(), png.end() - 1)},
      {"click", BundleAssetType::Audio, bytesOf("RIFF\0\0\0\0WAVEdata")},
      {"Regular", BundleAssetType::Font, {0, 1, 0, 0, 9, 9, 9}},
      {"ui", BundleAssetType::Material, bytesOf(R"({"shader": "UI/Default"})")},
      {"Grey", BundleAssetType::Shader, bytesOf("Shader \"UI/Grey\" {}")},
      {kManifestAssetName, BundleAssetType::Manifest, bytesOf(kManifestJson)},
      {"empty.bytes", BundleAssetType::Text, {}},
  };
}

// Writes the samples in the order given and returns the file. A refusal is recorded as a test
// failure, but the empty vector is still returned, so callers go on with it.
std::vector<uint8_t> writeSamples(const std::vector<Sample>& samples, std::string_view bundleName = "test.varn3d") {
  std::vector<BundleWriteAsset> assets;
  for (const auto& s : samples) assets.push_back({s.name, s.type, s.bytes});
  std::string error;
  auto out = writeBundle(bundleName, assets, &error);
  EXPECT_FALSE(out.empty()) << error;
  return out;
}

// Reads a little-endian value by starting at the highest byte and shifting down to the lowest:
// bytes 28 01 followed by six zeros give 0x128. There is no bounds check, so at + 8 must not
// exceed the size.
uint64_t get64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}
// The inverse of get64, lowest byte first. Like the two smaller versions below, it overwrites
// bytes in place and never grows the vector, so the field must already exist.
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// put16(b, 8, 2) stores 02 at offset 8 and 00 at offset 9.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// The entry table follows the header directly. As the corruption cases below use it, an entry
// holds the payload offset at +0, the payload size at +8, the name offset at +16, the name length
// at +20, the type at +22 and a reserved byte at +23.
size_t entryAt(size_t i) { return kBundleHeaderSize + i * kBundleEntrySize; }

}  // namespace

TEST(BundleFormat, EveryAssetTypeRoundTrips) {
  auto samples = everyType();
  auto file = writeSamples(samples);
  ASSERT_TRUE(IsPlain(file));

  std::string error;
  // The layout is checked on the raw bytes first, because the load further down moves the file
  // away.
  auto layout = parseBundleLayout(file, &error);
  ASSERT_TRUE(layout) << error;
  EXPECT_EQ(layout->name, "test.varn3d");
  ASSERT_EQ(layout->entries.size(), samples.size());
  // Payloads start on 8-byte boundaries whatever the size of the one before.
  for (const auto& entry : layout->entries) EXPECT_EQ(entry.offset % 8, 0u) << entry.name;

  auto bundle = AssetBundle::LoadFromMemoryImmediate(std::move(file), &error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->name(), "test.varn3d");
  for (const auto& s : samples) {
    auto asset = bundle->LoadAsset(s.name, s.type);
    ASSERT_TRUE(asset) << s.name;
    // Each sample has a name of its own, so the lookup must return exactly the type that was
    // written.
    EXPECT_EQ(asset->type(), s.type);
    EXPECT_EQ(asset->bundleName(), "test.varn3d");
    EXPECT_EQ(std::vector<uint8_t>(asset->bytes().begin(), asset->bytes().end()), s.bytes) << s.name;
  }
  auto manifest = bundle->LoadAsset(kManifestAssetName, BundleAssetType::Manifest);
  // A manifest asset carries the parsed manifest as well as its bytes.
  ASSERT_TRUE(manifest->manifest());
  EXPECT_EQ(manifest->manifest()->GetAllAssetBundles(), std::vector<std::string>{"a.varn3d"});
  EXPECT_EQ(bundle->LoadAsset("notes.txt", BundleAssetType::Text)->text(), "hello\n");
}

TEST(BundleFormat, WriterOutputDoesNotDependOnInputOrder) {
  auto samples = everyType();
  auto first = writeSamples(samples);
  // The fixed seed repeats the same shuffles on every run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    // Each round shuffles the previous order further, yet the file must stay identical byte for
    // byte, which holds only if the writer sorts its entries and takes nothing else from the input
    // order.
    std::shuffle(samples.begin(), samples.end(), rng);
    EXPECT_EQ(writeSamples(samples), first) << "round " << round;
  }
}

TEST(BundleFormat, WriterRefusesWhatTheReaderWould) {
  struct Case {
    const char* what;
    std::string bundleName;
    std::vector<BundleWriteAsset> assets;
    const char* fragment;
  };
  // One valid byte shared by the cases, so that a refusal comes from the name or the type and not
  // from the payload.
  std::vector<uint8_t> payload = {1};
  // The long name is one character over the limit, the shortest that must fail. Type 0 is not a
  // valid asset type. A duplicate means the same name and the same type together.
  std::vector<Case> cases = {
      {"empty bundle name", "", {}, "bad bundle name"},
      {"empty asset name", "b", {{"", BundleAssetType::Text, payload}}, "bad asset name"},
      {"control character", "b", {{"a\nb", BundleAssetType::Text, payload}}, "bad asset name"},
      {"name too long", "b", {{std::string(kMaxBundleNameLength + 1, 'x'), BundleAssetType::Text, payload}}, "bad asset name"},
      {"unknown type", "b", {{"a", BundleAssetType(0), payload}}, "unknown type"},
      {"duplicate", "b", {{"a", BundleAssetType::Text, payload}, {"a", BundleAssetType::Text, payload}}, "duplicate"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Failure shows in two ways: an empty result and a message that names the reason.
    EXPECT_TRUE(writeBundle(c.bundleName, c.assets, &error).empty()) << c.what;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
  }
  // Same name, different types: two assets.
  std::string error;
  auto ok = writeBundle("b", {{"a", BundleAssetType::Text, payload}, {"a", BundleAssetType::Sprite, payload}}, &error);
  ASSERT_FALSE(ok.empty()) << error;
  EXPECT_EQ(parseBundleLayout(ok)->entries.size(), 2u);
}

// Each case corrupts a valid three-asset bundle ("a", "b", "c" text assets).
TEST(BundleFormat, LyingTablesAreRefused) {
  // The names sort as a, b, c, so table entries 0, 1 and 2 are known and the cases can address
  // them directly.
  auto base = writeSamples({{"a", BundleAssetType::Text, bytesOf("first")},
                            {"b", BundleAssetType::Text, bytesOf("second!")},
                            {"c", BundleAssetType::Text, bytesOf("third")}},
                           "lies.varn3d");
  // The untouched file must parse, otherwise the refusals below would prove nothing about the
  // corruption.
  ASSERT_TRUE(parseBundleLayout(base));
  const size_t size = base.size();
  // The corrupt function edits a copy of the valid file, and the fragment ties the refusal to the
  // intended check.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
    const char* fragment;
  };
  // Header fields used here are the version at 8, flags at 10, entry count at 12, pool offset at
  // 24, pool size at 32, bundle name length at 36 and a reserved field at 38. Raising the count to
  // 4 makes the table end later than the stored pool offset. The wrapping size is 2^64 - 4: added
  // to an offset it would overflow to 4 less than that offset and look small, so a plain sum check
  // would accept it. The pool starts with the bundle name, so the byte right after it belongs to
  // an asset name.
  std::vector<Case> cases = {
      {"empty input", [](auto& b) { b.clear(); }, "too short"},
      {"short header", [](auto& b) { b.resize(20); }, "too short"},
      {"truncated", [](auto& b) { b.pop_back(); }, "truncated"},
      {"extra bytes", [](auto& b) { b.push_back(0); }, "truncated"},
      {"bad magic", [](auto& b) { b[3] = 'X'; }, "bad magic"},
      {"scrambled", [](auto& b) { b[0] ^= 0x4D; }, "scrambled with another key"},
      {"newer version", [](auto& b) { put16(b, 8, 2); }, "unsupported format version 2"},
      {"unknown flags", [](auto& b) { put16(b, 10, 1); }, "unknown flags"},
      {"huge count", [](auto& b) { put32(b, 12, 0xFFFFFFFFu); }, "cannot fit"},
      {"count one more", [](auto& b) { put32(b, 12, 4); }, "string pool offset"},
      {"pool offset moved", [](auto& b) { put64(b, 24, get64(b, 24) + 8); }, "string pool offset"},
      {"pool past the end", [size](auto& b) { put32(b, 32, uint32_t(size)); }, "runs past the end"},
      {"bundle name too long", [](auto& b) { put16(b, 36, 0xFFFF); }, "bundle name runs past"},
      {"bundle name empty", [](auto& b) { put16(b, 36, 0); }, "bad bundle name"},
      {"header reserved", [](auto& b) { put16(b, 38, 5); }, "reserved"},
      {"offset past the end", [size](auto& b) { put64(b, entryAt(0), size + 8); }, "outside the data area"},
      {"size past the end", [](auto& b) { put64(b, entryAt(2) + 8, 1000); }, "outside the data area"},
      {"size wraps around", [](auto& b) { put64(b, entryAt(1) + 8, ~uint64_t(0) - 3); }, "outside the data area"},
      {"offset in the header", [](auto& b) { put64(b, entryAt(0), 0); }, "outside the data area"},
      {"overlap", [](auto& b) { put64(b, entryAt(1), get64(b, entryAt(0)) + 2); }, "overlap"},
      {"name length zero", [](auto& b) { put16(b, entryAt(1) + 20, 0); }, "name length 0"},
      {"name length too big", [](auto& b) { put16(b, entryAt(1) + 20, uint16_t(kMaxBundleNameLength + 1)); }, "out of range"},
      {"name past the pool", [](auto& b) { put32(b, entryAt(2) + 16, 0xFFFFFF00u); }, "name runs past"},
      {"name with a control character",
       [](auto& b) { b[get64(b, 24) + std::strlen("lies.varn3d")] = '\n'; }, "bad name"},
      {"type zero", [](auto& b) { b[entryAt(0) + 22] = 0; }, "unknown type 0"},
      {"type from the future", [](auto& b) { b[entryAt(0) + 22] = 200; }, "unknown type 200"},
      {"entry reserved", [](auto& b) { b[entryAt(0) + 23] = 1; }, "reserved"},
      {"out of order", [](auto& b) { std::swap(b[entryAt(0) + 16], b[entryAt(2) + 16]); }, "out of order"},
      {"duplicate name",
       [](auto& b) {
         // Copies only the name offset. Both names are one byte long and both assets are text, so
         // entry 1 turns into a second "a" of the same type.
         std::memcpy(&b[entryAt(1) + 16], &b[entryAt(0) + 16], 4);
       },
       "duplicate"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so corruptions do not add up.
    auto bytes = base;
    c.corrupt(bytes);
    std::string error;
    EXPECT_FALSE(parseBundleLayout(bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
    // The engine refuses it the same way, without throwing.
    std::string engineError;
    // The bytes are moved here, so the direct parse above has to come first.
    EXPECT_FALSE(AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &engineError)) << c.what;
    // The engine must pass the parser's message on unchanged.
    EXPECT_EQ(engineError, error);
  }
}

// Every prefix and every single-byte corruption of the header and table is
// either refused or describes payloads that lie inside the file.
TEST(BundleFormat, CorruptHeadersNeverReadOutOfBounds) {
  auto base = writeSamples(everyType());
  // The value at offset 24 is where the string pool begins. Going 64 bytes further also covers
  // bytes after the table, such as the names.
  const size_t tableEnd = get64(base, 24) + 64;
  // A refusal is always acceptable here. If the bytes are accepted, every entry has to lie inside
  // them.
  auto checkInvariants = [](const std::vector<uint8_t>& bytes, const char* what, size_t at) {
    auto layout = parseBundleLayout(bytes);
    if (!layout) return;
    for (const auto& entry : layout->entries) {
      // Checked before the size, because the subtraction in the next check would wrap around if
      // the offset were larger than the file.
      ASSERT_LE(entry.offset, bytes.size()) << what << " " << at;
      ASSERT_LE(entry.size, bytes.size() - entry.offset) << what << " " << at;
    }
  };
  // Stops one short of the full length, since the complete file is valid and every shorter prefix
  // must be refused.
  for (size_t n = 0; n < base.size(); ++n) {
    std::vector<uint8_t> prefix(base.begin(), base.begin() + n);
    EXPECT_FALSE(parseBundleLayout(prefix)) << "prefix " << n;
  }
  for (size_t at = 0; at < std::min(tableEnd, base.size()); ++at) {
    // Flips the lowest bit, the highest bit and all bits. Some results are still valid, such as a
    // changed letter in a name, which is why refusal is not demanded.
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      auto bytes = base;
      bytes[at] ^= flip;
      checkInvariants(bytes, "flip", at);
    }
  }
}

// The writer stores a manifest payload without judging it; the consistency checks run when the
// bundle is loaded.
TEST(BundleFormat, ManifestAssetMustBeConsistent) {
  struct Case {
    const char* what;
    std::string payload;
    const char* fragment;
  };
  // Every dependency has to be listed as a bundle itself, and names may not repeat among the
  // bundles or within one dependency list. For a cycle the message spells out the path and ends on
  // the bundle it started from, as in a -> b -> a.
  std::vector<Case> cases = {
      {"not JSON", "{", "not JSON"},
      {"array", "[]", "not a JSON object"},
      {"no format", R"({"bundles": []})", "format"},
      {"newer format", R"({"format": 2, "bundles": []})", "format"},
      {"bundles not an array", R"({"format": 1, "bundles": {}})", "not an array"},
      {"unknown dependency", R"({"format": 1, "bundles": [{"name": "a", "deps": ["b"]}]})", "not in the set"},
      {"self dependency", R"({"format": 1, "bundles": [{"name": "a", "deps": ["a"]}]})", "depends on itself"},
      {"cycle",
       R"({"format": 1, "bundles": [{"name": "a", "deps": ["b"]}, {"name": "b", "deps": ["a"]}]})",
       "circular dependency: a -> b -> a"},
      {"listed twice", R"({"format": 1, "bundles": [{"name": "a", "deps": []}, {"name": "a", "deps": []}]})", "twice"},
      {"dependency twice",
       R"({"format": 1, "bundles": [{"name": "a", "deps": ["b", "b"]}, {"name": "b", "deps": []}]})", "twice"},
      {"dependency not a string", R"({"format": 1, "bundles": [{"name": "a", "deps": [1]}]})", "not a string"},
  };
  for (const auto& c : cases) {
    // writeSamples also expects a non-empty file, so a payload refused while writing would be
    // reported here and not mistaken for a load error.
    auto bytes = writeSamples({{kManifestAssetName, BundleAssetType::Manifest, bytesOf(c.payload)}}, kManifestBundleName);
    std::string error;
    EXPECT_FALSE(AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error)) << c.what;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
  }
}
