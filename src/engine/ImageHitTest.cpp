// The pixel under a screen point, read from the image's sprite.
#include "engine/ImageHitTest.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "engine/RectTransformUtility.h"
#include "engine/UIComponents.h"
#include "engine/UISprite.h"

namespace engine {

// Decides whether a screen point hits an image by mapping it to the rect, then to 0..1 fractions,
// then to a texture pixel whose alpha is compared with the threshold. The threshold and sprite
// checks come first, so without a usable texture the point counts even outside the rect.
bool ImageAlphaHitTest(const Image& image, Vector2 screenPoint, const Camera* eventCamera) {
  const float threshold = image.alphaHitTestMinimumThreshold;
  if (threshold <= 0) return true;
  if (threshold > 1) return false;
  std::shared_ptr<Sprite> sprite = image.picture();
  if (!sprite && !image.sprite.empty()) sprite = Sprite::FindLoaded(image.sprite);
  if (!sprite || !sprite->texture) return true;
  const RectTransform* rt = image.gameObject().rectTransform();
  Vector2 local;
  if (!rt || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, screenPoint, eventCamera, local))
    return false;
  const Rect r = rt->rect();
  if (r.width <= 0 || r.height <= 0) return false;
  const float u = (local.x - r.x) / r.width, v = (local.y - r.y) / r.height;
  if (u < 0 || u > 1 || v < 0 || v > 1) return false;
  const Rect s = sprite->rect;
  const Texture& texture = *sprite->texture;
  // The min keeps the far edge inside the sprite: with s.x 10 and width 20, u 0.5 gives pixel 20,
  // while u 1 gives 30 and is cut to 29.
  const int px = std::min(static_cast<int>(std::floor(s.x + u * s.width)), static_cast<int>(s.x + s.width) - 1);
  const int py = std::min(static_cast<int>(std::floor(s.y + v * s.height)), static_cast<int>(s.y + s.height) - 1);
  float alpha = 1;
  if (!texture.GetPixelAlpha(px, py, alpha)) return true;  // unreadable: the whole rect counts
  return alpha >= threshold;
}

}  // namespace engine
