// The catch game's rules, the catcher's contacts and the spinning decoration.
#include "minigame/SmallGame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Application.h"
#include "engine/ComponentRegistry.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Lifetime.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UIComponents.h"

namespace {
// Set by each Awake, so a newer game replaces an older one here.
engine::Handle<SmallGame> running;
}  // namespace

SmallGame* SmallGame::Instace() { return running.get(); }

bool SmallGame::Open(uint32_t seed) {
  auto loaded = engine::SceneManager::LoadPackagedScene(engine::Application::dataPath(), kSceneName);
  if (!loaded) {
    engine::Log::error("SmallGame: cannot open the game: " + loaded.error);
    return false;
  }
  // Looked up only after the load, because the new game's Awake is what points running at it.
  SmallGame* game = Instace();
  if (!game) {
    engine::Log::error(std::string("SmallGame: ") + kSceneName + " holds no SmallGame");
    return false;
  }
  // Awake has already seeded the generator from the field or the device; this restarts the
  // sequence, and 0 leaves that seed in place.
  if (seed != 0) game->Seed(seed);
  return true;
}

void SmallGame::Awake() {
  running = this;
  // A negative field value wraps to unsigned, so -1 seeds with 4294967295.
  Seed(seed != 0 ? static_cast<uint32_t>(seed) : std::random_device{}());
}

void SmallGame::Seed(uint32_t value) { random_.seed(value); }

void SmallGame::Start() {
  if (engine::GameObject* player = engine::GameObject::Find("xueren")) _player = &player->transform();
  else engine::Log::error("SmallGame: no \"xueren\" in the scene");
  _score = gameObject().GetComponentInChildren<engine::Text>(true);
  if (engine::GameObject* item = engine::GameObject::Find("fu")) {
    fu = item;
    item->SetActive(false);
  } else {
    engine::Log::error("SmallGame: no \"fu\" in the scene");
  }
  // Needs fu set above. The first item drops at once, and as spawnTime is untouched the next waits
  // a full interval.
  Spawn();
}

engine::Transform* SmallGame::Spawn() {
  engine::GameObject* templ = fu.get();
  if (!templ) return nullptr;
  engine::GameObject* item = engine::Instantiate(*templ);
  if (!item) return nullptr;
  // Appending keeps the list oldest first, which EatFu relies on.
  fus.emplace_back(&item->transform());
  item->SetActive(true);
  // mt19937's output is fixed by the standard; the distributions are not.
  const int span = kSpawnMaxX - kSpawnMinX;
  // The span is 9, so the remainder is 0 to 8 and x is -5 to 3; an output of 14 leaves 5 and gives
  // x = 0.
  const int x = kSpawnMinX + static_cast<int>(random_() % static_cast<uint32_t>(span));
  item->transform().setPosition({static_cast<float>(x), kSpawnY, 0});
  return &item->transform();
}

bool SmallGame::EatFu() {
  // Items destroyed from elsewhere leave empty handles; the oldest is the first live one.
  auto it = std::find_if(fus.begin(), fus.end(), [](const auto& h) { return h.get() != nullptr; });
  if (it == fus.end()) return false;
  ++scroe;
  engine::Destroy(&(*it)->gameObject());
  // Drops the caught item and the empty handles before it: [empty, A, B] becomes [B].
  fus.erase(fus.begin(), it + 1);
  return true;
}

void SmallGame::Update() {
  const float dt = engine::Time::deltaTime();
  if (engine::Transform* player = _player.get()) {
    engine::Vector3 p = player->position();
    if (engine::Input::GetKey(engine::KeyCode::LeftArrow)) p.x -= kPlayerSpeed * dt;
    if (engine::Input::GetKey(engine::KeyCode::RightArrow)) p.x += kPlayerSpeed * dt;
    player->setPosition(p);
  }

  spawnTime += dt;
  // An interval of zero or less turns timed spawning off.
  if (spownInterval > 0 && spawnTime >= spownInterval) {
    // Subtracting keeps the remainder, so 3.02 s leaves 0.02 s towards the next item. After a 10 s
    // frame, 7 s remain and the following frames spawn the rest.
    spawnTime -= spownInterval;
    Spawn();
  }

  // The index advances only past items that stay, since an erase moves the next one into slot i.
  for (size_t i = 0; i < fus.size();) {
    engine::Transform* item = fus[i].get();
    if (!item) {
      fus.erase(fus.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    engine::Vector3 p = item->position();
    p.y -= kFallSpeed * dt;
    item->setPosition(p);
    if (p.y < kBottomY) {
      ++missed;
      engine::Destroy(&item->gameObject());
      fus.erase(fus.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }

  if (engine::Text* label = _score.get()) label->text = "X" + std::to_string(scroe);
}

void SmallPlayer::OnTriggerEnter2D(engine::Collider2D* other) {
  engine::Log::info("SmallPlayer: trigger entered by " + (other ? other->gameObject().name() : std::string("?")));
  // The collider is used just for the log; EatFu picks the item itself.
  if (SmallGame* game = SmallGame::Instace()) game->EatFu();
}

void SmallPlayer::OnCollisionEnter2D(const engine::Collision2D& collision) {
  engine::Log::info("SmallPlayer: collided with " +
                    (collision.gameObject ? collision.gameObject->name() : std::string("?")));
}

// Continues from the transform's own rotation, replacing any angle loaded before; Update then
// changes y alone.
void Rotate::Start() { angle = transform().eulerAngles(); }

void Rotate::Update() {
  // Kept in [0, 360) so a long run loses no precision.
  angle.y = std::fmod(std::fmod(angle.y, 360.0f) + kSpeed * engine::Time::deltaTime(), 360.0f);
  // fmod keeps the dividend's sign, so -30 comes out as -30 and becomes 330 here. Going up, 359 +
  // 2 has already wrapped to 1.
  if (angle.y < 0) angle.y += 360.0f;
  transform().setEulerAngles(angle);
}

void registerMinigameComponents(engine::ComponentRegistry& registry) {
  // The quoted names are the keys scene files use, so changing their spelling breaks existing
  // scenes.
  registry.add<SmallGame>("SmallGame").field("spownInterval", &SmallGame::spownInterval).field("seed", &SmallGame::seed);
  registry.add<SmallPlayer>("SmallPlayer");
  registry.add<Rotate>("Rotate").field("angle", &Rotate::angle);
}
