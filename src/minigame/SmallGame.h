// The catch game: items fall from the top, the player moves the catcher
// left and right with the arrow keys and scores a point per item caught.
//
//   SmallGame    the rules: spawning, falling, the score label. On the scene
//                object whose subtree holds the label; finds the catcher
//                "xueren" and the item template "fu" by name.
//   SmallPlayer  on the catcher, beside its 2D trigger collider: an item
//                entering the trigger is caught.
//   Rotate       spins a decoration about its y axis.
//
// Spawning keeps a 3 s cadence in game time whatever the frame rate; a frame
// spawns one item at most, so the intervals a long frame skipped follow one
// a frame. A catch takes the oldest live item (the lowest), whichever
// touched the catcher.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/Collider2D.h"
#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Physics2D.h"

namespace engine {
class ComponentRegistry;
class GameObject;
class Text;
class Transform;
}  // namespace engine

class SmallGame : public engine::Component {
 public:
  // The catcher's speed along x and the items' fall, in units a second.
  static constexpr float kPlayerSpeed = 3;
  static constexpr float kFallSpeed = 1;
  static constexpr float kSpawnY = 5;
  // An item below this y has left the screen.
  static constexpr float kBottomY = -6.6f;
  // Spawn x: an integer in [kSpawnMinX, kSpawnMaxX).
  static constexpr int kSpawnMinX = -5;
  static constexpr int kSpawnMaxX = 4;

  // The running game (the last one created that still lives); null when none.
  static SmallGame* Instace();

  // The game's scene inside the application package.
  static constexpr const char* kSceneName = "catch.scene.json";
  // Loads that scene in place of the running one (objects kept with
  // DontDestroyOnLoad stay) and seeds the new game with `seed` unless 0.
  // False (logged) when the scene cannot be read or built, or holds no game.
  static bool Open(uint32_t seed = 0);

  engine::Handle<engine::GameObject> fu;       // the item template, kept inactive
  engine::Handle<engine::Transform> _player;   // the catcher
  engine::Handle<engine::Text> _score;         // the score label
  float spownInterval = 3;
  float spawnTime = 0;
  std::vector<engine::Handle<engine::Transform>> fus;  // live items, oldest first
  int32_t scroe = 0;
  int32_t missed = 0;  // items that left the screen uncaught
  // The spawn positions' generator seed; 0 seeds it from the device.
  int seed = 0;

  // Restarts the spawn positions' sequence from `seed`.
  void Seed(uint32_t seed);
  // One item from the template at (x, kSpawnY, 0); null without a template.
  engine::Transform* Spawn();
  // The catcher's trigger was entered: with an item live, one point, and the
  // oldest item is destroyed and leaves the list. False with none live.
  bool EatFu();

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  std::mt19937 random_{5489u};
};

class SmallPlayer : public engine::Component, public engine::ContactReceiver2D {
 public:
  void OnTriggerEnter2D(engine::Collider2D* other) override;
  void OnCollisionEnter2D(const engine::Collision2D& collision) override;
};

class Rotate : public engine::Component {
 public:
  engine::Vector3 angle;  // Euler angles in degrees

  // Degrees a second about y.
  static constexpr float kSpeed = 100;

 protected:
  void Start() override;
  void Update() override;
};

// "SmallGame" (spownInterval, seed), "SmallPlayer", "Rotate" for scene files.
void registerMinigameComponents(engine::ComponentRegistry& registry);
