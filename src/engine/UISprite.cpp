// Sprites.
#include "engine/UISprite.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot, std::string name) {
  if (!texture) return nullptr;
  auto sprite = std::make_shared<Sprite>();
  sprite->name = name.empty() ? texture->name : std::move(name);
  sprite->texture = std::move(texture);
  sprite->rect = rect;
  sprite->pivot = pivot;
  return sprite;
}

}  // namespace engine
