// The components that draw with materials: renderers (meshes, skinned
// meshes) with their material lists, the canvas renderer that holds the
// material of a user-interface graphic, and the user-interface graphic of
// the skeletal-animation runtime. Headless: nothing is drawn; the material
// bindings are what the host manages.
//
// Renderer materials follow the usual engine rule: `sharedMaterials` may be
// shared with other renderers (copies made by Instantiate share them);
// `materials()` gives this renderer its own copies on first use, so tinting
// one model does not tint every model made from the same template.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Material.h"
#include "engine/UIComponents.h"

namespace engine {

class ComponentRegistry;

class Renderer : public Component {
 public:
  Renderer() = default;
  Renderer(const Renderer& other);

  std::vector<std::shared_ptr<Material>> sharedMaterials;
  // Draw order among renderers: a higher order draws later (on top).
  int sortingOrder = 0;
  std::string sortingLayerName = "Default";

  // The first shared material, or null; setting it replaces the first slot.
  Material* sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials.front().get(); }
  void setSharedMaterial(std::shared_ptr<Material> material);

  // This renderer's own materials (copied from the shared ones on first use;
  // null entries stay null).
  const std::vector<std::shared_ptr<Material>>& materials();
  // The first material (own copy), or null.
  Material* material();

 private:
  bool ownMaterials_ = false;
};

class MeshRenderer : public Renderer {};
class SkinnedMeshRenderer : public Renderer {};

// The material a user-interface graphic on the same object draws with
// (null: the graphic's default). Use GraphicMaterial/SetGraphicMaterial.
class CanvasRenderer : public Component {
 public:
  std::shared_ptr<Material> material;
};

// The skeletal-animation runtime's user-interface graphic (a platform
// component); only its material binding matters here.
class SkeletonGraphic : public Graphic {};

// The material set on a graphic, or null when it uses its default.
Material* GraphicMaterial(const Graphic& graphic);
std::shared_ptr<Material> GraphicMaterialShared(const Graphic& graphic);
// Sets (or with null clears) a graphic's material.
void SetGraphicMaterial(Graphic& graphic, std::shared_ptr<Material> material);

// Scene-file entries: "MeshRenderer" and "SkinnedMeshRenderer" ("materials":
// an array of material descriptions, see Material.h), "CanvasRenderer"
// ("material": one description) and "SkeletonGraphic" ("color").
void registerMaterialComponents(ComponentRegistry& registry);

}  // namespace engine
