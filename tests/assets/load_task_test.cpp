// Load tasks and units: shared tasks, dependency units, release counts, the
// wait list and UnloadUnusedTask, pinned units, and a graph of bundles with
// shared dependencies loaded and released in every order.
#include <algorithm>
#include <set>

#include "AssetsFixture.h"

using namespace assetstest;

namespace {

// Both storeBundle and LoadUnit::key take this one value, so the stored bundles and the loader
// agree on the key.
constexpr int kKey = 77;

// Stores six bundles: a needs base and fx, b needs base, c needs b and so reaches base indirectly,
// and the other three stand alone. The unit lists and use counts expected below are read off this
// graph, so changing an edge means changing them too.
class LoadTasks : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    graph = {{"lib/base.varn3d", {}},
             {"lib/fx.varn3d", {}},
             {"ui/a.varn3d", {"lib/base.varn3d", "lib/fx.varn3d"}},
             {"ui/b.varn3d", {"lib/base.varn3d"}},
             {"ui/c.varn3d", {"ui/b.varn3d"}},
             {"common.varn3d", {}}};
    storeManifest(graph);
    for (const auto& [path, deps] : graph) {
      // For "ui/a.varn3d" the last slash is at 2, so the stem starts at 3 and is "a.varn3d". A
      // path without a slash, such as "common.varn3d", is kept from its start.
      std::string stem = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      // The suffix ".varn3d" has 7 characters; cutting it leaves "a", and the bundle's one
      // template becomes "a_view".
      stem = stem.substr(0, stem.size() - 7);
      storeBundle(path, {templ(stem + "_view")}, kKey);
    }
    LoadUnit::key = kKey;
    ASSERT_TRUE(initialize());
    // Drops what start-up logged, so the log checks in the tests see only lines written after this
    // point.
    capture->clear();
  }

  // Creates a task and waits until it is done; the number of success calls.
  std::shared_ptr<LoadTask> load(const std::string& name, int* ok = nullptr, std::string* error = nullptr) {
    // The callbacks copy the raw pointers, so a caller's int or string has to live until the task
    // has answered. Null means the caller does not want that result.
    auto task = LoadManager::CreateTask(
        name, [ok] { if (ok) ++*ok; }, [error](const std::string& e) { if (error) *error = e; });
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    // After a timeout the failure is recorded and the unfinished task is still returned.
    EXPECT_TRUE(stepUntil([&] { return task->isDone; })) << name;
    step();  // the frame step that completes it
    return task;
  }

  // Keeps the order of task.units, so a comparison with a vector also checks the load order.
  static std::vector<std::string> unitNames(const LoadTask& task) {
    std::vector<std::string> names;
    for (const auto& u : task.units) names.push_back(u->unitName);
    return names;
  }

  // Gathers the keys of the shared unit table into a sorted set, so comparisons do not depend on
  // the order in which units were made.
  static std::set<std::string> liveUnits() {
    std::set<std::string> names;
    for (const auto& [name, unit] : LoadManager::unitDict) names.insert(name);
    return names;
  }

  // Pairs a bundle path with its direct dependencies only: c names b but not base, which leaves
  // the loader to find base through b.
  std::vector<std::pair<std::string, std::vector<std::string>>> graph;
};

TEST_F(LoadTasks, ShortAndFullNamesShareOneTaskAndItsCallbacksRunInOrder) {
  std::vector<int> order;
  // "a", "a.varn3d" and the later "ui/a.varn3d" all lead to the same task, so callers may mix the
  // spellings.
  auto first = LoadManager::CreateTask("a", [&] { order.push_back(1); }, nullptr);
  auto second = LoadManager::CreateTask("a.varn3d", [&] { order.push_back(2); }, nullptr);
  EXPECT_EQ(first, second);
  // Joining an existing task counts as a use of its own, so two requests need two releases.
  EXPECT_EQ(first->useCount, 2);
  EXPECT_TRUE(order.empty());  // never before a later frame
  ASSERT_TRUE(stepUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(first->error.empty());

  // A finished task answers before CreateTask returns.
  auto third = LoadManager::CreateTask("ui/a.varn3d", [&] { order.push_back(3); }, nullptr);
  EXPECT_EQ(third, first);
  // No frame step lies between the request and this check, so the callback must have run inside
  // CreateTask.
  EXPECT_EQ(order.back(), 3);
  EXPECT_EQ(first->useCount, 3);
  EXPECT_TRUE(LoadManager::loadTaskList.empty());
}

TEST_F(LoadTasks, ABundleWithTwoDependenciesHasThreeUnitsAndSharedOnesAreFetchedOnce) {
  auto a = load("a");
  // Dependencies stand before the bundle that needs them. The task's own bundle is therefore last,
  // which is why other tests reach it with units.back().
  EXPECT_EQ(unitNames(*a), (std::vector<std::string>{"lib/base.varn3d", "lib/fx.varn3d", "ui/a.varn3d"}));
  for (const auto& u : a->units) ASSERT_TRUE(u->GetAssetBundle()) << u->unitName;

  auto b = load("b");
  EXPECT_EQ(unitNames(*b), (std::vector<std::string>{"lib/base.varn3d", "ui/b.varn3d"}));
  // Compares pointers: both tasks hold the very same unit, not two units with equal names.
  EXPECT_EQ(a->units[0], b->units[0]);
  EXPECT_EQ(requestsFor("lib/base.varn3d"), 1u);
  EXPECT_EQ(b->units[0]->useCount, 2);

  // Indirect dependencies come first, in load order.
  auto c = load("c");
  EXPECT_EQ(unitNames(*c), (std::vector<std::string>{"lib/base.varn3d", "ui/b.varn3d", "ui/c.varn3d"}));
  EXPECT_EQ(requestsFor("ui/b.varn3d"), 1u);
  // One use each from a, b and c gives 3. Task c counts base once, although it gets there only
  // through b.
  EXPECT_EQ(LoadManager::unitDict.at("lib/base.varn3d")->useCount, 3);
}

TEST_F(LoadTasks, AReleasedTaskWaitsUntilUnloadUnusedTaskWhateverTheTime) {
  auto a = load("a");
  // The handle turns false once the object is destroyed, which lets the last check see the view go
  // without touching a dead pointer.
  engine::Handle<engine::GameObject> view(a->units.back()->LoadGameObject("a_view"));
  ASSERT_TRUE(view);
  const double now = engine::Time::time();
  // A delay of -1 selects the default of 10 seconds, as the DisposeTime check below shows.
  LoadManager::RemoveTask("a", -1);
  ASSERT_EQ(LoadManager::WaitForUnLoads.size(), 1u);
  EXPECT_NEAR(a->DisposeTime, now + 10, 1e-6);

  step(150);  // 15 s: well past DisposeTime, and still nothing disposes it
  EXPECT_EQ(LoadManager::WaitForUnLoads.size(), 1u);
  EXPECT_TRUE(a->units.back()->GetAssetBundle());
  EXPECT_TRUE(view);

  LoadManager::UnloadUnusedTask();
  EXPECT_TRUE(capture->contains("UnloadUnusedTask 1"));
  EXPECT_TRUE(LoadManager::WaitForUnLoads.empty());
  EXPECT_FALSE(LoadManager::loadTaskDict.count("ui/a.varn3d"));
  // Task a was the only user of base and fx, so both dependency units go together with its own.
  EXPECT_EQ(liveUnits(), std::set<std::string>{});
  EXPECT_FALSE(view);  // the unit unloaded its bundle with every object taken from it
}

TEST_F(LoadTasks, UnloadUnusedTaskDisposesBeforeTheDelayHasPassed) {
  load("b");
  LoadManager::RemoveTask("b", 30);
  step(2);
  // Two steps are far short of the 30 seconds asked for, so the task can only go because
  // UnloadUnusedTask pays no heed to DisposeTime.
  LoadManager::UnloadUnusedTask();
  EXPECT_FALSE(LoadManager::loadTaskDict.count("ui/b.varn3d"));
  EXPECT_TRUE(liveUnits().empty());
}

TEST_F(LoadTasks, ARequestRevivesAWaitingTaskAndIsAnsweredAtOnce) {
  auto a = load("a");
  // Brings the count from 1 to 0 and puts the task on the wait list. The next request has to take
  // it off again and reset DisposeTime.
  LoadManager::RemoveTask("a", -1);
  int ok = 0;
  auto again = LoadManager::CreateTask("a", [&] { ++ok; }, nullptr);
  EXPECT_EQ(again, a);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(LoadManager::WaitForUnLoads.empty());
  EXPECT_EQ(a->DisposeTime, 0);
  // A stale entry on the wait list would be disposed here, although the task is in use again.
  LoadManager::UnloadUnusedTask();
  EXPECT_TRUE(LoadManager::loadTaskDict.count("ui/a.varn3d"));
}

TEST_F(LoadTasks, ReleasingBelowZeroIsClampedAndLoggedAndWaitsOnce) {
  auto a = load("a");
  LoadManager::RemoveTask("a", -1);
  // The first release took the count from 1 to 0. This one would make it -1, so it is held at 0
  // with a warning, and the task is not put on the wait list a second time.
  LoadManager::RemoveTask("a", -1);
  EXPECT_EQ(a->useCount, 0);
  EXPECT_TRUE(capture->containsExact("loadtask use count less then zero!ui/a.varn3d", engine::LogLevel::Warning));
  EXPECT_EQ(LoadManager::WaitForUnLoads.size(), 1u);
}

TEST_F(LoadTasks, ReleasingAnUnknownTaskOnlyWarns) {
  LoadManager::RemoveTask("a", -1);
  EXPECT_TRUE(capture->containsExact("remove task not found. taskName = ui/a.varn3d", engine::LogLevel::Warning));
  EXPECT_TRUE(LoadManager::WaitForUnLoads.empty());
}

TEST_F(LoadTasks, DisposingTwiceLogsAndChangesNothing) {
  auto b = load("b");
  auto keepA = load("a");  // holds base
  // Goes straight to Dispose, past RemoveTask and the wait list. Base had two users, b and a, so
  // its count falls from 2 to 1 and the unit stays.
  b->Dispose();
  EXPECT_EQ(LoadManager::unitDict.at("lib/base.varn3d")->useCount, 1);
  capture->clear();
  // Releasing the units again would take base from 1 to 0 while a still needs it.
  b->Dispose();
  EXPECT_TRUE(capture->containsExact("ui/b.varn3d is already disposed.", engine::LogLevel::Error));
  EXPECT_EQ(LoadManager::unitDict.at("lib/base.varn3d")->useCount, 1);
}

TEST_F(LoadTasks, PinnedUnitsOutliveTheirTasks) {
  auto common = load("common");
  ASSERT_TRUE(common->units.back()->isForever);  // the fixed set pins "common"
  LoadManager::RemoveTask("common", -1);
  LoadManager::UnloadUnusedTask();
  // The task is gone, but its unit stays in the table with its bundle loaded, even with no task
  // using it.
  ASSERT_TRUE(LoadManager::unitDict.count("common.varn3d"));
  EXPECT_TRUE(LoadManager::unitDict.at("common.varn3d")->GetAssetBundle());

  // A unit pinned after it was made stays too.
  auto fx = load("lib/fx.varn3d");
  // Pinning accepts the short name and reaches a unit that already exists, so the release that
  // follows no longer removes it.
  resources->SetAbForever("fx");
  EXPECT_TRUE(fx->units.back()->isForever);
  LoadManager::RemoveTask("fx", -1);
  LoadManager::UnloadUnusedTask();
  EXPECT_TRUE(LoadManager::unitDict.count("lib/fx.varn3d"));
}

TEST_F(LoadTasks, UnitsCountScriptUsersToo) {
  auto b = load("b");
  LoadUnit* base = LoadManager::GetUnit("lib/base.varn3d", true);
  ASSERT_TRUE(base);
  // Raises base from 1 to 2. Releasing b brings it back to 1, which keeps the unit alive until
  // Recovery gives up the last use; it then leaves the table at once, without another
  // UnloadUnusedTask.
  base->AddRef();
  LoadManager::RemoveTask("b", -1);
  LoadManager::UnloadUnusedTask();
  ASSERT_TRUE(LoadManager::unitDict.count("lib/base.varn3d"));
  LoadManager::unitDict.at("lib/base.varn3d")->Recovery();
  EXPECT_FALSE(LoadManager::unitDict.count("lib/base.varn3d"));
}

TEST_F(LoadTasks, LoadAssetForLuaHandsTheOneAssetOrNil) {
  auto [found, foundCalls] = luaRecorder();
  auto [missing, missingCalls] = luaRecorder();
  LoadManager::LoadAssetForLua("b", "b_view", assets::AssetType::Template, found);
  LoadManager::LoadAssetForLua("b", "nothing", assets::AssetType::Template, missing);
  // C++17 lambdas cannot capture structured bindings by name, so the two records are captured
  // through the new references fc and mc.
  ASSERT_TRUE(stepUntil([&, &fc = foundCalls, &mc = missingCalls] { return !fc->calls.empty() && !mc->calls.empty(); }));
  ASSERT_TRUE(foundCalls->calls[0].has_value());
  EXPECT_EQ(objectName((*foundCalls->calls[0])[0]), "b_view");
  ASSERT_TRUE(missingCalls->calls[0].has_value());
  // A missing asset still gets its callback, with a null first value, so a script waiting for the
  // answer is not left hanging.
  EXPECT_EQ((*missingCalls->calls[0])[0], nullptr);
  EXPECT_TRUE(capture->contains("Load Asset 'nothing' from AssetBundle 'ui/b.varn3d' failed!"));
}

// Every load order and every release order of three bundles sharing
// dependencies: after each release only the units the remaining tasks use
// are alive, each with its bundle, and nothing is left at the end.
TEST_F(LoadTasks, ASharedGraphLoadsAndReleasesInEveryOrder) {
  // Must start sorted: next_permutation visits all 6 orders only from the smallest one, and
  // returns false after the last.
  std::vector<std::string> names = {"a", "b", "c"};
  // Written out by hand, indirect dependencies included, so the expectation does not come from the
  // code under test.
  std::map<std::string, std::set<std::string>> unitsOf = {
      {"a", {"lib/base.varn3d", "lib/fx.varn3d", "ui/a.varn3d"}},
      {"b", {"lib/base.varn3d", "ui/b.varn3d"}},
      {"c", {"lib/base.varn3d", "ui/b.varn3d", "ui/c.varn3d"}}};
  std::vector<std::string> loadOrder = names;
  int combos = 0;
  do {
    std::vector<std::string> releaseOrder = names;
    do {
      SCOPED_TRACE("load " + loadOrder[0] + loadOrder[1] + loadOrder[2] + " release " + releaseOrder[0] +
                   releaseOrder[1] + releaseOrder[2]);
      // All three requested in one frame: shared units are made once.
      int ok = 0;
      for (const auto& n : loadOrder) LoadManager::CreateTask(n, [&] { ++ok; }, nullptr);
      // Also keeps ok in scope until the three callbacks, which hold it by reference, have run.
      ASSERT_TRUE(stepUntil([&] { return ok == 3; }));
      std::set<std::string> remaining(names.begin(), names.end());
      for (const auto& n : releaseOrder) {
        LoadManager::RemoveTask(n, -1);
        LoadManager::UnloadUnusedTask();
        remaining.erase(n);
        std::set<std::string> expected;
        for (const auto& r : remaining) expected.insert(unitsOf[r].begin(), unitsOf[r].end());
        // Fatal on purpose: the at() calls below would throw if an expected unit were absent.
        ASSERT_EQ(liveUnits(), expected) << "after releasing " << n;
        for (const auto& u : expected) {
          const auto& unit = LoadManager::unitDict.at(u);
          EXPECT_TRUE(unit->GetAssetBundle() && !unit->GetAssetBundle()->isUnloaded()) << u;
          // A unit should have one use per remaining task that needs it. With a released first, b
          // and c remain, so base and ui/b each have 2 users and ui/c has 1.
          int users = 0;
          for (const auto& r : remaining) users += int(unitsOf[r].count(u));
          EXPECT_EQ(unit->useCount, users) << u;
        }
      }
      // The next combination starts from nothing, so its units are loaded afresh instead of being
      // left over from this one.
      EXPECT_TRUE(LoadManager::loadTaskDict.empty());
      ++combos;
    } while (std::next_permutation(releaseOrder.begin(), releaseOrder.end()));
  } while (std::next_permutation(loadOrder.begin(), loadOrder.end()));
  // 6 load orders times 6 release orders; a smaller number would mean that a loop ended early.
  EXPECT_EQ(combos, 36);
}

}  // namespace
