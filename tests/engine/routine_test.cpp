// Resumable routines: when each wait resumes, under time scale 0 and 1,
// nesting, and routines ending with their component.
#include "engine/Routine.h"
#include "engine/RoutineScheduler.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::at;
using enginetest::Journal;
using enginetest::Recorder;
using Lines = std::vector<std::string>;

namespace {

// Writes a line when its frame is destroyed: shows the routine died.
struct Sentinel {
  Journal* journal;
  std::string name;
  // Runs however the frame goes: at the normal end, on an exception, or when a suspended routine
  // is destroyed. The journal must outlive the frame. The line carries no frame number.
  ~Sentinel() { journal->add(name + ".gone"); }
};

// The first line is written before the wait, so its frame number shows that StartCoroutine runs
// the body at once up to there.
Routine waitSeconds(Journal& j, double seconds) {
  j.add(at("begin"));
  co_await WaitForSeconds(seconds);
  j.add(at("resumed"));
}

Routine waitRealtime(Journal& j, double seconds) {
  j.add(at("begin"));
  co_await WaitForSecondsRealtime(seconds);
  j.add(at("resumed"));
}

// `name` is taken by value so that the frame keeps its own copy across the waits. With count 2,
// started in frame 1, the lines are name@1, name@2, name.end@3 and then name.gone, as the sentinel
// dies after the last statement.
Routine frames(Journal& j, std::string name, int count) {
  Sentinel s{&j, name};
  for (int i = 0; i < count; ++i) {
    j.add(at(name));
    co_await NextFrame{};
  }
  j.add(at(name + ".end"));
}

Routine outer(Journal& j) {
  j.add(at("outer.begin"));
  co_await frames(j, "inner", 2);
  j.add(at("outer.end"));
}

Routine deepest(Journal& j) {
  Sentinel s{&j, "deepest"};
  // Never true, so only something from outside can end this routine and the one awaiting it.
  co_await WaitUntil([] { return false; });
}

Routine middle(Journal& j) {
  Sentinel s{&j, "middle"};
  co_await deepest(j);
}

class RoutineTest : public enginetest::RoutineHostTest {};

// Started at frame 1; each step is 0.25 s of unscaled time.
struct TimeCase {
  const char* name;
  bool realtime;
  float timeScale;
  double seconds;
  int resumeFrame;  // -1: not within 40 frames
};

class RoutineTimeTest : public RoutineTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(RoutineTimeTest, ResumesWhenItsClockHasRun) {
  const TimeCase& tc = GetParam();
  Time::setTimeScale(tc.timeScale);
  host->StartCoroutine(tc.realtime ? waitRealtime(journal, tc.seconds) : waitSeconds(journal, tc.seconds));
  Lines expected{"begin@1"};
  for (int i = 0; i < 40; ++i) step();
  // For -1 the expectation stays at "begin@1" alone, so a resume in any of the 40 frames fails the
  // case.
  if (tc.resumeFrame >= 0) expected.push_back("resumed@" + std::to_string(tc.resumeFrame));
  EXPECT_EQ(routineLines(), expected);
}

// At scale 0.5 a frame counts 0.125 s, so 1 s takes 8 frames from frame 1 and ends in frame 9. At
// scale 0 scaled time never runs out, while real time still needs 4 frames and ends in frame 5.
// Zero seconds waits one frame.
INSTANTIATE_TEST_SUITE_P(Cases, RoutineTimeTest,
                         ::testing::Values(TimeCase{"ScaledAt1", false, 1, 1.0, 5},
                                           TimeCase{"ScaledAtHalf", false, 0.5f, 1.0, 9},
                                           TimeCase{"ScaledAt0", false, 0, 1.0, -1},
                                           TimeCase{"ScaledZeroSeconds", false, 1, 0, 2},
                                           TimeCase{"RealtimeAt1", true, 1, 1.0, 5},
                                           TimeCase{"RealtimeAt0", true, 0, 1.0, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineTest, WaitsResumeAtTheirPlaceInTheFrame) {
  struct Phases {
    static Routine afterUpdate(Journal& j) {
      co_await NextFrame{};
      j.add("routine");
    }
    static Routine endOfFrame(Journal& j) {
      co_await EndOfFrame{};
      j.add("eof");
      co_await EndOfFrame{};  // awaited at the end of a frame: the next one's end
      j.add(at("eof2"));
    }
  };
  host->StartCoroutine(Phases::afterUpdate(journal));
  host->StartCoroutine(Phases::endOfFrame(journal));
  step();
  // A next-frame wait resumes between Update and LateUpdate, an end-of-frame wait after OnGUI.
  // take() empties the journal, so each check sees one frame alone.
  EXPECT_EQ(journal.take(), (Lines{"host.Update", "routine", "host.LateUpdate", "host.OnGUI", "eof"}));
  step();
  EXPECT_EQ(journal.take(), (Lines{"host.Update", "host.LateUpdate", "host.OnGUI", "eof2@3"}));
}

TEST_F(RoutineTest, EndOfFrameAwaitedDuringUpdateIsThisFrame) {
  struct Eof {
    static Routine run(Journal& j) {
      co_await EndOfFrame{};
      j.add(at("eof"));
    }
  };
  host->onUpdate = [&](Recorder& self) {
    self.onUpdate = nullptr;
    self.StartCoroutine(Eof::run(journal));
  };
  // The start falls in Update of frame 2, ahead of that frame's end, so the wait is over within
  // frame 2.
  step();
  EXPECT_EQ(routineLines(), (Lines{"eof@2"}));
}

TEST_F(RoutineTest, StartedDuringUpdateWaitsAWholeFrame) {
  host->onUpdate = [&](Recorder& self) {
    self.onUpdate = nullptr;
    self.StartCoroutine(frames(journal, "f", 2));
  };
  // The first line is written in Update of frame 2. The routines' turn later in that frame must
  // pass the new one over, or f@2 would appear twice.
  step(3);
  EXPECT_EQ(routineLines(), (Lines{"f@2", "f@3", "f.end@4", "f.gone"}));
}

TEST_F(RoutineTest, WaitUntilChecksOncePerFrame) {
  int checks = 0;
  bool open = false;
  struct Gate {
    static Routine run(Journal& j, int& checks, bool& open) {
      co_await WaitUntil([&] {
        ++checks;
        return open;
      });
      j.add(at("through"));
    }
  };
  host->StartCoroutine(Gate::run(journal, checks, open));
  // The predicate is asked in frames 2, 3 and 4, and not at the await itself, which would make it
  // 4 checks. Opened after frame 4, it passes on the fourth check in frame 5 and is not asked
  // again in frame 6.
  step(3);
  EXPECT_EQ(checks, 3);
  open = true;
  step(2);
  EXPECT_EQ(checks, 4);
  EXPECT_EQ(routineLines(), (Lines{"through@5"}));
}

TEST_F(RoutineTest, NestedRoutineRunsAtOnceAndTheCallerContinuesWhenItEnds) {
  host->StartCoroutine(outer(journal));
  // No frame is lost on entering or leaving the nested routine, and its frame is destroyed before
  // the caller goes on: inner.gone comes ahead of outer.end.
  step(4);
  EXPECT_EQ(routineLines(),
            (Lines{"outer.begin@1", "inner@1", "inner@2", "inner.end@3", "inner.gone", "outer.end@3"}));
}

// Every way a routine can end early: its frames (and the nested one's) are
// destroyed and it never resumes again.
struct EndCase {
  const char* name;
  std::function<void(Recorder&, const Coroutine&)> end;
  bool immediate;  // the frames go before the next step
};

class RoutineEndTest : public RoutineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RoutineEndTest, DiesWithItsOwner) {
  Coroutine c = host->StartCoroutine(middle(journal));
  step();
  ASSERT_TRUE(c.running());
  // The nested pair counts as one running routine.
  EXPECT_EQ(RoutineScheduler::instance().runningCount(), 1u);

  GetParam().end(*host, c);
  // Destroy() takes effect during a later step, so those cases are checked after stepping. Either
  // way the innermost frame goes first.
  if (GetParam().immediate) {
    EXPECT_EQ(routineLines(), (Lines{"deepest.gone", "middle.gone"}));
  }
  step(3);
  if (!GetParam().immediate) {
    EXPECT_EQ(routineLines(), (Lines{"deepest.gone", "middle.gone"}));
  }
  EXPECT_FALSE(c.running());
  EXPECT_EQ(RoutineScheduler::instance().runningCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutineEndTest,
    ::testing::Values(
        EndCase{"StopCoroutine", [](Recorder& r, const Coroutine& c) { r.StopCoroutine(c); }, true},
        EndCase{"StopAll", [](Recorder& r, const Coroutine&) { r.StopAllCoroutines(); }, true},
        EndCase{"DestroyComponent", [](Recorder& r, const Coroutine&) { Destroy(&r); }, false},
        EndCase{"DestroyObject", [](Recorder& r, const Coroutine&) { Destroy(&r.gameObject()); }, false},
        EndCase{"DestroyObjectNow", [](Recorder& r, const Coroutine&) { DestroyImmediate(&r.gameObject()); }, true},
        EndCase{"DestroyParentNow",
                [](Recorder& r, const Coroutine&) {
                  // The host becomes a child of P, so destroying P takes it along.
                  GameObject* p = GameObject::Create("P");
                  r.transform().SetParent(&p->transform());
                  DestroyImmediate(p);
                },
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineTest, RoutineThatDestroysItsOwnObjectEndsAtItsNextWait) {
  struct SelfKill {
    static Routine run(Journal& j, Recorder& owner) {
      Sentinel s{&j, "self"};
      co_await NextFrame{};
      // The routine is executing, so its frame cannot go yet: the body runs on to its next wait
      // and ends there. `owner` must not be used after this line.
      DestroyImmediate(&owner.gameObject());
      j.add("still running");
      co_await NextFrame{};
      j.add("never");
    }
  };
  host->StartCoroutine(SelfKill::run(journal, *host));
  step(3);
  EXPECT_EQ(routineLines(), (Lines{"still running", "self.gone"}));
}

TEST_F(RoutineTest, PausedWhileInactiveWithoutLosingItsWait) {
  host->StartCoroutine(frames(journal, "f", 3));
  step();
  host->gameObject().SetActive(false);
  step(3);
  EXPECT_EQ(routineLines(), (Lines{"f@1", "f@2"}));
  host->gameObject().SetActive(true);
  step(2);
  // The wait is kept, not restarted: frames 3 to 5 pass without a line, and the third round comes
  // in frame 6, the first active one.
  EXPECT_EQ(routineLines(), (Lines{"f@6", "f.end@7", "f.gone"}));
}

TEST_F(RoutineTest, CannotStartOnAnInactiveObject) {
  host->gameObject().SetActive(false);
  LogCapture log;
  Coroutine c = host->StartCoroutine(frames(journal, "f", 1));
  EXPECT_FALSE(c);
  EXPECT_TRUE(log.contains("Coroutine couldn't be started because the game object 'Host' is inactive!"));
  // Not even f.gone appears: calling frames() only makes the routine, and its body, sentinel
  // included, begins when it is started.
  EXPECT_TRUE(routineLines().empty()) << "the refused routine never ran";
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatRoutine) {
  struct Failing {
    static Routine inner(Journal& j) {
      Sentinel s{&j, "inner"};
      co_await NextFrame{};
      throw std::runtime_error("bad data");
    }
    static Routine outer(Journal& j) {
      Sentinel s{&j, "outer"};
      co_await inner(j);
      j.add("outer continued");
    }
  };
  LogCapture log;
  host->StartCoroutine(Failing::outer(journal));
  host->StartCoroutine(frames(journal, "other", 2));
  step(3);
  // The exception leaves inner in frame 2 and passes through the co_await into outer, which does
  // not catch it, so both frames unwind. The other routine still gets its turn in that frame.
  EXPECT_TRUE(log.contains("routine of Recorder on Host failed: bad data"));
  EXPECT_EQ(routineLines(), (Lines{"other@1", "inner.gone", "outer.gone", "other@2", "other.end@3", "other.gone"}));
}

TEST_F(RoutineTest, StoppingItselfTakesEffectAtTheNextWait) {
  struct Quitter {
    static Routine run(Journal& j, Recorder& owner) {
      Sentinel s{&j, "q"};
      owner.StopAllCoroutines();
      j.add("after stop");
      co_await NextFrame{};
      j.add("never");
    }
  };
  Coroutine c = host->StartCoroutine(Quitter::run(journal, *host));
  // The stop came during the first run, inside StartCoroutine, so the returned handle is already
  // not running, although the body went on to its wait.
  EXPECT_FALSE(c.running());
  step();
  EXPECT_EQ(routineLines(), (Lines{"after stop", "q.gone"}));
}

}  // namespace
