// PlayerPrefs: typed values, persistence across store instances, recovery
// from corrupt files and the in-memory fallback.
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Prefs.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;
using engine::PlayerPrefs;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Runs PlayerPrefs against a real file in a temporary folder and checks what survives closing,
// damage and unusable places. The store is static and opens itself on first use, so the fixture
// points it at the folder and closes it around each test, and a test closes it midway to make the
// next call read from disk. Typed values, damaged files and unusable places are tables whose rows
// carry a function that sets the scene. This filter lets a test demand an exact number of errors
// from a captured log.
std::vector<std::string> errorLines(const LogCapture& log) {
  std::vector<std::string> out;
  for (auto& line : log.lines()) {
    if (line.level == LogLevel::Error) out.push_back(line.text);
  }
  return out;
}

class PrefsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the path the next lazy open will use. Closing then drops any store still open, so that
    // open really happens.
    engine::Application::setPersistentDataPath(dir);
    PlayerPrefs::close();
  }
  void TearDown() override {
    PlayerPrefs::close();
  }
  // Where the store puts its file when no path is given.
  std::string dbPath() const { return dir + "/velmor-prefs.sqlite"; }
  std::vector<std::string> asideFiles() const {
    std::vector<std::string> out;
    for (auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      // rfind with position 0 tests for a prefix. Log files moved along with a store are left out,
      // so each damaged store counts once.
      if (name.rfind("velmor-prefs.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos) {
        out.push_back(entry.path().string());
      }
    }
    return out;
  }

  testsupport::TempFolder temp{"velmor-prefs"};
  const std::string dir = temp.str();
};

TEST_F(PrefsStore, OpensLazilyUnderThePersistentDataPath) {
  EXPECT_EQ(PlayerPrefs::path(), "");
  EXPECT_FALSE(fs::exists(dbPath()));
  // A mere read is enough to open the store and create its file. Before it, path() is empty.
  EXPECT_EQ(PlayerPrefs::GetInt("UserStartLoadCount"), 0);
  EXPECT_EQ(PlayerPrefs::path(), dbPath());
  EXPECT_TRUE(fs::exists(dbPath()));
  EXPECT_FALSE(PlayerPrefs::isInMemory());
}

TEST_F(PrefsStore, AbsentKeysGiveTheDefaults) {
  EXPECT_FALSE(PlayerPrefs::HasKey("Language"));
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "");
  EXPECT_EQ(PlayerPrefs::GetString("Language", "en"), "en");
  EXPECT_EQ(PlayerPrefs::GetInt("Music"), 0);
  // The first read gave 0 and this one gives -1, so reading with a default stores nothing.
  EXPECT_EQ(PlayerPrefs::GetInt("Music", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetFloat("Volume"), 0.0f);
  EXPECT_EQ(PlayerPrefs::GetFloat("Volume", 0.25f), 0.25f);
}

// One stored value, and what reading it as each type must give.
struct TypedCase {
  const char* name;
  // A function rather than a value, so the write happens inside the test, once the fixture has set
  // the path, and not while the table is built.
  std::function<bool()> set;
  std::string asString;  // with default "<d>"
  // A row that expects 4242 here says the stored value is not an int.
  int asInt;             // with default 4242
  float asFloat;         // with default 42.5f
};

constexpr const char* kKey = "value";
// The defaults are values no row stores, so a read that fell back to its default cannot be
// mistaken for a stored "", 0 or 3.
const std::string kStringDefault = "<d>";
constexpr int kIntDefault = 4242;
constexpr float kFloatDefault = 42.5f;

// No read converts between types: the string "12" does not read as the int 12, and the float 3
// does not read as the int 3. The rows also cover both ends of int, an empty string, infinity and
// NaN.
std::vector<TypedCase> typedCases() {
  // The length must be given, as the string has a null byte inside and would otherwise end after
  // "zh".
  std::string withNul("zh\0CN", 5);
  return {
      {"ShortString", [] { return PlayerPrefs::SetString(kKey, "en"); }, "en", kIntDefault, kFloatDefault},
      {"EmptyString", [] { return PlayerPrefs::SetString(kKey, ""); }, "", kIntDefault, kFloatDefault},
      {"Utf8AndNul", [=] { return PlayerPrefs::SetString(kKey, "中文" + withNul); }, "中文" + withNul, kIntDefault,
       kFloatDefault},
      {"NumericString", [] { return PlayerPrefs::SetString(kKey, "12"); }, "12", kIntDefault, kFloatDefault},
      {"IntZero", [] { return PlayerPrefs::SetInt(kKey, 0); }, kStringDefault, 0, kFloatDefault},
      {"IntNegative", [] { return PlayerPrefs::SetInt(kKey, -1); }, kStringDefault, -1, kFloatDefault},
      {"IntMax", [] { return PlayerPrefs::SetInt(kKey, INT_MAX); }, kStringDefault, INT_MAX, kFloatDefault},
      {"IntMin", [] { return PlayerPrefs::SetInt(kKey, INT_MIN); }, kStringDefault, INT_MIN, kFloatDefault},
      {"FloatFraction", [] { return PlayerPrefs::SetFloat(kKey, 0.1f); }, kStringDefault, kIntDefault, 0.1f},
      {"FloatWhole", [] { return PlayerPrefs::SetFloat(kKey, 3.0f); }, kStringDefault, kIntDefault, 3.0f},
      {"FloatHuge", [] { return PlayerPrefs::SetFloat(kKey, -3.4e38f); }, kStringDefault, kIntDefault, -3.4e38f},
      {"FloatInfinity", [] { return PlayerPrefs::SetFloat(kKey, INFINITY); }, kStringDefault, kIntDefault,
       INFINITY},
      {"FloatNaN", [] { return PlayerPrefs::SetFloat(kKey, NAN); }, kStringDefault, kIntDefault, NAN},
  };
}

class PrefsTyped : public PrefsStore, public ::testing::WithParamInterface<TypedCase> {
 protected:
  // Reads the one key as all three types. Only the type it was stored as may give something other
  // than the default.
  void expectStored(const TypedCase& c) {
    EXPECT_TRUE(PlayerPrefs::HasKey(kKey));
    EXPECT_EQ(PlayerPrefs::GetString(kKey, kStringDefault), c.asString);
    EXPECT_EQ(PlayerPrefs::GetInt(kKey, kIntDefault), c.asInt);
    float f = PlayerPrefs::GetFloat(kKey, kFloatDefault);
    // NaN is not equal to itself, so it needs its own check.
    if (std::isnan(c.asFloat)) {
      EXPECT_TRUE(std::isnan(f)) << f;
    } else {
      // Compared exactly: a float must come back from the file without rounding.
      EXPECT_EQ(f, c.asFloat);
    }
  }
};

TEST_P(PrefsTyped, KeepsValueAndTypeAcrossStoreInstances) {
  const TypedCase& c = GetParam();
  // Another type first, so the case also shows an overwrite replacing the type.
  ASSERT_TRUE(PlayerPrefs::SetString(kKey, "old"));
  ASSERT_TRUE(PlayerPrefs::SetInt(kKey, 7));
  ASSERT_TRUE(c.set());
  expectStored(c);

  // The reads in expectStored reopen the store by themselves, so this second pass checks the file
  // and not memory.
  PlayerPrefs::close();
  expectStored(c);
  EXPECT_EQ(PlayerPrefs::path(), dbPath());
}

INSTANTIATE_TEST_SUITE_P(Values, PrefsTyped, ::testing::ValuesIn(typedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsStore, DeleteKeyAndDeleteAllLast) {
  ASSERT_TRUE(PlayerPrefs::SetString("Language", "ar"));
  ASSERT_TRUE(PlayerPrefs::SetInt("Music", -1));
  ASSERT_TRUE(PlayerPrefs::SetInt("Sound", 1));

  ASSERT_TRUE(PlayerPrefs::DeleteKey("Music"));
  // Deleting a key that was never set is a success.
  EXPECT_TRUE(PlayerPrefs::DeleteKey("never-set"));
  // Reopening shows that the delete reached the file and left the other keys alone.
  PlayerPrefs::close();
  EXPECT_FALSE(PlayerPrefs::HasKey("Music"));
  EXPECT_EQ(PlayerPrefs::GetInt("Music", 5), 5);
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "ar");

  ASSERT_TRUE(PlayerPrefs::DeleteAll());
  ASSERT_TRUE(PlayerPrefs::Save());
  PlayerPrefs::close();
  EXPECT_FALSE(PlayerPrefs::HasKey("Language"));
  EXPECT_FALSE(PlayerPrefs::HasKey("Sound"));
}

TEST_F(PrefsStore, ExplicitPathIsUsedInsteadOfTheDefault) {
  // The folder "nested" does not exist yet, so open() has to create it.
  std::string other = dir + "/nested/other.sqlite";
  ASSERT_TRUE(PlayerPrefs::open(other));
  ASSERT_TRUE(PlayerPrefs::SetInt("UserStartLoadCount", 3));
  EXPECT_EQ(PlayerPrefs::path(), other);
  EXPECT_FALSE(fs::exists(dbPath()));

  // Opening the same path again while it is open must keep what was stored.
  ASSERT_TRUE(PlayerPrefs::open(other));
  EXPECT_EQ(PlayerPrefs::GetInt("UserStartLoadCount"), 3);
}

// A damaged store file, and what it looked like before the store opened it.
struct CorruptCase {
  const char* name;
  // Leaves a damaged file at the path. It may use the store to build one, but has to close it
  // before returning.
  std::function<void(const std::string& path)> damage;
};

// Three depths of damage: no database at all, a valid header with a bad page, and a header cut
// short. The last is 18 bytes: the 16 of SQLite's format mark, then 0x10 and the literal's own
// ending null, the start of a header that should be 100 bytes long.
std::vector<CorruptCase> corruptCases() {
  return {
      {"NotADatabase",
       [](const std::string& path) {
         writeFile(path, std::string(8192, 'x'));
         // A leftover log beside the bad file, with text the test can look for afterwards.
         writeFile(path + "-wal", "stale log of the bad file");
       }},
      {"DamagedPage",
       [](const std::string& path) {
         ASSERT_TRUE(PlayerPrefs::open(path));
         // About 30000 bytes of values, so the file reaches well past the place damaged below.
         for (int i = 0; i < 300; ++i) ASSERT_TRUE(PlayerPrefs::SetString("k" + std::to_string(i), std::string(100, 'v')));
         PlayerPrefs::close();  // the last close folds the log into the file
         // With no log left, the main file alone holds the data, and the damage cannot be hidden
         // by a newer copy of the page.
         ASSERT_FALSE(fs::exists(path + "-wal"));
         // Opened for reading and writing together, because writing alone would empty the file.
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         // Byte 8292, which with 4096-byte pages is 100 bytes into the third page. The header
         // stays intact, so looking at the header alone would not reveal the damage.
         f.seekp(4096 * 2 + 100);
         std::string junk(200, '\xff');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
      {"TruncatedHeader", [](const std::string& path) { writeFile(path, std::string("SQLite format 3\0\x10", 18)); }},
  };
}

class PrefsCorrupt : public PrefsStore, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(PrefsCorrupt, MovesTheFileAsideAndStartsFresh) {
  GetParam().damage(dbPath());
  // Both are recorded before open(), which moves the bad file away.
  std::string damaged = readFile(dbPath());
  bool hadLog = fs::exists(dbPath() + "-wal");

  // Begins after the damage is done, so only lines from the recovery are counted.
  LogCapture log;
  // Recovery counts as success: the store is open, on disk and empty.
  EXPECT_TRUE(PlayerPrefs::open(dbPath()));
  EXPECT_FALSE(PlayerPrefs::isInMemory());
  auto errors = errorLines(log);
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_NE(errors[0].find(dbPath() + " is corrupt"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("started a fresh store"), std::string::npos) << errors[0];

  auto aside = asideFiles();
  ASSERT_EQ(aside.size(), 1u);
  // The damaged file is kept byte for byte, and the error line says where.
  EXPECT_EQ(readFile(aside[0]), damaged);
  EXPECT_NE(errors[0].find(aside[0]), std::string::npos) << errors[0];
  // The bad file's log is never replayed onto the fresh store.
  if (hadLog) {
    EXPECT_EQ(readFile(dbPath() + "-wal").find("stale log"), std::string::npos);
  }

  // One row had stored k1. Nothing is salvaged from the damaged file.
  EXPECT_FALSE(PlayerPrefs::HasKey("k1"));
  ASSERT_TRUE(PlayerPrefs::SetString("Language", "th"));
  EXPECT_EQ(PlayerPrefs::integrityCheck(), "ok");
  PlayerPrefs::close();
  log.clear();
  // This read reopens the store, which must now find a healthy file: no new error and no second
  // file set aside.
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "th");
  EXPECT_TRUE(errorLines(log).empty());
  EXPECT_EQ(asideFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, PrefsCorrupt, ::testing::ValuesIn(corruptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefsStore, SecondCorruptionKeepsTheFirstAside) {
  writeFile(dbPath(), "first bad file, long enough to be read as a header......................................");
  LogCapture log;
  PlayerPrefs::open(dbPath());
  // The fresh store is closed so that its file can be overwritten with the second bad one.
  PlayerPrefs::close();
  writeFile(dbPath(), "second bad file, long enough to be read as a header.....................................");
  PlayerPrefs::open(dbPath());
  EXPECT_EQ(errorLines(log).size(), 2u);
  // The two recoveries may follow within moments, and their names must still differ or the first
  // file would be lost.
  ASSERT_EQ(asideFiles().size(), 2u);
  EXPECT_FALSE(PlayerPrefs::isInMemory());
}

// A place the store cannot use, made from the temp folder.
struct UnusableCase {
  const char* name;
  std::function<std::string(const std::string& dir)> prepare;  // gives the persistent data path
  // Part of the error line that tells which step failed.
  const char* expected;
};

class PrefsUnusable : public PrefsStore, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(PrefsUnusable, FallsBackToMemoryWithOneErrorLine) {
  // Replaces the path from SetUp. The store is still closed, so the first read below is what tries
  // the bad place.
  engine::Application::setPersistentDataPath(GetParam().prepare(dir));
  LogCapture log;

  EXPECT_EQ(PlayerPrefs::GetString("Language", "en"), "en");
  EXPECT_TRUE(PlayerPrefs::isInMemory());
  ASSERT_TRUE(PlayerPrefs::SetString("Language", "ar"));
  // The old count is read before the write: absent gives 0, so 1 is stored.
  ASSERT_TRUE(PlayerPrefs::SetInt("UserStartLoadCount", PlayerPrefs::GetInt("UserStartLoadCount") + 1));
  EXPECT_EQ(PlayerPrefs::GetString("Language"), "ar");
  EXPECT_EQ(PlayerPrefs::GetInt("UserStartLoadCount"), 1);
  // Saving reports success in memory too, so callers need no special case.
  EXPECT_TRUE(PlayerPrefs::Save());

  auto errors = errorLines(log);
  // One error for all the calls above: after the first failure the store stays in memory and does
  // not complain again.
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_NE(errors[0].find(GetParam().expected), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("kept in memory"), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    Places, PrefsUnusable,
    ::testing::Values(
        UnusableCase{"FolderUnderAFile",
                     [](const std::string& dir) {
                       // A path that runs through a plain file cannot be created as a folder,
                       // whatever rights the user has.
                       writeFile(dir + "/plain-file", "x");
                       return dir + "/plain-file/data";
                     },
                     "cannot create the folder"},
        UnusableCase{"DatabaseIsAFolder",
                     [](const std::string& dir) {
                       // Here the data folder is fine, but a folder sits where the database file
                       // belongs, so the failure comes one step later, at opening.
                       fs::create_directories(dir + "/data/velmor-prefs.sqlite");
                       return dir + "/data";
                     },
                     "cannot open"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
