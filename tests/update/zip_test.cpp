// ZipHelper: the base-data walk handing tables to CreateTable, and the
// asset-library unpacking.
#include <sys/resource.h>

#include <optional>

#include "update/UpdateFixture.h"
#include "update/ZipHelper.h"
#include "update/ZipMaker.h"

namespace {

using updatetest::UpdateTest;

// Builds small archives and runs them through the two unpacking paths of ZipHelper. The base-data
// walk hands each entry to a callback as a table name and its bytes; the recorder stores these in
// "tables" so that names, contents and order can be compared. The asset path writes files below
// the data folder and returns what it wrote. Several tests damage an archive or falsify its
// headers after it is built, to see where a walk stops and what was already passed on.
class ZipTest : public UpdateTest {
 protected:
  // A call reuses the same path, so a test works with one archive at a time. The check inside is
  // an EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string archive(const updatetest::ZipEntries& entries) {
    const std::string path = root + "/basedata.txt";
    EXPECT_TRUE(updatetest::makeZip(path, entries));
    return path;
  }
  // Appends to "tables" and never clears it, so a test that walks several archives has to clear it
  // between them.
  ZipHelper::CreateTable recorder() {
    return [this](const std::string& name, std::vector<uint8_t> bytes) {
      tables.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    };
  }
  std::vector<std::pair<std::string, std::string>> tables;
};

TEST_F(ZipTest, BaseDataWalkHandsOverEveryTableInArchiveOrder) {
  struct Case {
    const char* label;
    updatetest::ZipEntries entries;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"two tables", {{"hero.dat", "H1"}, {"item.dat", "I22"}}, {{"hero", "H1"}, {"item", "I22"}}},
      {"archive order, not name order", {{"z.dat", "z"}, {"a.dat", "a"}}, {{"z", "z"}, {"a", "a"}}},
      {"every .dat removed", {{"x.dat.dat", "x"}}, {{"x", "x"}}},
      {"an empty entry ends the walk", {{"a.dat", "a"}, {"dir/", ""}, {"b.dat", "b"}}, {{"a", "a"}}},
  };
  // In the last case the walk still returns true although "dir/" ends it: "b" is not handed over,
  // and that does not count as a failure.
  for (const auto& c : cases) {
    tables.clear();
    EXPECT_TRUE(ZipHelper::UnZipData(archive(c.entries), "", recorder())) << c.label;
    EXPECT_EQ(tables, c.expected) << c.label;
  }
}

TEST_F(ZipTest, TheInstalledCreateTableIsTheDefault) {
  // UnZipBaseData takes no callback of its own, so this has to be set before the call.
  ZipHelper::createTable = recorder();
  EXPECT_TRUE(ZipHelper::UnZipBaseData(archive({{"hero.dat", "H"}})));
  EXPECT_EQ(tables.size(), 1u);
}

TEST_F(ZipTest, ArchiveWithoutEntriesIsReadButLogged) {
  // No entries is a success with a logged count of zero, unlike a file that is missing or is no
  // archive, which gives false.
  EXPECT_TRUE(ZipHelper::UnZipData(archive({}), "", recorder()));
  EXPECT_TRUE(tables.empty());
  EXPECT_TRUE(log.contains("成功解压table数量为0"));
}

TEST_F(ZipTest, FailuresGiveFalseAndTheReason) {
  EXPECT_FALSE(ZipHelper::UnZipData(root + "/missing.txt", "", recorder()));
  EXPECT_TRUE(log.containsExact("basedata不存在，路径:" + root + "/missing.txt", engine::LogLevel::Error));

  updatetest::writeFile(root + "/notzip.txt", "this is not a zip archive at all");
  log.clear();
  EXPECT_FALSE(ZipHelper::UnZipData(root + "/notzip.txt", "", recorder()));
  EXPECT_TRUE(log.contains("解压basedata.txt出错.原因:"));
  EXPECT_TRUE(log.contains("成功解压table数量为0"));
}

TEST_F(ZipTest, ScriptFailureEndsTheWalkButKeepsTablesPassed) {
  int calls = 0;
  auto throwing = [&](const std::string& name, std::vector<uint8_t>) {
    // An exception from the callback is caught by the walk and its text becomes the logged reason.
    // It is thrown for "b", so "c" is never offered and the count stays at 2.
    if (++calls == 2) throw std::runtime_error("attempt to index a nil value");
  };
  EXPECT_FALSE(ZipHelper::UnZipData(archive({{"a.dat", "a"}, {"b.dat", "b"}, {"c.dat", "c"}}), "", throwing));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(log.contains("解压basedata.txt出错.原因:attempt to index a nil value"));
}

TEST_F(ZipTest, CorruptEntryFailsTheWalk) {
  const std::string path = archive({{"a.dat", std::string(4000, 'a')}, {"b.dat", updatetest::bytesOf(4000, 2)}});
  std::string bytes = updatetest::readFile(path);
  // Spoil the compressed data of the second entry (its local header follows the first).
  size_t second = bytes.find("b.dat");
  ASSERT_NE(second, std::string::npos);
  // Starts a few bytes past the five-byte name and changes up to 190 bytes. XOR with a nonzero
  // value alters each byte it touches, and the headers before it stay intact, so the entry is
  // found but fails to unpack.
  for (size_t i = second + 10; i < second + 200 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  updatetest::writeFile(path, bytes);
  EXPECT_FALSE(ZipHelper::UnZipData(path, "", recorder()));
  EXPECT_EQ(tables.size(), 1u);
}

// A table is never bigger than the setting allows, whatever its header says:
// the walk fails with the reason, and the tables before it stay passed.
TEST_F(ZipTest, ATableLargerThanTheLimitFailsTheUnpack) {
  // 65536, the number the expected message below spells out.
  constexpr int kLimit = 64 * 1024;
  AppConst::baseDataMaxEntrySize = kLimit;
  const std::string tooLarge = "解压basedata.txt出错.原因:entry big.dat is larger than 65536 bytes";
  struct Case {
    const char* label;
    size_t realSize;                      // bytes the entry inflates to (zeros)
    std::optional<uint32_t> claimedSize;  // what its headers say instead of the truth
    bool ok;
    const char* reason;  // in the log when not ok
  } cases[] = {
      {"exactly the limit", kLimit, std::nullopt, true, nullptr},
      {"one byte more than the limit", kLimit + 1, std::nullopt, false, tooLarge.c_str()},
      {"far more than the limit", 5 * kLimit, std::nullopt, false, tooLarge.c_str()},
      {"a header that claims less than the entry gives", 5 * kLimit, 100, false, tooLarge.c_str()},
      {"a header that claims more than the limit", 10, 1'500'000'000, false, tooLarge.c_str()},
      // Within the limit the entry's real bytes are the table, checked by their CRC.
      {"a header that claims more than the entry gives", 10, 1000, true, nullptr},
      {"a header that claims less, within the limit", 1000, 10, true, nullptr},
  };
  ZipHelper::createTable = recorder();
  for (const auto& c : cases) {
    tables.clear();
    log.clear();
    // The entry under test stands between two small ones: "a" shows that earlier tables stay
    // passed, "c" whether the walk went on.
    const std::string path = archive({{"a.dat", "a"}, {"big.dat", std::string(c.realSize, '\0')}, {"c.dat", "c"}});
    // Headers are changed only after the archive is built, so the compressed data and its CRC
    // still belong to the real bytes.
    if (c.claimedSize) {
      ASSERT_TRUE(updatetest::setClaimedSize(path, "big.dat", *c.claimedSize)) << c.label;
    }
    EXPECT_EQ(ZipHelper::UnZipBaseData(path), c.ok) << c.label;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tables) names.push_back(name);
    if (c.ok) {
      EXPECT_EQ(names, (std::vector<std::string>{"a", "big", "c"})) << c.label;
      // The table has the real size, not the claimed one: 10 bytes where the header says 1000, and
      // 1000 where it says 10.
      EXPECT_EQ(tables.at(1).second, std::string(c.realSize, '\0')) << c.label;
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"a"}) << c.label;
      EXPECT_TRUE(log.contains(c.reason)) << c.label;
    }
  }
}

// The small archive whose header claims 1.5 GB: refused on what it claims,
// without the memory it claims.
TEST_F(ZipTest, AHeaderClaimingGigabytesCostsNoMemory) {
  const std::string path = archive({{"hero.dat", "HERO"}});
  ASSERT_TRUE(updatetest::setClaimedSize(path, "hero.dat", 1'500'000'000));
  // Makes sure that the archive itself is tiny, so that memory growth could only come from the
  // claimed size.
  ASSERT_LT(updatetest::readFile(path).size(), 300u);
  ZipHelper::createTable = recorder();
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_FALSE(ZipHelper::UnZipBaseData(path));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // On Linux ru_maxrss is a peak in KiB that does not fall again, so memory freed before the
  // second reading still counts. The bound is 100 MiB, while the claimed 1,500,000,000 bytes would
  // be about 1430 MiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak resident size grew by KiB";
  EXPECT_TRUE(tables.empty());
  // This test sets no limit, so the message shows the one in force: 67108864 bytes, or 64 MiB.
  EXPECT_TRUE(log.contains("解压basedata.txt出错.原因:entry hero.dat is larger than 67108864 bytes"));
}

TEST_F(ZipTest, ResFileUnpacksUnderTheTargetAndRefusesEscapingNames) {
  const std::string path = root + "/lib.zip";
  ASSERT_TRUE(updatetest::makeZip(path, {{"files.txt", "f"},
                                         {"ui/a.varn3d", "A"},
                                         {"empty/", ""},
                                         {"../escape.txt", "E"},
                                         {"/abs.txt", "B"},
                                         {"dir\\win.txt", "W"},
                                         {"lua/game_lua.varn3d", "L"}}));
  auto infos = ZipHelper::UnZipResFile(path, dataPath, "");
  ASSERT_TRUE(infos.has_value());
  std::vector<std::string> names;
  for (const auto& info : *infos) names.push_back(info.fileName);
  // The list holds full paths in archive order. The entry "empty/" is created as a folder but not
  // listed.
  EXPECT_EQ(names, (std::vector<std::string>{dataPath + "files.txt", dataPath + "ui/a.varn3d", dataPath + "lua/game_lua.varn3d"}));
  // One refusal each for "../escape.txt", "/abs.txt" and "dir\win.txt". They are skipped, and the
  // entry after them is still unpacked.
  EXPECT_EQ(log.count("refused resource name outside the data folder"), 3u);
  EXPECT_TRUE(std::filesystem::is_directory(dataPath + "empty"));
  EXPECT_FALSE(ZipHelper::UnZipResFile(root + "/none.zip", dataPath, "").has_value());
}

TEST_F(ZipTest, BrokenResFileYieldsWhatWasReadBefore) {
  const std::string path = root + "/lib.zip";
  // Starts with the signature of a local file header but ends before the header is complete, so
  // the file opens as an archive and then fails on its first entry.
  updatetest::writeFile(path, "PK\x03\x04 but nothing more");
  auto infos = ZipHelper::UnZipResFile(path, dataPath, "");
  // A broken archive gives a list, here empty, while a missing one gives no value at all. Callers
  // can tell the two apart.
  ASSERT_TRUE(infos.has_value());
  EXPECT_TRUE(infos->empty());
  EXPECT_TRUE(log.contains("zip error:"));
}

}  // namespace
