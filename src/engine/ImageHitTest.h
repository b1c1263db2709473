// An image's alpha hit test: with alphaHitTestMinimumThreshold above 0 a
// screen point counts only where the sprite's pixel there is at least that
// opaque. The point maps onto the sprite as a simple image stretches it
// over its rect (sliced and tiled images too).
#pragma once

#include "engine/Math.h"

namespace engine {

class Camera;
class Image;

// True at or below threshold 0, for an image without a sprite and (logged
// once per texture) for a sprite whose pixels cannot be read; false above
// threshold 1 and outside the rect.
bool ImageAlphaHitTest(const Image& image, Vector2 screenPoint, const Camera* eventCamera);

}  // namespace engine
