// The catch game as scripts see it: `SmallGame` (the running game as
// `SmallGame.Instace`, `SmallGame.Open(seed)` to start it in place of the
// running scene, its score and spawn settings), `SmallPlayer` and `Rotate`.
#include <cstdint>
#include <optional>

#include "lua/bind/Class.h"
#include "minigame/SmallGame.h"

namespace lua {

void RegisterMinigame(State& state) {
  Class<SmallGame> game(state, "SmallGame");
  game.base<engine::Component>()
      .property("Instace", [] { return SmallGame::Instace(); })
      .method("Open", [](std::optional<double> seed) { return SmallGame::Open(static_cast<uint32_t>(seed.value_or(0))); })
      .method("Seed", [](SmallGame& g, double seed) { g.Seed(static_cast<uint32_t>(seed)); })
      .method("Spawn", [](SmallGame& g) { return g.Spawn(); })
      .field("spownInterval", &SmallGame::spownInterval)
      .field("spawnTime", &SmallGame::spawnTime)
      .field("scroe", &SmallGame::scroe)
      .field("missed", &SmallGame::missed)
      .property("count", [](SmallGame& g) { return static_cast<int>(g.fus.size()); });
  Class<SmallPlayer>(state, "SmallPlayer").base<engine::Component>();
  Class<Rotate>(state, "Rotate").base<engine::Component>().field("angle", &Rotate::angle);
}

}  // namespace lua
