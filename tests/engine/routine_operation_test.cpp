// Routines waiting for operations: `co_await` on a web request, a bundle
// build or an asset load resumes in the frame a WaitUntil on its done flag
// did; WithTimeout ends at whichever of the two comes first and says which.
#include <memory>
#include <string>
#include <vector>

#include "engine/Bundle.h"
#include "engine/Routine.h"
#include "engine/WebRequest.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::at;
using enginetest::Journal;
using enginetest::Recorder;
using Lines = std::vector<std::string>;

namespace {

// Done once a test says so.
struct FakeOperation {
  bool finished = false;
  bool isDone() const { return finished; }
};

// One operation named in each way a routine can wait for it.
struct Operations {
  FakeOperation object, handWritten;
  std::unique_ptr<FakeOperation> unique = std::make_unique<FakeOperation>();
  std::shared_ptr<FakeOperation> shared = std::make_shared<FakeOperation>();
  // All four flags turn in one call, so a difference in resume frames can only come from the form
  // of the wait.
  void finish() { object.finished = handWritten.finished = unique->finished = shared->finished = true; }
};

// The baseline for the other three. The frame holds `ops` by reference and the predicate a bare
// pointer into it, so the test's Operations must outlive the wait.
Routine handWritten(Journal& j, Operations& ops) {
  FakeOperation* raw = &ops.handWritten;
  co_await WaitUntil([raw] { return raw->isDone(); });
  j.add(at("handWritten"));
}
Routine onObject(Journal& j, Operations& ops) {
  co_await ops.object;
  j.add(at("object"));
}
// The pointer is awaited in place, without a move: finish() dereferences it later, so `ops` must
// still own the operation during the wait.
Routine onUnique(Journal& j, Operations& ops) {
  co_await ops.unique;
  j.add(at("unique"));
}
Routine onShared(Journal& j, Operations& ops) {
  co_await ops.shared;
  j.add(at("shared"));
}

// `op` stays a reference in the routine's frame, so the caller's operation must outlive the wait.
// The awaited value is true when the operation ended the wait, false when the clock did.
Routine withTimeout(Journal& j, const FakeOperation& op, double seconds) {
  const bool done = co_await WithTimeout(op, seconds);
  j.add(at(done ? "done" : "timed out"));
}

class RoutineOperationTest : public enginetest::RoutineHostTest {
 protected:
  void TearDown() override {
    // The transport is set through a static call and could outlast the test that installed it, so
    // it is cleared after each case, whether or not the case set one.
    WebRequest::setTransportForTests(nullptr);
    RoutineHostTest::TearDown();
  }
  // Runs `finish` in frame `frame`: in its Update, or (late) in its LateUpdate.
  void finishAt(int64_t frame, bool late, std::function<void()> finish) {
    // Both values are copied because the hook outlives this call; whatever `finish` refers to must
    // last until that frame. The hook acts on an exact match alone, so a frame already past never
    // finishes anything.
    auto hook = [frame, finish](Recorder&) {
      if (Time::frameCount() == frame) finish();
    };
    if (late) host->onLateUpdate = hook;
    else host->onUpdate = hook;
  }
};

// The routines start in frame 1.
struct DoneCase {
  const char* name;
  int64_t doneFrame;  // 0: already done when the wait begins
  bool late;          // done in LateUpdate instead of Update
  int resumeFrame;
};

class OperationResumeTest : public RoutineOperationTest, public ::testing::WithParamInterface<DoneCase> {};

TEST_P(OperationResumeTest, EveryFormResumesInTheFrameTheHandWrittenWaitDid) {
  const DoneCase& c = GetParam();
  Operations ops;
  // Finished before the routines exist: a wait on a finished operation still suspends, and resumes
  // in frame 2 rather than at once in frame 1.
  if (c.doneFrame == 0) ops.finish();
  else finishAt(c.doneFrame, c.late, [&] { ops.finish(); });
  host->StartCoroutine(handWritten(journal, ops));
  host->StartCoroutine(onObject(journal, ops));
  host->StartCoroutine(onUnique(journal, ops));
  host->StartCoroutine(onShared(journal, ops));
  step(8);
  const std::string f = "@" + std::to_string(c.resumeFrame);
  EXPECT_EQ(routineLines(), (Lines{"handWritten" + f, "object" + f, "unique" + f, "shared" + f}));
}

// Waiting routines get their turn between Update and LateUpdate. Done in Update of frame 4 is seen
// in frame 4; done in LateUpdate comes after that turn and is seen in frame 5.
INSTANTIATE_TEST_SUITE_P(Cases, OperationResumeTest,
                         ::testing::Values(DoneCase{"AlreadyDoneStillWaitsAFrame", 0, false, 2},
                                           DoneCase{"DoneInUpdateResumesThatFrame", 4, false, 4},
                                           DoneCase{"DoneInLateUpdateResumesTheNextFrame", 4, true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineOperationTest, ANullOperationCountsAsDone) {
  // A static function and not a capturing lambda: a coroutine's frame keeps its parameters, but
  // not the captures of the lambda it came from.
  struct Null {
    static Routine run(Journal& j) {
      std::shared_ptr<FakeOperation> none;
      // There is no object to ask for isDone(), so the empty pointer passes like a finished
      // operation, still one frame later.
      co_await none;
      j.add(at("through"));
    }
  };
  host->StartCoroutine(Null::run(journal));
  step(2);
  EXPECT_EQ(routineLines(), (Lines{"through@2"}));
}

TEST_F(RoutineOperationTest, TheWaitLeavesTheOwnershipOfTheOperationAlone) {
  // The routine's pointer is the only owner: the wait neither adds an owner
  // nor releases one, so the operation goes when the routine drops it.
  std::weak_ptr<FakeOperation> watch;
  long ownersAfterWait = -1;
  struct Owner {
    static Routine run(Journal& j, std::weak_ptr<FakeOperation>& watch, long& ownersAfterWait) {
      auto op = std::make_shared<FakeOperation>();
      op->finished = true;
      watch = op;
      co_await op;
      ownersAfterWait = watch.use_count();
      co_await WithTimeout(op, 1);
      j.add(at("end"));
    }
  };
  host->StartCoroutine(Owner::run(journal, watch, ownersAfterWait));
  // The routine is suspended at its first wait here, so this counts the owners during the wait;
  // `ownersAfterWait` holds the count after it. The weak_ptr itself does not count.
  EXPECT_EQ(watch.use_count(), 1);
  step(3);
  EXPECT_EQ(ownersAfterWait, 1);
  // Both waits take a frame although the operation is finished, hence the end in frame 3. With the
  // routine over, its local pointer is gone and the operation with it.
  EXPECT_EQ(routineLines(), (Lines{"end@3"}));
  EXPECT_TRUE(watch.expired());
}

// WithTimeout(op, 1 s) started in frame 1, 0.25 s a frame: the time-out
// alone resumes in frame 5, as WaitForSeconds(1) does.
struct TimeoutCase {
  const char* name;
  int64_t doneFrame;  // -1: never
  double seconds;
  float timeScale;
  std::string line;  // "" when it does not resume within 40 frames
};

class WithTimeoutTest : public RoutineOperationTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(WithTimeoutTest, EndsAtWhicheverComesFirst) {
  const TimeoutCase& c = GetParam();
  Time::setTimeScale(c.timeScale);
  FakeOperation op;
  if (c.doneFrame >= 0) finishAt(c.doneFrame, false, [&] { op.finished = true; });
  host->StartCoroutine(withTimeout(journal, op, c.seconds));
  step(40);
  // An empty line stands for no resume at all, so the journal must be empty rather than hold one
  // empty string.
  EXPECT_EQ(routineLines(), c.line.empty() ? Lines{} : Lines{c.line});
}

// At scale 0.5 a frame counts 0.125 s, so 1 s takes 8 frames from frame 1 and ends in frame 9. At
// scale 0 the clock stands still and only the operation can end the wait. When both fall in frame
// 5, done wins over the time-out.
INSTANTIATE_TEST_SUITE_P(Cases, WithTimeoutTest,
                         ::testing::Values(TimeoutCase{"DoneFirst", 3, 1.0, 1, "done@3"},
                                           TimeoutCase{"TimeOutFirst", 9, 1.0, 1, "timed out@5"},
                                           TimeoutCase{"NeverDone", -1, 1.0, 1, "timed out@5"},
                                           TimeoutCase{"BothInOneFrameCountsAsDone", 5, 1.0, 1, "done@5"},
                                           TimeoutCase{"ZeroSecondsStillWaitsAFrame", -1, 0, 1, "timed out@2"},
                                           TimeoutCase{"ScaledTime", -1, 1.0, 0.5f, "timed out@9"},
                                           TimeoutCase{"FrozenTimeWaitsForTheOperation", 20, 1.0, 0, "done@20"},
                                           TimeoutCase{"FrozenTimeAndNeverDone", -1, 1.0, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine's own operations, completed by the frame loop.

TEST_F(RoutineOperationTest, AWebRequestResumesItsRoutineInTheFrameItCompletes) {
  auto transport = std::make_shared<ScriptedWebTransport>();
  ScriptedResponse slow, never;
  slow.body = "slow body";
  slow.delayFrames = 2;
  never.delayFrames = -1;
  transport->respond("http://cdn.test/slow", slow);
  transport->respond("http://cdn.test/never", never);
  WebRequest::setTransportForTests(transport);
  struct Fetch {
    static Routine awaited(Journal& j, std::string url) {
      auto www = WebRequest::Get(url);
      www->SendWebRequest();
      co_await www;
      j.add(at("awaited " + www->downloadHandler().text()));
    }
    static Routine handWritten(Journal& j, std::string url) {
      auto www = WebRequest::Get(url);
      www->SendWebRequest();
      WebRequest* raw = www.get();
      co_await WaitUntil([raw] { return raw->isDone(); });
      j.add(at("handWritten " + www->downloadHandler().text()));
    }
    static Routine bounded(Journal& j, std::string url) {
      auto www = WebRequest::Get(url);
      www->SendWebRequest();
      // The request itself is passed, and `www` keeps it alive in this frame. 0.5 s is 2 frames,
      // so the routine gives up in frame 3; the request stays unfinished, which prints as 0.
      if (!co_await WithTimeout(*www, 0.5)) j.add(at("gave up, done=" + std::to_string(www->isDone())));
    }
  };
  host->StartCoroutine(Fetch::handWritten(journal, "http://cdn.test/slow"));
  host->StartCoroutine(Fetch::awaited(journal, "http://cdn.test/slow"));
  host->StartCoroutine(Fetch::bounded(journal, "http://cdn.test/never"));
  step(6);
  EXPECT_EQ(routineLines(), (Lines{"gave up, done=0@3", "handWritten slow body@4", "awaited slow body@4"}));
}

TEST_F(RoutineOperationTest, ABundleBuildAndAnAssetLoadAreAwaited) {
  std::string error;
  const std::vector<uint8_t> text{'o', 'k'};
  auto bytes = writeBundle("ui/main.varn3d", {{"Main.lua.bytes", BundleAssetType::Text, text}}, &error);
  ASSERT_FALSE(bytes.empty()) << error;
  struct Load {
    static Routine run(Journal& j, std::vector<uint8_t> bytes) {
      auto build = AssetBundle::LoadFromMemory(std::move(bytes));
      co_await build;
      std::shared_ptr<AssetBundle> bundle = build->assetBundle();
      j.add(at(bundle ? "built " + bundle->name() : "no bundle"));
      // A failed build has left its line in the journal by now, so the test fails on the
      // comparison below and not on a null bundle.
      if (!bundle) co_return;
      auto load = bundle->LoadAssetAsync("Main.lua.bytes", BundleAssetType::Text);
      co_await load;
      j.add(at("loaded " + std::string(load->asset() ? load->asset()->text() : "nothing")));
    }
  };
  host->StartCoroutine(Load::run(journal, std::move(bytes)));
  step(3);
  // Each wait costs one frame: the bundle is there in frame 2, and the load begun in that same
  // frame is through in frame 3.
  EXPECT_EQ(routineLines(), (Lines{"built ui/main.varn3d@2", "loaded ok@3"}));
}

}  // namespace
