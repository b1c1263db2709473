// The manifest "files.txt": both readers, the writer, the two tables of
// Md5Manager and the fetch rule.
#include "update/UpdateFixture.h"
#include "update/FileSafety.h"
#include "update/UpdateResInfo.h"
#include "update/FileDigest.h"

namespace {

using updatetest::UpdateTest;

// Checks the manifest text, one "name|md5|size" line per resource, from parsing through the local
// and server tables to the decision whether a resource must be fetched. Results of the local
// reader (a Dict) and the remote reader (a list) are both flattened into Entry vectors, so one
// comparison covers names, digests, sizes and order. The table tests go through static state in
// Md5Manager, which must be filled before CanUpdate is asked. The fixture supplies the data folder
// and the captured log, and many tests check the log text as well as the result.
struct Entry {
  std::string name, md5;
  int size;
  bool operator==(const Entry&) const = default;
};

// Keeps the order in which the Dict hands out its entries, so a comparison also fails when a name
// has moved from its first place.
std::vector<Entry> entriesOf(const UpdateResInfo::Dict& dict) {
  std::vector<Entry> out;
  for (const auto& e : dict.entries()) out.push_back({e->name, e->md5, e->size});
  return out;
}

std::vector<Entry> entriesOf(const std::vector<UpdateResInfo>& list) {
  std::vector<Entry> out;
  for (const auto& e : list) out.push_back({e.name, e.md5, e.size});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// Without it a failed comparison prints raw bytes instead of fields.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << "|" << e.md5 << "|" << e.size; }

class ManifestTest : public UpdateTest {};

TEST_F(ManifestTest, LocalReaderAcceptsEveryLineEnd) {
  const std::vector<Entry> expected = {{"a.varn3d", "m1", 10}, {"lua/game_lua.varn3d", "m2", 20}, {"basedata.txt", "m3", 30}};
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (const auto& e : expected) text += e.name + "|" + e.md5 + "|" + std::to_string(e.size) + end;
    // The message prints the first character of the line end as a number: 10 for "\n", 13 for both
    // "\r\n" and "\r".
    EXPECT_EQ(entriesOf(UpdateResInfo::ParseLocal(text)), expected) << "line end " << int(end[0]);
    // A blank line in between changes nothing.
    EXPECT_EQ(entriesOf(UpdateResInfo::ParseLocal(std::string(end) + text + end)), expected);
  }
}

// A line needs at least three fields, and those past the third are ignored. The size may have
// blanks around it but must fit an int: 99999999999 is above 2147483647, so that line is dropped
// rather than wrapped to some other number.
TEST_F(ManifestTest, LocalReaderFieldRules) {
  struct Case {
    std::string text;
    std::vector<Entry> expected;
  } cases[] = {
      {"only|two\n", {}},
      {"a|m|5|extra|more\n", {{"a", "m", 5}}},
      {"a|m| 12 \n", {{"a", "m", 12}}},
      {"a|m|\t7\n", {{"a", "m", 7}}},
      // Name and md5 are taken as they stand.
      {" a | m |3\n", {{" a ", " m ", 3}}},
      // A size that is not a decimal number: the line is left out.
      {"a|m|12kb\nb|m|4\n", {{"b", "m", 4}}},
      {"a|m|\n", {}},
      {"a|m|99999999999\n", {}},
      // A name given twice keeps its first place and the later values.
      {"a|m1|1\nb|m|2\na|m2|3\n", {{"a", "m2", 3}, {"b", "m", 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(entriesOf(UpdateResInfo::ParseLocal(c.text)), c.expected) << c.text;
}

TEST_F(ManifestTest, RemoteReaderTrimsNameAndMd5) {
  // Mixes both line ends, blank lines, and spaces and a tab around the fields. Unlike the local
  // reader, which keeps " a " as it stands, this one must give the bare name and md5.
  const std::string text = "  ui/a.varn3d  | 0123abcd \t|  42  \r\n\nlua/game_lua.varn3d|ffee|7\r\n\n";
  const std::vector<Entry> expected = {{"ui/a.varn3d", "0123abcd", 42}, {"lua/game_lua.varn3d", "ffee", 7}};
  EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer(text)), expected);
  // The last line has no line end here and must still be read.
  EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer("ui/a.varn3d|0123abcd|42\nlua/game_lua.varn3d|ffee|7")), expected);
  EXPECT_TRUE(UpdateResInfo::ParseServer("").empty());
  EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer("short|line\nx|m|1\n")), (std::vector<Entry>{{"x", "m", 1}}));
}

TEST_F(ManifestTest, NamesOutsideTheDataFolderAreRefusedByBothReaders) {
  // The length 7 is needed for the name with a zero byte: built from the literal alone, the string
  // would stop at "a" and be a valid name.
  const std::string bad[] = {"/etc/passwd", "../up.txt", "a/../../b.txt", "a\\b.txt", std::string("a\0b.txt", 7), ".."};
  for (const auto& name : bad) {
    log.clear();
    // The good "ok" line follows the bad one, to show that a refusal drops a single line and not
    // the rest of the manifest.
    const std::string line = name + "|m|1\n";
    EXPECT_TRUE(UpdateResInfo::ParseLocal(line + "ok|m|2\n").find(name) == nullptr);
    EXPECT_EQ(UpdateResInfo::ParseLocal(line + "ok|m|2\n").size(), 1u);
    EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer(line + "ok|m|2\n")), (std::vector<Entry>{{"ok", "m", 2}}));
    EXPECT_TRUE(log.contains("refused resource name outside the data folder"));
  }
}

TEST_F(ManifestTest, OnlyAWholeDotDotSegmentLeadsOutOfTheDataFolder) {
  struct Case {
    std::string name;
    bool kept;
  };
  // Dots inside a longer segment are harmless, so "v1..2.varn3d", "x.." and "..." are kept. A
  // segment that is exactly ".." is refused wherever it stands, even in "ui/../x.txt", which would
  // resolve to a place inside the folder. A leading slash or a backslash is refused whatever the
  // dots look like.
  const Case cases[] = {
      {"ui/v1..2.varn3d", true}, {"a..b.txt", true},     {"...", true},           {"ui/..hidden/x.txt", true},
      {"ui/x..", true},          {"..ui/x.txt", true},   {"..", false},           {"../x.txt", false},
      {"ui/../x.txt", false},    {"ui/..", false},       {"/ui/v1..2.varn3d", false}, {"ui\\v1..2.varn3d", false},
      {"ui\\..\\x.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const std::string text = c.name + "|m|1\nok|m|2\n";
    // The rule is asked directly and then through both readers, which have to agree with it.
    EXPECT_EQ(update::IsSafeResName(c.name), c.kept);
    EXPECT_EQ(UpdateResInfo::ParseLocal(text).find(c.name) != nullptr, c.kept);
    const auto remote = entriesOf(UpdateResInfo::ParseServer(text));
    EXPECT_EQ(remote.size(), c.kept ? 2u : 1u);
    // EXPECT_EQ on the size does not stop the test, so front() needs its own guard against an
    // empty list.
    if (c.kept && !remote.empty()) {
      EXPECT_EQ(remote.front(), (Entry{c.name, "m", 1}));
    }
    EXPECT_EQ(log.contains("refused resource name outside the data folder"), !c.kept);
  }
}

TEST_F(ManifestTest, WriterRoundTripsThroughBothReadersInFirstAddedOrder) {
  UpdateResInfo::Dict dict;
  dict.set("z.varn3d", "m1", 1);
  dict.set("a.varn3d", "m2", 2);
  dict.set("z.varn3d", "m3", 3);  // keeps its first place
  const std::string path = dataPath + "files.txt";
  EXPECT_TRUE(UpdateResInfo::SavePath(path, dict));
  EXPECT_TRUE(log.contains("ForceLog:LogOnScreen:save file:" + path));
  // "z.varn3d" was set first and last: it stays on the first line but carries the values of the
  // last call, m3 and 3.
  EXPECT_EQ(updatetest::readFile(path), "z.varn3d|m3|3\na.varn3d|m2|2\n");
  EXPECT_EQ(entriesOf(UpdateResInfo::GetAllResInfoDict(path)), entriesOf(dict));
  EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer(updatetest::readFile(path))), entriesOf(dict));
  // Nothing but the manifest is left in the folder (no temporary files).
  size_t files = 0;
  // Each regular file adds 1, as the bool converts to a number.
  for (const auto& e : std::filesystem::directory_iterator(dataPath)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(ManifestTest, WriteFailureIsLoggedAndTheOldFileStays) {
  UpdateResInfo::Dict dict;
  dict.set("a", "m", 1);
  EXPECT_FALSE(UpdateResInfo::SavePath(root + "/no/such/folder/files.txt", dict));
  EXPECT_TRUE(log.contains("save file:"));
  // The system's reason must appear once, not once for each layer that passes the failure on.
  EXPECT_EQ(log.count("No such file or directory"), 1u);

  // A full disk leaves the previous manifest whole.
  const std::string path = dataPath + "files.txt";
  updatetest::writeFile(path, "old|m|1\n");
  // On Linux each write to /dev/full fails with ENOSPC, so the link gives a full disk without
  // filling one.
  std::filesystem::create_symlink("/dev/full", dataPath + "full.txt");
  EXPECT_FALSE(UpdateResInfo::SavePath(dataPath + "full.txt", dict));
  EXPECT_TRUE(log.contains("No space left on device"));
  EXPECT_EQ(updatetest::readFile(path), "old|m|1\n");
}

TEST_F(ManifestTest, MissingManifestReadsEmpty) {
  EXPECT_TRUE(UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt").empty());
  Md5Manager::InitLocal();
  // Stops the test here, as the next line dereferences the table. A missing manifest gives an
  // empty table, not a null one.
  ASSERT_NE(Md5Manager::localResDict, nullptr);
  EXPECT_TRUE(Md5Manager::localResDict->empty());
}

TEST_F(ManifestTest, TablesUpdateEntriesInPlace) {
  // A second call for the same name returns the same entry with new values, so a pointer taken
  // earlier sees them: "first" reads m2 after the second call.
  auto first = Md5Manager::AddServer("a", "m1", 1);
  auto again = Md5Manager::AddServer("a", "m2", 2);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->md5, "m2");
  EXPECT_EQ(first->ToString(), "name = a md5 = m2 size = 2");

  EXPECT_EQ(Md5Manager::GetLocalRes("a"), nullptr);
  Md5Manager::UpdateLocalRes("a", "x", 9);
  auto local = Md5Manager::GetLocalRes("a");
  ASSERT_NE(local, nullptr);
  // Returns the server's entry while copying its values into the local one. "local" was fetched
  // before the call and still changes from x and 9 to m2 and 2, so the local entry is updated and
  // not replaced.
  EXPECT_EQ(Md5Manager::UpdateLocalResFromServer("a"), first);
  EXPECT_EQ(local->md5, "m2");
  EXPECT_EQ(local->size, 2);

  // A name the server table lacks gives null and must not leave an empty local entry behind, so
  // the size stays 1.
  EXPECT_EQ(Md5Manager::UpdateLocalResFromServer("unknown"), nullptr);
  EXPECT_EQ(Md5Manager::localResDict->size(), 1u);
  EXPECT_EQ(Md5Manager::GetLocalRes("unknown"), nullptr);
}

TEST_F(ManifestTest, SaveLocalWritesOnlyOnceATableExists) {
  Md5Manager::SaveLocal();
  EXPECT_FALSE(std::filesystem::exists(dataPath + "files.txt"));
  // Recording an entry creates the local table by itself, without InitLocal, and from then on
  // SaveLocal has something to write.
  Md5Manager::UpdateLocalRes("ui/a.varn3d", "m", 3);
  Md5Manager::SaveLocal();
  EXPECT_EQ(updatetest::readFile(dataPath + "files.txt"), "ui/a.varn3d|m|3\n");
}

// A resource is fetched when its file is missing, it has no local entry, its length on disk
// differs from the recorded one, or the md5 values differ. The bytes are not hashed: "abcde" in
// place of "12345" has the same length 5 and counts as current.
TEST_F(ManifestTest, CanUpdateRule) {
  struct Case {
    const char* label;
    std::string onDisk;  // "-" = no file
    bool localEntry;
    std::string localMd5;
    bool expected;
    bool logsBoth;
  } cases[] = {
      {"missing file", "-", true, "good", true, false},
      {"no local entry", "12345", false, "", true, false},
      {"same md5 and length", "12345", true, "good", false, false},
      {"same md5 and length, other bytes", "abcde", true, "good", false, false},
      {"one byte short", "1234", true, "good", true, true},
      {"other md5", "12345", true, "old", true, true},
  };
  for (const auto& c : cases) {
    // The tables are static and would carry entries from one case into the next, so they are
    // dropped along with the folder.
    Md5Manager::reset();
    std::filesystem::remove_all(dataPath);
    std::filesystem::create_directories(dataPath);
    log.clear();
    if (c.onDisk != "-") updatetest::writeFile(dataPath + "ui/a.varn3d", c.onDisk);
    // The folder holds no files.txt, so the local table starts empty and the case alone decides
    // whether an entry is added.
    Md5Manager::InitLocal();
    if (c.localEntry) Md5Manager::UpdateLocalRes("ui/a.varn3d", c.localMd5, 5);
    Md5Manager::AddServer("ui/a.varn3d", "good", 5);
    EXPECT_EQ(Md5Manager::CanUpdate("ui/a.varn3d"), c.expected) << c.label;
    // The log joins the entry and the length without a separator. For "one byte short" it reads
    // "md5 = good size = 5localSize = 4". Cases decided before the values are compared log neither
    // line.
    EXPECT_EQ(log.contains("local:name = ui/a.varn3d md5 = " + c.localMd5 + " size = 5localSize = " +
                           std::to_string(c.onDisk.size())),
              c.logsBoth)
        << c.label;
    EXPECT_EQ(log.contains("remote:name = ui/a.varn3d md5 = good size = 5"), c.logsBoth) << c.label;
  }
}

TEST_F(ManifestTest, CanUpdateNeverInTheEditorNorOutsideTheDataFolder) {
  Md5Manager::AddServer("../evil", "m", 1);
  // Asked before the platform changes, so the refusal comes from the name and not from the editor
  // rule.
  EXPECT_FALSE(Md5Manager::CanUpdate("../evil"));
  engine::Application::setPlatform(engine::Platform::Editor);
  Md5Manager::AddServer("ui/a.varn3d", "m", 1);
  // This file is not on disk, which would otherwise mean a fetch.
  EXPECT_FALSE(Md5Manager::CanUpdate("ui/a.varn3d"));
}

TEST_F(ManifestTest, BothReadersTakeANameListedTwiceOnceAndNeverTheManifestItself) {
  const std::string text = "a|m1|1\nfiles.txt|mf|9\nb|m|2\n./files.txt|mg|9\na|m2|3\n";
  // "a" keeps the place of its first line and takes m2 and 3 from the last. Both spellings of the
  // manifest's own name are gone.
  const std::vector<Entry> expected = {{"a", "m2", 3}, {"b", "m", 2}};
  updatetest::writeFile(dataPath + "files.txt", text);
  Md5Manager::InitLocal();
  EXPECT_EQ(entriesOf(*Md5Manager::localResDict), expected);
  EXPECT_TRUE(log.contains("files.txt: a is listed twice; the later line wins"));
  EXPECT_TRUE(log.contains("files.txt: skipped an entry for the manifest itself: files.txt|mf|9"));
  EXPECT_TRUE(log.contains("files.txt: skipped an entry for the manifest itself: ./files.txt|mg|9"));
  log.clear();
  EXPECT_EQ(entriesOf(UpdateResInfo::ParseServer(text)), expected);
  EXPECT_TRUE(log.contains("remote files.txt: a is listed twice; the later line wins"));
  EXPECT_TRUE(log.contains("remote files.txt: skipped an entry for the manifest itself: files.txt|mf|9"));
  // Asked anyway, the compare never selects it.
  Md5Manager::AddServer("files.txt", "mf", 9);
  // The md5 and size differ from the server's on purpose: an ordinary resource with these entries
  // would be fetched.
  Md5Manager::UpdateLocalRes("files.txt", "old", 1);
  EXPECT_FALSE(Md5Manager::CanUpdate("files.txt"));
  EXPECT_FALSE(Md5Manager::CanUpdate(" ./files.txt"));
  EXPECT_TRUE(log.contains("CanUpdate: \"files.txt\" is the manifest itself, never a resource"));
  // A file of that name further down is an ordinary resource.
  updatetest::writeFile(dataPath + "ui/files.txt", "x");
  // Both sizes are 1 and match the file, so the md5 alone makes this one stale.
  Md5Manager::AddServer("ui/files.txt", FileDigest::md5("y"), 1);
  Md5Manager::UpdateLocalRes("ui/files.txt", FileDigest::md5("x"), 1);
  EXPECT_TRUE(Md5Manager::CanUpdate("ui/files.txt"));
}

TEST_F(ManifestTest, TheFirstStartRemovesOnlyTheTemporaryFilesAKilledRunLeft) {
  // What is removed has a leading dot, a name, ".tmp" and exactly six letters or digits, at any
  // depth below the data folder.
  const std::vector<std::string> leftovers = {".a.varn3d.tmpAb12Cd", "ui/.b.varn3d.tmpXYZ123",
                                              "3dmodel/deep/.r1.varn3d.tmp000000", ".files.txt.tmpQwErTy"};
  // Each name misses the pattern in some way: five or seven characters after ".tmp", no leading
  // dot, no name before ".tmp", a dash among the six, or text after them.
  const std::vector<std::string> kept = {
      "a.varn3d",           ".a.varn3d.tmp",       ".a.varn3d.tmpAB12C",     ".a.varn3d.tmpAB12CDE",
      "a.varn3d.tmpAB12CD", ".tmpAB12CD",          ".x.tmpAB-12C",           ".a.varn3d.tmpAB12CD.bak",
      "ui/notes.tmp",       "ui/.hidden",
  };
  for (const auto& name : leftovers) updatetest::writeFile(dataPath + name, "part of a body");
  for (const auto& name : kept) updatetest::writeFile(dataPath + name, "keep");
  // A folder and a link whose names do match must stay, since only regular files are removed. They
  // are also not counted in the logged total of 4.
  std::filesystem::create_directories(dataPath + "ui/.d.varn3d.tmpABCDEF");
  std::filesystem::create_symlink(dataPath + "a.varn3d", dataPath + "ui/.l.varn3d.tmpABCDEF");

  Md5Manager::InitLocal();
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dataPath + name)) << name;
  for (const auto& name : kept) EXPECT_EQ(updatetest::readFile(dataPath + name), "keep") << name;
  EXPECT_TRUE(std::filesystem::is_directory(dataPath + "ui/.d.varn3d.tmpABCDEF"));
  EXPECT_TRUE(std::filesystem::is_symlink(dataPath + "ui/.l.varn3d.tmpABCDEF"));
  EXPECT_TRUE(log.contains("removed a temporary file left by an earlier run: " + dataPath + "ui/.b.varn3d.tmpXYZ123"));
  EXPECT_TRUE(log.contains("removed 4 temporary files left by an earlier run in " + dataPath));

  // Later in the same run such a file may be a write in flight: it stays.
  updatetest::writeFile(dataPath + ".c.varn3d.tmpZZZZZZ", "being written");
  // The sweep belongs to the first InitLocal of a run, so this second call must leave the new file
  // alone.
  Md5Manager::InitLocal();
  EXPECT_TRUE(std::filesystem::exists(dataPath + ".c.varn3d.tmpZZZZZZ"));
}

TEST_F(ManifestTest, CdnLayout) {
  EXPECT_EQ(CdnLayout::ResourceUrl("ui/a.varn3d", "abc"), "http://cdn0.test/assets/demo/StreamingAssets/ui/a.varn3d?v=abc");
  EXPECT_EQ(CdnLayout::ManifestUrl("12"), "http://cdn0.test/assets/demo/StreamingAssets/files.txt?v=12");
  // 2024-03-05 15:07:09 local time: year, minute, day, 12-hour hour, minute, second.
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 15;
  t.tm_min = 7;
  t.tm_sec = 9;
  // A negative value lets mktime work out daylight saving itself, so the hour stays 15 in any time
  // zone.
  t.tm_isdst = -1;
  // Reads as 2024, 07, 05, 03, 07, 09. The first 07 is the minute, and the 03 is hour 15 on a
  // 12-hour clock, not the month.
  EXPECT_EQ(CdnLayout::BetaQuery(std::mktime(&t)), "20240705030709");
}

}  // namespace
