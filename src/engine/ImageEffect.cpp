// Full-screen passes.
#include "engine/ImageEffect.h"

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Material.h"

namespace engine {

// Copies pictures between images and chains a camera's image effects, each output becoming the
// next input. An image with a zero or negative side holds no pixels but keeps the width and height
// it was given.
RenderImage::RenderImage(int w, int h, Color fill)
    : width(w), height(h), pixels(static_cast<size_t>(w > 0 && h > 0 ? w * h : 0), fill) {}

void Graphics::Blit(const RenderImage& source, RenderImage& destination) {
  destination.width = source.width;
  destination.height = source.height;
  destination.pixels = source.pixels;
  destination.drawnWith = nullptr;
}

void Graphics::Blit(const RenderImage& source, RenderImage& destination, const Material& material) {
  destination.width = source.width;
  destination.height = source.height;
  destination.pixels = source.pixels;
  // The image owns a copy, so later changes to the caller's material object do not replace it.
  destination.drawnWith = std::make_shared<Material>(material);
}

void ApplyImageEffects(const Camera& camera, RenderImage& picture) {
  for (ImageEffect* effect : camera.gameObject().GetComponents<ImageEffect>()) {
    if (!effect->isActiveAndEnabled()) continue;
    // Starts empty for each pass: an effect that writes nothing leaves a 0 x 0 picture.
    RenderImage out;
    effect->OnRenderImage(picture, out);
    picture = std::move(out);
  }
}

}  // namespace engine
