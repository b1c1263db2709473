// ProtectedStorage: sealed round trips, the key file's mode, no plain text on
// disk, tampering read as absent, and errors that never carry the secret.
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/ProtectedStorage.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;
using engine::ProtectedStorage;

namespace {

// Writes values through ProtectedStorage, then reads, alters, copies or removes the files behind
// its back and expects the value to read as absent, with a logged error that does not contain this
// secret. The store is static: the fixture opens it on a folder of its own, and a test that opens
// another folder redirects the calls that follow. The captured log runs for the whole test, so
// error counts add up until log.clear().
const std::string kSecret = "tok-3f9a8c1e-SECRET-7d2b";

using testsupport::readFile;
using testsupport::writeFile;

// Masks off the file type and keeps the permission bits with setuid, setgid and sticky. If stat
// fails, the test is marked failed and the zeroed struct gives 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class Protected : public ::testing::Test {
 protected:
  void SetUp() override {
    ProtectedStorage::open(folder);
  }
  // Runs before the members are destroyed, so the store is closed while its temporary folder still
  // exists.
  void TearDown() override {
    ProtectedStorage::close();
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (auto& line : log.lines()) {
      if (line.level == LogLevel::Error) out.push_back(line.text);
    }
    return out;
  }
  // Searches lines of every level, not only errors.
  void expectNoSecretLogged() const {
    for (auto& text : log.texts()) EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  }

  testsupport::TempFolder temp{"velmor-protected"};
  const std::string dir = temp.str();
  const std::string folder = dir + "/protected";
  LogCapture log;
};

TEST_F(Protected, RoundTripsAndSurvivesANewInstance) {
  // TryGetString tells an absent key from a stored empty string, while GetString gives "" for
  // both.
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), "");

  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", "first"));
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  ASSERT_TRUE(ProtectedStorage::SetString("other", ""));
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), kSecret);
  EXPECT_EQ(ProtectedStorage::TryGetString("other"), std::optional<std::string>(""));

  // Reopening the same folder makes a new instance read the value with the key file left by the
  // first.
  ProtectedStorage::close();
  ProtectedStorage::open(folder);
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), kSecret);

  ASSERT_TRUE(ProtectedStorage::DeleteKey("AUTH_TOKEN"));
  // Deleting a key that is already gone still counts as success.
  EXPECT_TRUE(ProtectedStorage::DeleteKey("AUTH_TOKEN"));
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  EXPECT_EQ(ProtectedStorage::TryGetString("other"), std::optional<std::string>(""));
  // Nothing above is an error, the reads of absent keys included.
  EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

TEST_F(Protected, DefaultFolderIsUnderThePersistentDataPath) {
  // Closing drops the folder given in SetUp. The next use then falls back to the default under the
  // persistent data path.
  ProtectedStorage::close();
  engine::Application::setPersistentDataPath(dir + "/data");
  EXPECT_EQ(ProtectedStorage::folder(), dir + "/data/velmor-protected");
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  EXPECT_TRUE(fs::exists(dir + "/data/velmor-protected/key"));
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), kSecret);
}

TEST_F(Protected, KeyFileIsOwnerOnlyWhateverTheUmask) {
  // With a umask of 0 the system strips no permission bits, so the modes found below are those the
  // store itself asked for.
  mode_t old = ::umask(0);
  // The result is kept and asserted only after the umask is restored, because a failing ASSERT
  // returns at once and would leave the whole process with a umask of 0.
  bool stored = ProtectedStorage::SetString("AUTH_TOKEN", kSecret);
  ::umask(old);
  ASSERT_TRUE(stored);

  EXPECT_EQ(modeOf(ProtectedStorage::keyFilePath()), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(ProtectedStorage::entryPath("AUTH_TOKEN")), 0600u);
  EXPECT_EQ(fs::file_size(ProtectedStorage::keyFilePath()), 32u);
  // Nothing but the key and the one sealed value: no temporary files left behind.
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
}

// The same key and value are written twice. Different bytes of equal length show that each write
// is sealed anew.
TEST_F(Protected, NoPlainTextOnDiskAndAFreshNoncePerWrite) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  std::string first = readFile(ProtectedStorage::entryPath("AUTH_TOKEN"));
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  std::string second = readFile(ProtectedStorage::entryPath("AUTH_TOKEN"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), second.size());

  // Walks the whole temporary folder rather than the one entry, so a stray copy anywhere under it
  // would be found.
  for (auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = readFile(entry.path().string());
    EXPECT_EQ(bytes.find(kSecret), std::string::npos) << entry.path();
    // Looks for a piece from the middle of the secret too, which would show up even if only part
    // of it were written in plain.
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos) << entry.path();
  }
}

// A change to the sealed file, by byte position from the start (negative: from the end).
struct TamperCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Edits the sealed bytes in place and may change their length.
  std::function<void(std::string& bytes)> change;
};

class ProtectedTamper : public Protected, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(ProtectedTamper, ReadsAsAbsentWithAnErrorNamingOnlyTheKey) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  std::string path = ProtectedStorage::entryPath("AUTH_TOKEN");
  std::string bytes = readFile(path);
  GetParam().change(bytes);
  writeFile(path, bytes);

  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), "");
  auto lines = errors();
  // Two reads give two errors: a failed read is reported each time.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("\"AUTH_TOKEN\""), std::string::npos) << lines[0];
  expectNoSecretLogged();

  // A new write replaces the bad file.
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), kSecret);
}

// The positions follow the sealed layout: magic from byte 0, nonce from 4, ciphertext from 16 and
// the tag at the end. Flipping a bit with XOR changes the byte whatever it held, so no case can
// pass by chance on an unchanged file.
INSTANTIATE_TEST_SUITE_P(
    Changes, ProtectedTamper,
    ::testing::Values(TamperCase{"Magic", [](std::string& b) { b[0] ^= 0x01; }},
                      TamperCase{"Nonce", [](std::string& b) { b[4] ^= 0x80; }},
                      TamperCase{"Ciphertext", [](std::string& b) { b[16 + 5] ^= 0x01; }},
                      TamperCase{"Tag", [](std::string& b) { b[b.size() - 1] ^= 0x01; }},
                      TamperCase{"Truncated", [](std::string& b) { b.resize(b.size() - 1); }},
                      TamperCase{"Empty", [](std::string& b) { b.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes are intact and the key file is the same, so only the entry's name differs. The read
// must fail because the name is part of what is authenticated.
TEST_F(Protected, ValueMovedToAnotherKeyDoesNotAuthenticate) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  ASSERT_TRUE(ProtectedStorage::SetString("guest", "x"));
  fs::copy_file(ProtectedStorage::entryPath("AUTH_TOKEN"), ProtectedStorage::entryPath("guest"),
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(ProtectedStorage::TryGetString("guest"), std::nullopt);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("\"guest\""), std::string::npos);
  expectNoSecretLogged();
}

// Here the entry name is the same in both folders and only the key file differs.
TEST_F(Protected, ValueCopiedToAnotherInstallationDoesNotDecrypt) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  // Must be taken before the next open(), after which entryPath() points into the other folder.
  std::string sealed = ProtectedStorage::entryPath("AUTH_TOKEN");

  ProtectedStorage::open(dir + "/other");
  // Gives the second folder its own key file and an entry for the copy to overwrite.
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", "theirs"));
  fs::copy_file(sealed, ProtectedStorage::entryPath("AUTH_TOKEN"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  EXPECT_EQ(errors().size(), 1u);
  expectNoSecretLogged();
}

TEST_F(Protected, KeyFileOpenToOthersIsRefusedAndReplaced) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  std::string oldKey = readFile(ProtectedStorage::keyFilePath());
  ASSERT_EQ(::chmod(ProtectedStorage::keyFilePath().c_str(), 0644), 0);

  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  auto lines = errors();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("mode 0644"), std::string::npos) << lines[0];
  // Refusing the key removes it together with the value sealed under it, which a new key could not
  // open.
  EXPECT_FALSE(fs::exists(ProtectedStorage::keyFilePath()));
  EXPECT_FALSE(fs::exists(ProtectedStorage::entryPath("AUTH_TOKEN")));

  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  EXPECT_EQ(modeOf(ProtectedStorage::keyFilePath()), 0600u);
  // The key is made anew, not just given its old mode back, since others could have read it.
  EXPECT_NE(readFile(ProtectedStorage::keyFilePath()), oldKey);
  EXPECT_EQ(ProtectedStorage::GetString("AUTH_TOKEN"), kSecret);
  // Still the one error from the refused read: the new write and read add none.
  EXPECT_EQ(errors().size(), 1u);
  expectNoSecretLogged();
}

TEST_F(Protected, MissingOrShortKeyFileMakesValuesAbsent) {
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  // The mode is set to 0600 right after, so the length alone makes this key unusable.
  writeFile(ProtectedStorage::keyFilePath(), "short");
  ::chmod(ProtectedStorage::keyFilePath().c_str(), 0600);
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  EXPECT_EQ(errors().size(), 1u);

  // Starts the count afresh for the second half, where the key file is missing altogether but the
  // sealed value stays.
  log.clear();
  ASSERT_TRUE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  ASSERT_TRUE(fs::remove(ProtectedStorage::keyFilePath()));
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("no key file"), std::string::npos) << errors()[0];
  expectNoSecretLogged();
}

TEST_F(Protected, UnusableFolderFailsTheWriteWithoutTheSecret) {
  // A plain file stands where a parent folder is needed, so the store's folder cannot be created.
  writeFile(dir + "/plain-file", "x");
  ProtectedStorage::open(dir + "/plain-file/protected");
  EXPECT_FALSE(ProtectedStorage::SetString("AUTH_TOKEN", kSecret));
  EXPECT_EQ(ProtectedStorage::TryGetString("AUTH_TOKEN"), std::nullopt);
  auto lines = errors();
  // The one error comes from the write. The read finds nothing stored and stays silent.
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("cannot store \"AUTH_TOKEN\""), std::string::npos) << lines[0];
  expectNoSecretLogged();
}

}  // namespace
