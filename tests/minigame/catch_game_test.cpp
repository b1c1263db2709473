// The catch game in its shipped scene (content/demo/scene/catch.scene.json)
// on the stepped clock: falling, spawning at any frame rate, catching, the
// keys, the seed and the spinning decoration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"
#include "launcher/LauncherComponents.h"
#include "minigame/SmallGame.h"
#include "support/HostReset.h"

using engine::Handle;
using engine::Transform;

namespace {

const std::string kScene = std::string(VELMOR_SOURCE_DIR) + "/content/demo/scene/catch.scene.json";

class CatchGame : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetHostState();
    registerLauncherComponents();
  }
  void TearDown() override { testsupport::resetHostState(); }

  // The shipped scene at `fps`, seeded; its first frame (the first item) not yet run.
  SmallGame& load(double fps, uint32_t seed = 1) {
    clock_ = new engine::SteppedClock(1.0 / fps);
    engine::Engine::instance().setClock(std::unique_ptr<engine::Clock>(clock_));
    auto loaded = engine::SceneManager::LoadScene(kScene);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    SmallGame* game = SmallGame::Instace();
    EXPECT_NE(game, nullptr);
    game->Seed(seed);
    return *game;
  }
  static void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::Engine::instance().step();
  }
  // Every item the game made so far: live, missed or caught.
  static int spawned(const SmallGame& g) { return static_cast<int>(g.fus.size()) + g.missed + g.scroe; }

  engine::SteppedClock* clock_ = nullptr;
};

TEST_F(CatchGame, AnUncaughtItemLeavesTheScreenAfterAbout11Point6Seconds) {
  for (double fps : {30.0, 60.0}) {
    SCOPED_TRACE(fps);
    testsupport::resetHostState();
    registerLauncherComponents();
    SmallGame& game = load(fps);
    step();
    ASSERT_EQ(game.fus.size(), 1u);
    Handle<Transform> first = game.fus[0];
    first->setPosition({-5, first->position().y, 0});  // away from the catcher, which no key moves
    const double born = engine::Time::time();
    for (int i = 0; i < 20 * fps && first; ++i) step();
    ASSERT_FALSE(first) << "still falling at y " << first->position().y;
    EXPECT_NEAR(engine::Time::time() - born, 11.6, 1.5 / fps);
    EXPECT_EQ(game.scroe, 0);
    EXPECT_EQ(game.missed, 1);
    EXPECT_EQ(game._score->text, "X0");
  }
}

TEST_F(CatchGame, ItemsSpawnEveryThreeSecondsAtAnyFrameRate) {
  for (double fps : {7.0, 24.0, 30.0, 60.0, 144.0}) {
    SCOPED_TRACE(fps);
    testsupport::resetHostState();
    registerLauncherComponents();
    SmallGame& game = load(fps);
    std::vector<double> at;
    for (int i = 0; i < static_cast<int>(std::lround(10 * fps)); ++i) {
      const int before = spawned(game);
      step();
      if (spawned(game) > before) at.push_back(engine::Time::time());
    }
    ASSERT_EQ(at.size(), 4u);  // 0 s (the first frame), 3, 6, 9
    for (size_t k = 0; k < at.size(); ++k) EXPECT_NEAR(at[k], 3.0 * k, 1.0 / fps + 1e-3) << "spawn " << k;
  }
}

// A long frame (a hitch, the app coming back from the background) spawns one
// item; the intervals it skipped follow one a frame, never two in one frame.
TEST_F(CatchGame, ALongFrameSpawnsOneItemAndTheSkippedOnesFollowOneAFrame) {
  SmallGame& game = load(30);
  step(30);  // 1 s: the first item only
  ASSERT_EQ(spawned(game), 1);
  clock_->setDelta(7.5);
  step();
  EXPECT_EQ(spawned(game), 2);
  clock_->setDelta(1.0 / 30);
  step();  // the second interval the long frame covered
  EXPECT_EQ(spawned(game), 3);
  step(12);  // up to 8.5 + 13/30 s: the cadence's next slot (9 s) is not due yet
  EXPECT_EQ(spawned(game), 3);
  step(3);
  EXPECT_EQ(spawned(game), 4);
}

// Catching takes the oldest live item (the lowest), even when a newer one
// touched the catcher: the newer one stays and falls on.
TEST_F(CatchGame, ACatchTakesTheOldestItemWhicheverTouched) {
  SmallGame& game = load(30);
  while (game.fus.size() < 2 && engine::Time::frameCount() < 200) step();
  ASSERT_EQ(game.fus.size(), 2u);
  Handle<Transform> older = game.fus[0], newer = game.fus[1];
  older->setPosition({-5, -6, 0});
  newer->setPosition(game._player->position());
  step();
  EXPECT_EQ(game.scroe, 1);
  EXPECT_FALSE(older) << "the oldest item is gone";
  ASSERT_TRUE(newer);
  ASSERT_EQ(game.fus.size(), 1u);
  EXPECT_EQ(game.fus[0].get(), newer.get());
  EXPECT_EQ(game._score->text, "X1");
}

TEST_F(CatchGame, TheArrowKeysMoveTheCatcherThreeUnitsASecond) {
  struct Case {
    std::vector<engine::KeyCode> held;
    float dx;
  } cases[] = {
      {{engine::KeyCode::RightArrow}, 3},
      {{engine::KeyCode::LeftArrow}, -3},
      {{engine::KeyCode::LeftArrow, engine::KeyCode::RightArrow}, 0},
      {{}, 0},
  };
  for (auto& c : cases) {
    testsupport::resetHostState();
    registerLauncherComponents();
    SmallGame& game = load(30);
    step();
    const float x0 = game._player->position().x;
    for (auto key : c.held) engine::Input::keyDown(key);
    step(30);
    EXPECT_NEAR(game._player->position().x - x0, c.dx, 1e-3) << c.held.size() << " keys";
  }
}

TEST_F(CatchGame, TheSeedFixesTheSpawnPositions) {
  auto positions = [&](uint32_t seed) {
    testsupport::resetHostState();
    registerLauncherComponents();
    SmallGame& game = load(30, seed);
    std::vector<float> xs;
    for (int i = 0; i < 30 * 31; ++i) {
      const size_t before = game.fus.size();
      step();
      if (game.fus.size() > before) xs.push_back(game.fus.back()->position().x);
    }
    return xs;
  };
  const std::vector<float> a = positions(42);
  ASSERT_EQ(a.size(), 11u);
  for (float x : a) {
    EXPECT_GE(x, SmallGame::kSpawnMinX);
    EXPECT_LT(x, SmallGame::kSpawnMaxX);
    EXPECT_EQ(x, std::floor(x));
  }
  EXPECT_EQ(positions(42), a);
  EXPECT_NE(positions(43), a);
}

TEST_F(CatchGame, TheDecorationSpinsAHundredDegreesASecondForever) {
  struct Case {
    const char* what;
    float startY;  // the accumulated angle when the run begins
    int frames;
    float expectY;
  } cases[] = {
      {"one second", 0, 60, 100},
      {"past a full turn", 0, 240, 40},
      // A day of spinning: unwrapped, a float this large moves in whole
      // degrees and the spin would stutter.
      {"after a day", 8640000, 30, 50},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::resetHostState();
    registerLauncherComponents();
    load(60);
    engine::GameObject* flake = engine::GameObject::Find("Snowflake");
    ASSERT_NE(flake, nullptr);
    auto* rotate = flake->GetComponent<Rotate>();
    ASSERT_NE(rotate, nullptr);
    step();  // Start takes the object's angles, then the first turn
    rotate->angle.y = c.startY;
    step(c.frames);
    EXPECT_NEAR(rotate->angle.y, c.expectY, 0.05f);
    EXPECT_EQ(flake->transform().rotation(), engine::Quaternion::Euler({0, c.expectY, 0}));
  }
}

}  // namespace
