// Lifecycle moments of components: their order across components and
// objects, activation, enabling, and components added or destroyed while
// the frame walks them.
#include "engine/ParticleSystem.h"
#include "engine/RectTransform.h"
#include "engine/World.h"
#include "loop_fixture.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Recorder;
using Lines = std::vector<std::string>;

namespace {

// Drives objects through the frame loop and compares the exact order of their lifecycle moments.
// Recorder components write to one shared journal, and `take()` hands over the lines so far and
// empties it, so a check sees only what happened since the last take. Creation and activation
// write lines at once, while Start, the updates and the end-of-frame sweep need a `step()`. Later
// cases replace a recorder's callbacks to destroy or add things in mid-frame.
class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, MomentsRunInCreationOrderAcrossObjects) {
  GameObject* a = GameObject::Create("A");
  a->AddComponent<Recorder>(journal, "a1");
  a->AddComponent<Recorder>(journal, "a2");
  GameObject* b = GameObject::Create("B");
  b->AddComponent<Recorder>(journal, "b1");
  // Awake and OnEnable run inside `AddComponent`, so these lines exist before the first frame, and
  // a2 wakes only after a1 is enabled.
  EXPECT_EQ(journal.take(), (Lines{"a1.Awake", "a1.OnEnable", "a2.Awake", "a2.OnEnable", "b1.Awake", "b1.OnEnable"}));

  step();
  // The frame goes phase by phase, not object by object: every Start comes before the first
  // Update, and every Update before the first LateUpdate.
  EXPECT_EQ(journal.take(), (Lines{"a1.Start", "a2.Start", "b1.Start", "a1.Update", "a2.Update", "b1.Update",
                                   "a1.LateUpdate", "a2.LateUpdate", "b1.LateUpdate", "a1.OnGUI", "a2.OnGUI",
                                   "b1.OnGUI"}));

  step();
  EXPECT_EQ(journal.take(), (Lines{"a1.Update", "a2.Update", "b1.Update", "a1.LateUpdate", "a2.LateUpdate",
                                   "b1.LateUpdate", "a1.OnGUI", "a2.OnGUI", "b1.OnGUI"}))
      << "Start runs once";

  // Destroyed at the end of the frame: it still runs this frame.
  Destroy(a);
  step();
  // The sweep goes in passes as well: both components are disabled before either hears OnDestroy,
  // and the destructors come last, so a sibling's memory is still there during OnDestroy.
  EXPECT_EQ(journal.take(), (Lines{"a1.Update", "a2.Update", "b1.Update", "a1.LateUpdate", "a2.LateUpdate",
                                   "b1.LateUpdate", "a1.OnGUI", "a2.OnGUI", "b1.OnGUI", "a1.OnDisable",
                                   "a2.OnDisable", "a1.OnDestroy", "a2.OnDestroy", "a1.~", "a2.~"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesOnFirstActivationOnly) {
  GameObject* parent = GameObject::Create("Parent");
  GameObject* child = GameObject::Create("Child");
  child->transform().SetParent(&parent->transform());
  parent->SetActive(false);
  // The child's own flag stays on, but its parent is inactive, so even Awake is held back until
  // the hierarchy becomes active.
  child->AddComponent<Recorder>(journal, "c");
  step();
  EXPECT_TRUE(journal.take().empty()) << "nothing runs under an inactive parent";
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());

  parent->SetActive(true);
  EXPECT_EQ(journal.take(), (Lines{"c.Awake", "c.OnEnable"}));
  parent->SetActive(false);
  EXPECT_EQ(journal.take(), (Lines{"c.OnDisable"}));
  parent->SetActive(true);
  EXPECT_EQ(journal.take(), (Lines{"c.OnEnable"})) << "Awake is once";
  step();
  EXPECT_EQ(journal.take(), (Lines{"c.Start", "c.Update", "c.LateUpdate", "c.OnGUI"}));
}

TEST_F(LifecycleTest, DisabledComponentIsAwakeButDoesNotStartUntilEnabled) {
  GameObject* g = GameObject::Create("G");
  Recorder* r = g->AddComponent<Recorder>(journal, "r");
  r->setEnabled(false);
  // The component was already awake and enabled when `AddComponent` returned, so disabling it on
  // the next line still leaves an OnEnable and OnDisable pair.
  EXPECT_EQ(journal.take(), (Lines{"r.Awake", "r.OnEnable", "r.OnDisable"}));
  EXPECT_FALSE(r->isActiveAndEnabled());
  step(2);
  EXPECT_TRUE(journal.take().empty());

  r->setEnabled(true);
  r->setEnabled(true);  // no change, no moment
  EXPECT_EQ(journal.take(), (Lines{"r.OnEnable"}));
  step();
  // Start was still owed from the disabled frames. It runs in the first frame that finds the
  // component enabled, ahead of its Update.
  EXPECT_EQ(journal.take(), (Lines{"r.Start", "r.Update", "r.LateUpdate", "r.OnGUI"}));
}

TEST_F(LifecycleTest, ReparentingUnderInactiveParentDisables) {
  GameObject* off = GameObject::Create("Off");
  off->SetActive(false);
  GameObject* g = GameObject::Create("G");
  g->AddComponent<Recorder>(journal, "r");
  // Drops the Awake and OnEnable lines, leaving only what the reparenting causes.
  journal.take();
  g->transform().SetParent(&off->transform());
  EXPECT_EQ(journal.take(), (Lines{"r.OnDisable"}));
  g->transform().SetParent(nullptr);
  EXPECT_EQ(journal.take(), (Lines{"r.OnEnable"}));
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  Recorder* first = a->AddComponent<Recorder>(journal, "a");
  b->AddComponent<Recorder>(journal, "b");
  step();
  journal.take();

  first->onUpdate = [&](Recorder& self) {
    self.onUpdate = nullptr;
    b->AddComponent<Recorder>(journal, "new");
  };
  step();
  // The new component wakes inside the `AddComponent` call, between the two updates, but stays out
  // of the rest of this frame, LateUpdate and OnGUI included. No component is updated before its
  // Start.
  EXPECT_EQ(journal.take(), (Lines{"a.Update", "new.Awake", "new.OnEnable", "b.Update", "a.LateUpdate",
                                   "b.LateUpdate", "a.OnGUI", "b.OnGUI"}));
  step();
  // Its Start comes ahead of all updates of the frame, while in the other phases it takes its
  // place after the older components.
  EXPECT_EQ(journal.take(), (Lines{"new.Start", "a.Update", "b.Update", "new.Update", "a.LateUpdate",
                                   "b.LateUpdate", "new.LateUpdate", "a.OnGUI", "b.OnGUI", "new.OnGUI"}));
}

// Destroy called from inside Update: the target keeps running to the end of
// the frame and its handles stay good until the sweep.
struct DeferredCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool targetIsComponent;
  // True when the target belongs to the object whose Update calls Destroy.
  bool targetIsSelf;
};

class DeferredDestroyTest : public LifecycleTest, public ::testing::WithParamInterface<DeferredCase> {};

TEST_P(DeferredDestroyTest, TargetRunsToEndOfFrameThenHandlesDie) {
  const DeferredCase& tc = GetParam();
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  Recorder* killer = a->AddComponent<Recorder>(journal, "a");
  Recorder* victim = b->AddComponent<Recorder>(journal, "b");
  step();
  journal.take();

  Object* target = nullptr;
  // Object a does the destroying. {true, true} picks a's own recorder, {false, false} picks object
  // b. The cast gives both arms of the conditional a common type, which Recorder* and GameObject*
  // lack.
  if (tc.targetIsSelf) target = tc.targetIsComponent ? static_cast<Object*>(killer) : a;
  else target = tc.targetIsComponent ? static_cast<Object*>(victim) : b;
  Handle<Object> targetHandle(target);
  // Follows the transform of the target's object, to tell the loss of the whole object from the
  // loss of one component.
  Handle<Transform> targetTransform(tc.targetIsSelf ? &a->transform() : &b->transform());
  bool aliveInLateUpdate = false;

  killer->onUpdate = [&](Recorder& self) {
    self.onUpdate = nullptr;
    Destroy(target);
  };
  // Runs after the killer's Update in the same frame, so it samples the handle between the Destroy
  // call and the sweep. This works even when the victim is the target, since it still gets its
  // LateUpdate.
  victim->onLateUpdate = [&](Recorder&) { aliveInLateUpdate = targetHandle.alive(); };
  step();

  EXPECT_TRUE(aliveInLateUpdate) << "handles resolve until the end of the frame";
  EXPECT_FALSE(targetHandle.alive());
  EXPECT_EQ(targetTransform.alive(), tc.targetIsComponent) << "destroying an object takes its transform too";
  auto lines = journal.take();
  // Either way the recorder on the targeted object goes, so its label is enough to find the lines,
  // whether the object or only the component was destroyed.
  const std::string label = tc.targetIsSelf ? "a" : "b";
  // It ran this whole frame, then went.
  for (const char* moment : {".Update", ".LateUpdate", ".OnGUI", ".OnDisable", ".OnDestroy", ".~"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), label + moment), lines.end()) << label + moment;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeferredDestroyTest,
                         ::testing::Values(DeferredCase{"OtherObject", false, false},
                                           DeferredCase{"OtherComponent", true, false},
                                           DeferredCase{"OwnObject", false, true},
                                           DeferredCase{"OwnComponent", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, DestroyImmediateOfOwnObjectKeepsMemoryUntilTheCallReturns) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  Recorder* r = a->AddComponent<Recorder>(journal, "a");
  b->AddComponent<Recorder>(journal, "b");
  step();
  journal.take();

  r->onUpdate = [&](Recorder& self) {
    DestroyImmediate(&self.gameObject());
    self.note("after");  // `self` must still be valid here
  };
  step();
  // OnDisable and OnDestroy run inside the `DestroyImmediate` call, before "after". The destructor
  // waits until the Update phase has finished, b's turn included, and a gets no LateUpdate.
  EXPECT_EQ(journal.take(), (Lines{"a.Update", "a.OnDisable", "a.OnDestroy", "a.after", "b.Update", "a.~",
                                   "b.LateUpdate", "b.OnGUI"}));
}

TEST_F(LifecycleTest, DestroyImmediateOutsideTheLoopFreesAtOnce) {
  GameObject* parent = GameObject::Create("P");
  GameObject* child = GameObject::Create("C");
  child->transform().SetParent(&parent->transform());
  parent->AddComponent<Recorder>(journal, "p");
  child->AddComponent<Recorder>(journal, "c");
  journal.take();
  Handle<GameObject> childHandle(child);
  // The registry counts whatever else is alive too, so only the difference is checked.
  const size_t before = ObjectRegistry::liveCount();

  DestroyImmediate(parent);
  // Each pass visits the parent before the child, and no destructor runs until both have had
  // OnDestroy.
  EXPECT_EQ(journal.take(), (Lines{"p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy", "p.~", "c.~"}));
  EXPECT_FALSE(childHandle.alive());
  EXPECT_EQ(ObjectRegistry::liveCount(), before - 6) << "two objects, two transforms, two components";
  EXPECT_EQ(GameObject::Find("C"), nullptr);
}

TEST_F(LifecycleTest, OnDestroyThatDestroysAnAncestorIsSafe) {
  GameObject* root = GameObject::Create("Root");
  GameObject* leaf = GameObject::Create("Leaf");
  leaf->transform().SetParent(&root->transform());
  class Killer : public Component {
   public:
    GameObject* target = nullptr;
    void OnDestroy() override { DestroyImmediate(target); }
  };
  leaf->AddComponent<Killer>()->target = root;
  Handle<GameObject> rootHandle(root);
  // The leaf's OnDestroy destroys the root while the leaf's own destruction is still under way.
  // The nested call must cope with a descendant already being destroyed, and neither object may
  // remain among the roots.
  DestroyImmediate(leaf);
  EXPECT_FALSE(rootHandle.alive());
  EXPECT_TRUE(World::instance().sceneRoots().empty());
}

// Delayed destroys count scaled time: frozen at time scale 0.
struct DelayCase {
  float timeScale;
  float delay;
  int framesAlive;  // frames after which it still lives; -1: alive throughout
};

class DelayedDestroyTest : public LifecycleTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayedDestroyTest, DueByScaledTime) {
  const DelayCase& tc = GetParam();
  // A quarter and its products with the time scales below are exact in binary, so the steps add up
  // to the delay without rounding and the frame counts are sharp.
  useStep(0.25);
  Time::setTimeScale(tc.timeScale);
  Handle<GameObject> g(GameObject::Create("G"));
  Destroy(g.get(), tc.delay);
  // Forty frames would be 10 s of unscaled time, far past the 1 s delay, so a timer that ignored
  // the time scale would fail here.
  const int limit = tc.framesAlive < 0 ? 40 : tc.framesAlive;
  for (int frame = 1; frame <= limit; ++frame) {
    step();
    ASSERT_TRUE(g.alive()) << "gone early, after frame " << frame;
  }
  if (tc.framesAlive >= 0) {
    step();
    EXPECT_FALSE(g.alive());
  }
}

// At scale 0.5 a frame adds 0.125 s, so a delay of 1 s is due in the eighth frame and the object
// outlives seven. At scale 2 a frame adds 0.5 s, so it outlives one. A delay of 0 goes in the
// first frame's sweep.
INSTANTIATE_TEST_SUITE_P(Cases, DelayedDestroyTest,
                         ::testing::Values(DelayCase{1.0f, 0.0f, 0}, DelayCase{1.0f, 1.0f, 3},
                                           DelayCase{0.5f, 1.0f, 7}, DelayCase{0.0f, 1.0f, -1},
                                           DelayCase{2.0f, 1.0f, 1}));

TEST_F(LifecycleTest, PauseAndQuitReachActiveComponents) {
  GameObject* on = GameObject::Create("On");
  on->AddComponent<Recorder>(journal, "on");
  GameObject* off = GameObject::Create("Off");
  off->AddComponent<Recorder>(journal, "off");
  off->SetActive(false);
  journal.take();

  Engine& e = Engine::instance();
  e.setApplicationPaused(true);
  e.setApplicationPaused(true);
  e.setApplicationPaused(false);
  // The repeated pause changes nothing and sends nothing, and the inactive object hears neither
  // call.
  EXPECT_EQ(journal.take(), (Lines{"on.Pause(true)", "on.Pause(false)"}));

  Application::Quit(3);
  // Quit only leaves a request, which `run` meets before its first frame; hence no Start or Update
  // in the journal. The extra `notifyQuit` must not send a second moment.
  EXPECT_EQ(e.run(10), RunResult::Quit);
  e.notifyQuit();
  EXPECT_EQ(journal.take(), (Lines{"on.Quit"})) << "once, and before any frame";
}

TEST_F(LifecycleTest, ExceptionInAMomentIsLoggedAndTheFrameGoesOn) {
  class Thrower : public Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  GameObject* g = GameObject::Create("Bad");
  g->AddComponent<Thrower>();
  // Created after the thrower, so its Update comes later in the same phase and shows that the walk
  // went on past the exception.
  GameObject::Create("Good")->AddComponent<Recorder>(journal, "good");
  journal.take();
  LogCapture log;
  step();
  EXPECT_TRUE(log.contains("Thrower.Update failed on Bad: boom"));
  EXPECT_EQ(journal.take(), (Lines{"good.Start", "good.Update", "good.LateUpdate", "good.OnGUI"}));
}

TEST_F(LifecycleTest, AddingToAnObjectBeingDestroyedIsRefused) {
  class Adder : public Component {
   public:
    // A non-null start value, never dereferenced: finding null afterwards proves that OnDestroy
    // ran and that `AddComponent` returned null.
    Component* added = reinterpret_cast<Component*>(1);
    void OnDestroy() override { added = gameObject().AddComponent<Adder>(); }
  };
  GameObject* g = GameObject::Create("G");
  Adder* adder = g->AddComponent<Adder>();
  LogCapture log;
  World::Busy hold;  // keep the memory to read the result
  DestroyImmediate(g);
  EXPECT_EQ(adder->added, nullptr);
  EXPECT_TRUE(log.contains("being destroyed"));
}

// What a parked copy's warming covers: every object of the copy's subtree
// and each of its components whole (a particle system is larger than the
// guess used for a component of unknown size, so a copy that lost its
// components' sizes shows here).
TEST_F(LifecycleTest, WarmLinesOfACopyCoverEachObjectAndWholeComponents) {
  GameObject* templ = GameObject::CreateAsset("Fx");
  // A different transform kind from the root's, so the last check can tell whether the child's
  // transform is covered at its own full size.
  GameObject* glow = GameObject::CreateAsset("glow", TransformKind::Rect);
  glow->transform().SetParent(&templ->transform(), false);
  for (GameObject* g : {templ, glow}) g->AddComponent<ParticleSystem>();
  GameObject* copy = Instantiate(*templ);
  ASSERT_TRUE(copy);
  WarmLines lines;
  copy->collectWarmLines(lines);

  // Rounds the start down to a 64-byte line and asks for each line the bytes touch. For 0x60 bytes
  // at 0x1030 these are 0x1000, 0x1040 and 0x1080. Different ranges may cover different lines, but
  // one uncovered line fails the whole.
  auto covered = [&](const void* at, size_t bytes) {
    const auto begin = reinterpret_cast<uintptr_t>(at), end = begin + bytes;
    for (uintptr_t line = begin & ~uintptr_t(63); line < end; line += 64) {
      bool found = false;
      for (int i = 0; i < lines.count && !found; ++i) {
        // A range packs a line-aligned address with its number of lines in the low six bits, which
        // alignment leaves free. 0x1003 means three lines from 0x1000, up to but not including
        // 0x10C0.
        const uint64_t first = lines.ranges[i] & ~uint64_t(63), n = lines.ranges[i] & 63;
        found = line >= first && line < first + 64 * n;
      }
      if (!found) return false;
    }
    return true;
  };
  std::vector<GameObject*> tree;
  copy->collectTree(true, tree);
  // Must hold before the indexing below, which also relies on the root coming first and the child
  // second.
  ASSERT_EQ(tree.size(), 2u);
  for (GameObject* g : tree) {
    EXPECT_TRUE(covered(g, sizeof(GameObject))) << g->name();
    EXPECT_TRUE(covered(g->GetComponent<ParticleSystem>(), sizeof(ParticleSystem))) << g->name();
  }
  EXPECT_TRUE(covered(&tree[0]->transform(), sizeof(Transform)));
  EXPECT_TRUE(covered(&tree[1]->transform(), sizeof(RectTransform)));
}

}  // namespace
