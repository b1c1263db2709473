// Sprites.
#include "engine/UISprite.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {
// Sprites made so far, for FindLoaded; expired entries are swept as it grows.
std::vector<std::weak_ptr<Sprite>>& made() {
  static std::vector<std::weak_ptr<Sprite>> list;
  return list;
}
size_t sweepAt = 64;
}  // namespace

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot, std::string name) {
  if (!texture) return nullptr;
  auto sprite = std::make_shared<Sprite>();
  // The texture's name must be read before the pointer is moved on the next line.
  sprite->name = name.empty() ? texture->name : std::move(name);
  sprite->texture = std::move(texture);
  sprite->rect = rect;
  sprite->pivot = pivot;
  auto& list = made();
  if (list.size() >= sweepAt) {
    std::erase_if(list, [](const std::weak_ptr<Sprite>& s) { return s.expired(); });
    // The next sweep waits until the list doubles, which keeps sweeping cheap: 40 survivors set it
    // at 80, 10 at the floor of 64.
    sweepAt = std::max<size_t>(64, list.size() * 2);
  }
  // Held weakly, so the list does not keep a sprite alive.
  list.push_back(sprite);
  return sprite;
}

std::shared_ptr<Sprite> Sprite::FindLoaded(std::string_view name) {
  const auto& list = made();
  // Sprites are appended as made, so walking backwards finds the newest first.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (auto sprite = it->lock(); sprite && sprite->name == name) return sprite;
  return nullptr;
}

}  // namespace engine
