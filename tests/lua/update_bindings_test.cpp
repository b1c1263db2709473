// The update classes as scripts use them: manifest entries and the two
// manifest tables of Md5Manager, and on-demand CDN batches answering Lua
// functions through a scripted web transport; bad arguments raise Lua errors.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/WebRequest.h"
#include "engine/WebTransport.h"
#include "lua_fixture.h"
#include "support/TempFolder.h"
#include "support/TestFiles.h"
#include "update/CdnLoadManager.h"
#include "update/Md5Manager.h"
#include "core/Folders.h"
#include "update/FileDigest.h"

namespace {

using luatest::LuaFixture;

// Fixture that gives each test its own data folder and scripted transport, so manifests and
// downloads touch neither the real data folder nor the network. Tests drive the update classes
// mostly from Lua and then check the resulting files from C++.
class UpdateBindings : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // The persistent path goes in before DataPath() is asked for, because the data folder can be
    // derived from it and the directories are created straight from the answer.
    engine::Application::setPersistentDataPath(root + "/persist");
    dataPath = Folders::DataPath();
    std::filesystem::create_directories(dataPath);
    cdn = std::make_shared<engine::ScriptedWebTransport>();
    // Installed before any script runs, so requests made by a batch are answered from the
    // responses a test registers on cdn.
    engine::WebRequest::setTransportForTests(cdn);
    AppConst::WebUrl = "http://cdn0.test/assets/demo/";
    lua::RegisterAll(*state);
    // Scripts build their file paths from this global, which keeps the Lua side and dataPath on
    // the same folder.
    run("data = Util.DataPath");
  }

  // The Lua side is torn down while the scripted transport is still installed; only then is the
  // transport taken away, so it cannot leak into the next test.
  void TearDown() override {
    LuaFixture::TearDown();
    engine::WebRequest::setTransportForTests(nullptr);
  }

  // Evaluates one Lua expression and renders its first result for comparison. Numbers go through
  // std::to_string, so a Lua 1 reads "1.000000", not "1"; values that are neither text, number,
  // boolean nor nil read "?". An expression that fails or yields nothing fails the test and
  // returns an empty string.
  std::string text(const std::string& expression) {
    auto r = state->DoString("return " + expression, "=value");
    if (!r || r->empty()) {
      ADD_FAILURE() << "no value: " << expression;
      return "";
    }
    if (auto s = (*r)[0].text()) return *s;
    if (auto n = (*r)[0].number()) return std::to_string(*n);
    if (auto b = (*r)[0].get<bool>()) return *b ? "true" : "false";
    return (*r)[0].isNil() ? "nil" : "?";
  }

  // Steps frames until the snippet is true; false after `maxFrames`.
  bool stepUntil(const std::string& condition, int maxFrames) {
    // The condition is tested before each step, so one that already holds costs no frame.
    for (int i = 0; i < maxFrames; ++i) {
      if (text(condition) == "true") return true;
      step();
    }
    // The last step happens after the last test in the loop, so its effect needs one more look.
    return text(condition) == "true";
  }

  // Builds a response whose answer can be held back by a number of frames, which lets a test have
  // downloads finish at different times.
  static engine::ScriptedResponse body(const std::string& bytes, int delayFrames = 0) {
    engine::ScriptedResponse r;
    r.body = bytes;
    r.delayFrames = delayFrames;
    return r;
  }

  // Must stay declared before root: members are initialised in declaration order, and root takes
  // its text from this folder.
  testsupport::TempFolder folder{"velmor-updlua"};
  const std::string root = folder.str();
  std::string dataPath;
  std::shared_ptr<engine::ScriptedWebTransport> cdn;
};

// ---- manifest ----

TEST_F(UpdateBindings, ManifestTablesHoldLiveEntriesAndCanUpdateComparesWithTheServer) {
  // Two valid rows with Windows line ends and one row with only two fields. The third must be
  // skipped without spoiling the other two.
  testsupport::writeFile(dataPath + "files.txt", "a.txt|m1|3\r\nshort.txt|m2|5\r\nbad|line\n");
  testsupport::writeFile(dataPath + "a.txt", "abc");
  testsupport::writeFile(dataPath + "short.txt", "abcd");  // one byte short of its size
  // CanUpdate is false for a.txt because hash and size agree with the server and the file holds 3
  // bytes. It is true for short.txt although both entries say m2 and 5, since the file on disk has
  // 4 bytes, and true for new.txt, which has no local entry. Copying an unknown name from the
  // server returns nil and must not create a local entry.
  run(R"(
    assert(Md5Manager.localResDict == nil and Md5Manager.serverResDict == nil)
    Md5Manager.InitLocal()
    local localA = Md5Manager.GetLocalRes("a.txt")
    assert(localA.md5 == "m1" and localA.size == 3, localA:ToString())
    assert(Md5Manager.GetLocalRes("bad") == nil)
    local server = Md5Manager.AddServer("a.txt", "old", 3)
    Md5Manager.AddServer("a.txt", "m1", 3)        -- updated in place
    assert(server.md5 == "m1")
    assert(Md5Manager.serverResDict["a.txt"] == server)
    assert(Md5Manager.CanUpdate("a.txt") == false)
    Md5Manager.AddServer("short.txt", "m2", 5)
    assert(Md5Manager.CanUpdate("short.txt") == true)
    Md5Manager.AddServer("new.txt", "m3", 1)
    assert(Md5Manager.CanUpdate("new.txt") == true)
    assert(Md5Manager.UpdateLocalResFromServer("unknown.txt") == nil)
    assert(Md5Manager.localResDict["unknown.txt"] == nil)
    local copied = Md5Manager.UpdateLocalResFromServer("new.txt")
    assert(copied.md5 == "m3" and Md5Manager.GetLocalRes("new.txt").md5 == "m3")
    Md5Manager.UpdateLocalRes("a.txt", "m9", 4)
    assert(localA.md5 == "m9" and localA.size == 4, "the held entry follows the table")
    Md5Manager.SaveLocal()
  )");
  // Three entries remain: a.txt, short.txt and new.txt. The malformed row was dropped at reading,
  // and the failed copy of unknown.txt left nothing behind.
  auto saved = UpdateResInfo::GetAllResInfoDict(dataPath + "files.txt");
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.find("a.txt")->md5, "m9");
  EXPECT_EQ(saved.find("new.txt")->size, 1);
}

TEST_F(UpdateBindings, AManifestTableReadAndSavedByScriptsRoundTrips) {
  // The script keys its table by "a" and "b", while the table read back is keyed by the file names
  // inside the entries, so the keys of the saved table are not written. A missing file reads as an
  // empty table, not as nil or an error.
  run(R"(
    local entries = {
      b = UpdateResInfo.New("b.txt", "mb", 2),
      a = UpdateResInfo.New("a.txt", "ma", 1),
    }
    assert(UpdateResInfo.SavePath(data .. "copy.txt", entries) == true)
    local read = UpdateResInfo.GetAllResInfoDict(data .. "copy.txt")
    assert(read["a.txt"].md5 == "ma" and read["b.txt"].size == 2)
    assert(next(UpdateResInfo.GetAllResInfoDict(data .. "missing.txt")) == nil)
    -- an array keeps its order
    assert(UpdateResInfo.SavePath(data .. "list.txt", {entries.b, entries.a}))
  )");
  // Lua gives no fixed order for string keys, so a text that can be compared needs the entries
  // sorted on saving: a comes first although the script listed b first.
  EXPECT_EQ(testsupport::readFile(dataPath + "copy.txt"), "a.txt|ma|1\nb.txt|mb|2\n");
  EXPECT_EQ(testsupport::readFile(dataPath + "list.txt"), "b.txt|mb|2\na.txt|ma|1\n");
}

// ---- on-demand CDN batches ----

TEST_F(UpdateBindings, ABatchSavesItsFilesAndAnswersTheLuaFunctions) {
  // The manifest's entry is the body's: only such a body replaces the file.
  cdn->respond("http://cdn0.test/assets/demo/StreamingAssets/3dmodel/r1.varn3d?v=" + FileDigest::md5("model"), body("model", 2));
  // This path has no server entry, so its address carries no version query, unlike the model's.
  cdn->respond("http://cdn0.test/assets/demo/StreamingAssets/ui/x.varn3d", body("ui"));
  // Three paths are asked for but one appears twice, so totalProgress is 2. The manifest entry
  // must be added before Load, because the task's address takes its version from the entry's hash;
  // the size 5 is the length of "model".
  run(R"(
    Md5Manager.AddServer("3dmodel/r1.varn3d", Util.md5("model"), 5)
    holder = GameObject.New("Loader")
    loader = CdnLoadManager.AddTo(holder)
    assert(CdnLoadManager.AddTo(holder) == loader, "one loader per object")
    done, seen = 0, {}
    local onDone = function() done = done + 1 end
    batch = loader:Load({"3dmodel/r1.varn3d", "ui/x.varn3d", "3dmodel/r1.varn3d"}, onDone,
                        function(p) seen[#seen + 1] = p end)
    assert(batch.totalProgress == 2, "duplicates dropped")
    assert(batch.luaComplete == onDone)
    assert(#loader.taskLists == 1 and loader.taskLists[1] == batch)
    assert(batch.allTasks[1].webUrl:find("?v=" .. Util.md5("model"), 1, true))
  )");
  ASSERT_TRUE(stepUntil("done > 0", 50));
  // Extra frames after the first completion would expose a second call of onDone and give the
  // loader time to drop the finished batch from its list.
  step(3);
  EXPECT_EQ(text("done"), "1.000000");
  EXPECT_EQ(text("batch.isComplete"), "true");
  EXPECT_EQ(text("#loader.taskLists"), "0.000000");
  EXPECT_EQ(text("seen[#seen]"), "1.000000");
  EXPECT_EQ(text("batch.luaComplete"), "nil");  // disposed: the functions are dropped
  EXPECT_EQ(testsupport::readFile(dataPath + "3dmodel/r1.varn3d"), "model");
  EXPECT_EQ(testsupport::readFile(dataPath + "ui/x.varn3d"), "ui");
}

TEST_F(UpdateBindings, ABatchOfFailuresStillCompletesOnceAndAFailingCallbackIsLogged) {
  // No response is registered for this path, so the download fails. The counter is raised before
  // error() is thrown, so done still counts the call although the callback itself fails.
  run(R"(
    loader = CdnLoadManager.AddTo(GameObject.New("Loader"))
    done = 0
    loader:Load("missing/one.bin", function() done = done + 1; error("complete failed") end,
                function() error("progress failed") end)
  )");
  ASSERT_TRUE(stepUntil("done > 0", 30));
  // Keeps stepping so that a batch retried or completed again because its callback raised would
  // push done past 1.
  step(5);
  EXPECT_EQ(text("done"), "1.000000");
  EXPECT_TRUE(log.contains("complete failed"));
  EXPECT_TRUE(log.contains("progress failed"));
  EXPECT_FALSE(std::filesystem::exists(dataPath + "missing/one.bin"));
}

// Covers a batch without a manager: nothing steps it on its own, so the script has to call Check,
// Update, DoComplete and Dispose in that order.
TEST_F(UpdateBindings, AScriptMadeBatchRunsWhenTheScriptStepsIt) {
  cdn->respond("http://cdn0.test/assets/demo/StreamingAssets/a.bin", body("A"));
  cdn->respond("http://cdn0.test/assets/demo/StreamingAssets/b.bin", body("BB", 3));
  // A task belongs to one batch at a time: adding a to the same batch again and adding b to
  // another are both refused. Check then moves both tasks from the waiting list to the running
  // one.
  run(R"(
    done = false
    batch = CdnLoadTaskList.New(function() done = true end, nil, nil)
    a, b = CdnLoadTask.New("a.bin"), CdnLoadTask.New("b.bin")
    batch:AddTask(a)
    batch:AddTask(b)
    local ok, err = pcall(batch.AddTask, batch, a)
    assert(not ok and err:find("already belongs", 1, true), tostring(err))
    other = CdnLoadTaskList.New(nil, nil, nil)
    assert(not pcall(other.AddTask, other, b))
    batch:Check()
    assert(#batch.runTasks == 2 and #batch.waitTasks == 0)
  )");
  // The engine frame comes first so the requests can advance, then Update picks up what has
  // arrived. The answer for b.bin is held back 3 frames; the bound of 20 stops the loop if the
  // batch never finishes.
  for (int i = 0; i < 20 && text("batch.isComplete") != "true"; ++i) {
    step();
    run("batch:Update()");
  }
  // Dispose empties the batch and releases its tasks, which is why a can join the other batch
  // afterwards, where it was still owned before.
  run(R"(
    assert(batch.isComplete and a.isComplete and b.isComplete)
    assert(batch.progress == 1, tostring(batch.progress))
    batch:DoComplete()
    assert(done)
    batch:Dispose()
    assert(#batch.allTasks == 0 and batch.luaComplete == nil)
    other:AddTask(a)   -- free again once its batch was disposed
    assert(other.totalProgress == 1)
  )");
  EXPECT_EQ(testsupport::readFile(dataPath + "b.bin"), "BB");
}

TEST_F(UpdateBindings, BadArgumentsRaiseLuaErrors) {
  run(R"(
    loader = CdnLoadManager.AddTo(GameObject.New("Loader"))
    batch = CdnLoadTaskList.New(nil, nil, loader)
  )");
  struct Case {
    const char* code;
    const char* expected;
  };
  // Each expected text is only a fragment of the message. A callback of the wrong kind is reported
  // differently by place: a number given to Load matches no overload, while a table gets as far as
  // "function or nil expected". luaProgress accepts a function or a table, luaComplete only a
  // function. Assigning to batch.progress or localResDict fails with the property's name in the
  // message.
  const Case cases[] = {
      {"loader:Load(true)", "no overload"},
      {"loader:Load('a.bin', 5)", "no overload"},
      {"loader:Load('a.bin', {})", "function or nil expected"},
      {"loader:Load('a.bin', nil, 'later')", "no overload"},
      {"loader:Load({'a.bin', {}})", "element 2"},
      {"loader:RemoveTask(5)", "CdnLoadTaskList"},
      {"CdnLoadManager.AddTo(nil)", "GameObject expected"},
      {"CdnLoadManager.AddTo(5)", "GameObject"},
      {"CdnLoadTask.New('../escape.bin')", "outside the data folder"},
      {"CdnLoadTask.New()", "argument"},
      {"batch:AddTask(nil)", "CdnLoadTask expected"},
      {"batch:AddTask(batch)", "CdnLoadTask"},
      {"batch:Finish()", "CdnLoadTask expected"},
      {"batch.luaProgress = 3", "function or table expected"},
      {"batch.luaComplete = {}", "function or nil expected"},
      {"batch.progress = 1", "progress"},
      {"CdnLoadTaskList.New(1, nil, nil)", "function or table expected"},
      {"CdnLoadTaskList.New(nil, {}, nil)", "bad argument #2"},
      {"UpdateResInfo.New('a', 'b', 'c')", "number"},
      {"UpdateResInfo.New('a', 'b', 2^40)", "out of range"},
      {"UpdateResInfo.SavePath(data .. 'x.txt', {1, 2})", "UpdateResInfo"},
      {"UpdateResInfo.SavePath(data .. 'x.txt', 'no')", "table"},
      {"Md5Manager.AddServer(nil, 'm', 1)", "string"},
      {"Md5Manager.CanUpdate({})", "string"},
      {"Md5Manager.localResDict = {}", "localResDict"},
  };
  for (const Case& c : cases) {
    // Names the snippet in the output, as all the cases share the same expectation line.
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // A refused Load must fail before it queues anything, so after all the cases the loader holds no
  // batch.
  EXPECT_EQ(text("#loader.taskLists"), "0.000000");
}

}  // namespace
