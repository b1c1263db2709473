// Bundle scrambling: XOR with the low key byte, in place, at any alignment;
// plain detection by the first byte.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/Bundle.h"
#include "engine/BundleScramble.h"

using namespace engine;

namespace {
// Bytes count up from 3 and wrap after 255, so neighbours differ and a shifted result is noticed.
std::vector<uint8_t> ramp(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t(3));
  return v;
}
}  // namespace

TEST(BundleScramble, MatchesBytewiseXorAtEveryAlignmentAndLength) {
  // Starts 0 to 7 cover each position within an 8-byte word, and the lengths sit on and around 8,
  // 32 and 64.
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 1000}) {
      // The 8 extra bytes behind the span, like those before it, must stay unchanged.
      auto buffer = ramp(start + length + 8);
      auto expected = buffer;
      for (size_t i = start; i < start + length; ++i) expected[i] ^= 0xA7;
      ScrambleInPlace(std::span<uint8_t>(buffer.data() + start, length), 0xA7);
      ASSERT_EQ(buffer, expected) << "start " << start << " length " << length;
    }
  }
}

TEST(BundleScramble, OnlyTheLowKeyByteCounts) {
  struct Case {
    int32_t key;
    uint8_t byte;
  };
  // 256 + 77 is 333, whose low byte is 77 again. A low byte of 0 leaves the data as it was.
  for (auto c : {Case{0, 0}, Case{256, 0}, Case{77, 77}, Case{256 + 77, 77}, Case{-1, 0xFF}, Case{INT32_MIN, 0}}) {
    auto bytes = ramp(40);
    auto expected = bytes;
    for (auto& b : expected) b ^= c.byte;
    ScrambleInPlace(bytes, c.key);
    EXPECT_EQ(bytes, expected) << "key " << c.key;
    // XOR with the same byte undoes itself, so one function both scrambles and restores.
    ScrambleInPlace(bytes, c.key);
    EXPECT_EQ(bytes, ramp(40)) << "twice restores, key " << c.key;
  }
}

TEST(BundleScramble, ScrambledBundlesAreNotPlainAndLoadOnceRestored) {
  auto bytes = writeBundle("common.varn3d", {{"a", BundleAssetType::Text, ramp(100)}});
  ASSERT_TRUE(IsPlain(bytes));
  ScrambleInPlace(bytes, 77);
  EXPECT_FALSE(IsPlain(bytes));
  EXPECT_FALSE(IsPlain(std::vector<uint8_t>{}));

  std::string error;
  // The load consumes its vector, so a copy is used and the scrambled bytes remain for restoring.
  auto copy = bytes;
  EXPECT_FALSE(AssetBundle::LoadFromMemoryImmediate(std::move(copy), &error));
  EXPECT_NE(error.find("scrambled with another key"), std::string::npos) << error;

  ScrambleInPlace(bytes, 77);
  auto bundle = AssetBundle::LoadFromMemoryImmediate(std::move(bytes), &error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->LoadAsset("a", BundleAssetType::Text)->bytes().size(), 100u);
}
