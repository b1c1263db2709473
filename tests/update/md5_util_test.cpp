// Util's digests and file sizes: known MD5 values, streamed files, and the
// answers for files that cannot be read.
#include <sys/stat.h>

#include "update/UpdateFixture.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;

// Compares the ways of getting an MD5 digest (from text, from bytes in memory and from a file)
// with known values and with each other. The in-memory digest serves as the reference for the
// streamed one. Paths that cannot be read must give an empty digest and size 0, with a logged
// reason and no exception.
class Md5UtilTest : public UpdateTest {};

TEST_F(Md5UtilTest, TextDigestsAreLowercaseHex) {
  struct Case {
    std::string text, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"\xe4\xb8\xad\xe6\x96\x87", FileDigest::md5file(std::vector<uint8_t>{0xe4, 0xb8, 0xad, 0xe6, 0x96, 0x87})},
  };
  // The last case has two non-ASCII characters as six UTF-8 bytes, and its expected digest comes
  // from the byte overload: text is hashed as its raw bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(FileDigest::md5(c.text), c.digest) << c.text;
    EXPECT_EQ(FileDigest::convertToMd5(c.text), c.digest) << c.text;
  }
}

TEST_F(Md5UtilTest, FileDigestStreamsAcrossBufferBoundaries) {
  // Larger than one read buffer, and not a multiple of it.
  const std::string bytes = updatetest::bytesOf(3 * 65536 + 17, 3);
  const std::string path = root + "/big.bin";
  updatetest::writeFile(path, bytes);
  const std::string expected = FileDigest::md5(bytes);
  EXPECT_EQ(FileDigest::md5file(path), expected);
  EXPECT_EQ(FileDigest::md5fileFromPath(path), expected);
  EXPECT_EQ(FileDigest::md5file(std::vector<uint8_t>(bytes.begin(), bytes.end())), expected);
  auto [digest, size] = FileDigest::md5andSize(path);
  EXPECT_EQ(digest, expected);
  EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(FileDigest::sizefile(path), static_cast<int64_t>(bytes.size()));
}

TEST_F(Md5UtilTest, UnreadablePathsGiveEmptyAnswersWithoutThrowing) {
  std::filesystem::create_directories(root + "/folder");
  // A folder exists but is no readable file, so it gets the same answers as a missing path, and
  // Exists is false for it too.
  for (const std::string& path : {root + "/missing.bin", root + "/folder", std::string()}) {
    log.clear();
    EXPECT_EQ(FileDigest::md5file(path), "") << path;
    EXPECT_EQ(FileDigest::sizefile(path), 0) << path;
    EXPECT_FALSE(FileDigest::Exists(path)) << path;
    auto [digest, size] = FileDigest::md5andSize(path);
    EXPECT_EQ(digest, "") << path;
    EXPECT_EQ(size, 0) << path;
    EXPECT_TRUE(log.contains("> fail, error:")) << path;
  }
}

TEST_F(Md5UtilTest, BytesToStringRendersEveryByte) {
  // 0x00 and 0x0f show that each byte takes two digits, with the leading zero kept.
  EXPECT_EQ(FileDigest::BytesToString({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(FileDigest::BytesToString({}), "");
}

}  // namespace
