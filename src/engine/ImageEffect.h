// Full-screen passes on a camera's picture. A camera renders into an image;
// every enabled ImageEffect on the camera's object then gets (source,
// destination) in the order the effects were added, and writes the
// destination, usually with Graphics::Blit through its material. Headless,
// an image is a small RGBA buffer and a blit through a material copies the
// pixels and records the material it went through and that material's
// values at that moment, which is what tests and the picture code read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Material;

struct RenderImage {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;  // row-major, width x height
  // The material of the last blit into this image; null for a plain copy.
  std::shared_ptr<const Material> drawnWith;

  RenderImage() = default;
  RenderImage(int w, int h, Color fill = Color::clear());
};

namespace Graphics {
// The source copied to the destination as it is.
void Blit(const RenderImage& source, RenderImage& destination);
// The source drawn into the destination through the material.
void Blit(const RenderImage& source, RenderImage& destination, const Material& material);
}  // namespace Graphics

class ImageEffect : public Component {
 public:
  // Called once per picture with the camera's image and where to put the result.
  virtual void OnRenderImage(const RenderImage& source, RenderImage& destination) = 0;
};

class Camera;
// Runs the enabled image effects of the camera's object on `picture`, in
// order; each one's destination is the next one's source. Without effects
// the picture is left as it is.
void ApplyImageEffects(const Camera& camera, RenderImage& picture);

}  // namespace engine
