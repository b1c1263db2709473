// A texture's pixels, decoded from its PNG bytes with libpng the first time
// someone reads one (an image's alpha hit test); a texture nobody reads
// stays undecoded.
#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/Log.h"
#include "engine/Texture.h"

namespace engine {

bool Texture::GetPixelAlpha(int x, int y, float& alpha) const {
  if (!decodeTried_) {
    decodeTried_ = true;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!encoded.empty() && png_image_begin_read_from_memory(&image, encoded.data(), encoded.size())) {
      image.format = PNG_FORMAT_RGBA;
      auto rows = std::make_shared<std::vector<uint8_t>>(PNG_IMAGE_SIZE(image));
      if (png_image_finish_read(&image, nullptr, rows->data(), 0, nullptr) &&
          static_cast<int>(image.width) == width && static_cast<int>(image.height) == height)
        pixels_ = std::move(rows);
      else
        Log::warning("texture " + name + ": pixels cannot be read (" + image.message + ")");
    }
    png_image_free(&image);
  }
  if (!pixels_ || x < 0 || y < 0 || x >= width || y >= height) return false;
  const size_t row = static_cast<size_t>(height - 1 - y);
  alpha = (*pixels_)[(row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3] / 255.0f;
  return true;
}

}  // namespace engine
