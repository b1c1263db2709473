// The script utility functions that belong to asset handling: re-binding
// the shaders of objects that came out of bundles, grey and glow materials
// for images, model tints, and reading a stored bundle descrambled. Scripts
// reach them as members of `Util`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class GameObject;
class Image;
class Material;
}  // namespace engine

class AssetUtil {
 public:
  // From "Velmor/Image"; made once, on first use.
  static std::shared_ptr<engine::Material> GrayMat();
  // From "UI/Default"; made once, on first use.
  static std::shared_ptr<engine::Material> DefaultMat();

  // Gives the material the application's shader of its shader's name, when there is one.
  static void ReplaceShader(engine::Material* material);
  // Renderers, images and skeleton graphics of the active subtree.
  static void RefreshShader(engine::GameObject* object);
  // Skinned meshes of the active subtree: re-bind (on-screen log for an
  // unknown shader) and reset "_Color" to white.
  static void RefreshModelShader(engine::GameObject* object);
  static void SetModelColor(engine::GameObject* object, float r, float g, float b, float a);
  // Every image of the subtree, inactive ones included, then the object's own image.
  static void SetGreyFilterForChildren(engine::GameObject* object, bool isGrey);
  static void SetGreyFilterForImage(engine::Image* image, bool isGrey);
  // A new material on every call: "Velmor/ImageGlow" with "_Glow" = quality
  // clamped to [0, 3], or "UI/Default".
  static void SetImageGlow(engine::Image* image, bool glow, float quality);

  // The stored bundle at `path` (must end with ".varn3d") read whole and
  // descrambled; nullopt (logged) otherwise.
  static std::optional<std::vector<uint8_t>> GetEncryptAbBytes(const std::string& path);

  // Drops GrayMat and DefaultMat; for tests.
  static void reset();
};
