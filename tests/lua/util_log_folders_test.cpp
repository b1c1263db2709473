// Util folders (data folder, readable resource URL, packaged folder), file
// text and network state.
#include <cstdlib>

#include "launcher/HostFixture.h"
#include "core/Folders.h"
#include "core/HostLog.h"

namespace {

using engine::Application;
using engine::Platform;

// Sets the package path and the persistent path to clearly different roots, so an expected path
// shows which of the two a function used.
class LogAndFolders : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Application::setDataPath("/pkg/velmor.apk");
    Application::setPersistentDataPath("/home/player/.local/share");
  }
};

TEST_F(LogAndFolders, DataPathPerPlatformAndChannel) {
  struct Case {
    Platform platform;
    int socketType;
    std::string expected;
  };
  // Phones use the persistent folder whatever the socketType. On the desktop the value 1100
  // switches to the packaged StreamingAssets folder, while 2 and 4 stay with the persistent one;
  // the editor uses the packaged folder in both cases.
  const Case cases[] = {
      {Platform::Android, 2, "/home/player/.local/share/velmor/"},
      {Platform::Android, 1100, "/home/player/.local/share/velmor/"},
      {Platform::IOS, 2, "/home/player/.local/share/velmor/"},
      {Platform::Desktop, 2, "/home/player/.local/share/velmor/"},
      {Platform::Desktop, 4, "/home/player/.local/share/velmor/"},
      {Platform::Desktop, 1100, "/pkg/velmor.apk/StreamingAssets/"},
      {Platform::Editor, 2, "/pkg/velmor.apk/StreamingAssets/"},
      {Platform::Editor, 1100, "/pkg/velmor.apk/StreamingAssets/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(engine::platformName(c.platform)) + " " + std::to_string(c.socketType));
    HostLog::reset();
    // Phones keep their first answer, so without this reset a later case could be given the path
    // of an earlier one.
    Folders::reset();
    Application::setPlatform(c.platform);
    AppConst::socketType = c.socketType;
    EXPECT_EQ(Folders::DataPath(), c.expected);
  }
}

TEST_F(LogAndFolders, DataPathIsCachedOnlyOnPhones) {
  struct Case {
    Platform platform;
    bool cached;
  };
  const Case cases[] = {{Platform::Android, true}, {Platform::IOS, true}, {Platform::Desktop, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(engine::platformName(c.platform));
    HostLog::reset();
    Folders::reset();
    Application::setPlatform(c.platform);
    Application::setPersistentDataPath("/first");
    const std::string first = Folders::DataPath();
    EXPECT_EQ(first, "/first/velmor/");
    // The root changes after the first answer: a phone keeps "/first/velmor/", while the desktop
    // works the path out again and gives "/second/velmor/".
    Application::setPersistentDataPath("/second");
    EXPECT_EQ(Folders::DataPath(), c.cached ? first : "/second/velmor/");
    // On the desktop the cache field must stay empty, which shows that the path was never stored
    // rather than stored and refreshed.
    EXPECT_EQ(Folders::_dataPath, c.cached ? first : "");
  }
}

// Uses the plain fixture, because LogAndFolders sets a persistent path and would hide the default.
TEST_F(HostFixture, DesktopDataPathDefaultsToTheXdgDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied at once, since the pointer from getenv may no longer be valid after setenv changes the
  // variable.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-velmor-test", 1);
  // Comes after the variable is set, so the default is worked out from the test's value.
  Application::reset();
  EXPECT_EQ(Folders::DataPath(), "/tmp/xdg-velmor-test/velmor/");
  // A variable that was not set before is removed again instead of being left empty, so later
  // tests see the environment they started with.
  if (saved) ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(LogAndFolders, RelativePathPerPlatform) {
  // The editor's address starts at the working directory, which depends on where the tests run, so
  // it is read here instead of being written into the table.
  const std::string cwd = Application::currentDirectory();
  struct Case {
    Platform platform;
    std::string expected;
  };
  const Case cases[] = {
      {Platform::Android, "file:///home/player/.local/share/velmor/"},
      {Platform::IOS, "file:///home/player/.local/share/velmor/"},
      {Platform::Desktop, "file:///pkg/velmor.apk/StreamingAssets/"},
      {Platform::Editor, "file://" + cwd + "/Assets/StreamingAssets/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(engine::platformName(c.platform));
    HostLog::reset();
    Folders::reset();
    Application::setPlatform(c.platform);
    EXPECT_EQ(Folders::GetRelativePath(), c.expected);
    // On phones the address must point at the data folder itself, so that what was saved there is
    // what gets read.
    if (Application::isMobile()) {
      EXPECT_EQ(Folders::GetRelativePath(), "file://" + Folders::DataPath());
    }
  }
}

TEST_F(LogAndFolders, AppContentPathPerPlatform) {
  struct Case {
    Platform platform;
    const char* expected;
  };
  // On Android the packaged files sit inside the apk, so the address names the archive, then "!/",
  // then the assets folder; the other platforms give a plain folder path without a scheme.
  const Case cases[] = {
      {Platform::Android, "jar:file:///pkg/velmor.apk!/assets/"},
      {Platform::IOS, "/pkg/velmor.apk/Raw/"},
      {Platform::Desktop, "/pkg/velmor.apk/StreamingAssets/"},
      {Platform::Editor, "/pkg/velmor.apk/StreamingAssets/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(engine::platformName(c.platform));
    // Only the platform changes between cases, with no reset of Folders: this path follows the
    // platform on each call.
    Application::setPlatform(c.platform);
    EXPECT_EQ(Folders::AppContentPath(), c.expected);
  }
}

TEST_F(HostFixture, GetFileTextReadsWholeFilesAndReportsMissingOnes) {
  const std::string dir = makeTempDir();
  // The explicit length keeps the NUL in the middle. The characters up to \xff number 23, so 24
  // also takes in the literal's own closing NUL, and the file holds both.
  const std::string text("line 1\r\nline 2\n\0binary\xff", 24);
  writeFile(dir + "/files.txt", text);
  EXPECT_EQ(Folders::GetFileText(dir + "/files.txt"), text);
  EXPECT_TRUE(log.lines().empty());

  struct Case {
    const char* name;
    std::string path;
  };
  // A folder exists but cannot be read as a file; it must end like a missing file, with empty text
  // and one error line.
  const Case cases[] = {{"missing", dir + "/nope.txt"}, {"folder", dir}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the line of the previous case, so the count of one belongs to this read alone.
    log.clear();
    EXPECT_EQ(Folders::GetFileText(c.path), "");
    ASSERT_EQ(linesAt(engine::LogLevel::Error), 1u);
    EXPECT_TRUE(log.contains(c.path));
  }
}

TEST_F(HostFixture, NetworkStateFollowsReachability) {
  struct Case {
    engine::NetworkReachability reach;
    bool available, wifi;
    int code;
  };
  // A carrier network counts as available but not as wifi, so scripts can tell the two apart; the
  // codes run 0, 1, 2 from no network to a local one.
  const Case cases[] = {
      {engine::NetworkReachability::NotReachable, false, false, 0},
      {engine::NetworkReachability::ViaCarrierDataNetwork, true, false, 1},
      {engine::NetworkReachability::ViaLocalAreaNetwork, true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Application::setInternetReachability(c.reach);
    EXPECT_EQ(Folders::NetAvailable(), c.available);
    EXPECT_EQ(Folders::IsWifi(), c.wifi);
    EXPECT_EQ(Folders::GetNetwork(), c.code);
  }
}

}  // namespace
