// Renderers, canvas renderers and their scene-file entries.
#include "engine/MaterialRenderer.h"

#include "engine/ComponentRegistry.h"

namespace engine {

// The copy points at the same Material objects as the other renderer. ownMaterials_ is left out on
// purpose of this list's effect: the flag is not carried over, because those objects are not the
// copy's own.
Renderer::Renderer(const Renderer& other)
    : Component(other),
      sharedMaterials(other.sharedMaterials),
      sortingOrder(other.sortingOrder),
      sortingLayerName(other.sortingLayerName) {}

// Replaces the first slot only; further slots keep their materials.
void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
  if (sharedMaterials.empty()) sharedMaterials.push_back(std::move(material));
  else sharedMaterials.front() = std::move(material);
}

const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  if (!ownMaterials_) {
    // The first call swaps each material for a private copy, so changes made through it do not
    // reach other renderers; later calls return the same list. Null slots stay null, which keeps
    // the indices: {A, null, B} becomes {copy of A, null, copy of B}.
    for (auto& m : sharedMaterials)
      if (m) m = std::make_shared<Material>(*m);
    ownMaterials_ = true;
  }
  return sharedMaterials;
}

Material* Renderer::material() {
  // Going through materials() means that even just reading the first material makes the private
  // copies.
  auto& list = materials();
  return list.empty() ? nullptr : list.front().get();
}

// The pointer is borrowed from the CanvasRenderer and lasts only while something holds that
// material; GraphicMaterialShared returns a share in it instead.
Material* GraphicMaterial(const Graphic& graphic) {
  auto* holder = graphic.gameObject().GetComponent<CanvasRenderer>();
  return holder ? holder->material.get() : nullptr;
}

std::shared_ptr<Material> GraphicMaterialShared(const Graphic& graphic) {
  auto* holder = graphic.gameObject().GetComponent<CanvasRenderer>();
  return holder ? holder->material : nullptr;
}

void SetGraphicMaterial(Graphic& graphic, std::shared_ptr<Material> material) {
  auto* holder = graphic.gameObject().GetComponent<CanvasRenderer>();
  if (!holder) {
    // With no CanvasRenderer there is nothing to clear, so setting null does not add one.
    if (!material) return;
    holder = graphic.gameObject().AddComponent<CanvasRenderer>();
    if (!holder) return;
  }
  holder->material = std::move(material);
}

namespace {

// JSON null is a valid, empty material and succeeds; a null from FromJson is a failure, with its
// message passed on in `why`.
bool readMaterial(const Json& j, std::shared_ptr<Material>& out, std::string& why) {
  if (j.is_null()) {
    out = nullptr;
    return true;
  }
  std::string error;
  // FromJson takes text, so the parsed value is written out again. With no resolver given, each
  // material gets a new shader object.
  out = Material::FromJson(j.dump(), {}, &error);
  if (!out) why = error;
  return out != nullptr;
}

}  // namespace

bool readRendererMaterials(Renderer& renderer, const Json& j, std::string& why) {
  if (!j.is_array()) {
    why = "expected an array of materials";
    return false;
  }
  // Filled completely before it replaces the renderer's list, so one bad item leaves the old
  // materials in place. Null items keep their slot.
  std::vector<std::shared_ptr<Material>> list;
  for (const auto& item : j) {
    std::shared_ptr<Material> m;
    if (!readMaterial(item, m, why)) return false;
    list.push_back(std::move(m));
  }
  renderer.sharedMaterials = std::move(list);
  return true;
}

namespace {
// Gives the registry a reader for the concrete renderer type, while the work is done once on the
// base class.
template <class R>
bool readMaterials(R& renderer, const Json& j, std::string& why) {
  return readRendererMaterials(renderer, j, why);
}
}  // namespace

void registerMaterialComponents(ComponentRegistry& registry) {
  registry.add<MeshRenderer>("MeshRenderer").custom("materials", readMaterials<MeshRenderer>);
  registry.add<SkinnedMeshRenderer>("SkinnedMeshRenderer").custom("materials", readMaterials<SkinnedMeshRenderer>);
  registry.add<CanvasRenderer>("CanvasRenderer").custom("material", [](CanvasRenderer& c, const Json& j, std::string& why) {
    return readMaterial(j, c.material, why);
  });
  registry.add<SkeletonGraphic>("SkeletonGraphic").field("color", &SkeletonGraphic::color);
}

}  // namespace engine
