// Shader re-binding, image materials, model tints, descrambled reads.
#include "assets/AssetUtil.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "assets/LoadManager.h"
#include "engine/GameObject.h"
#include "engine/Material.h"
#include "engine/MaterialRenderer.h"
#include "engine/Shader.h"
#include "engine/StateReset.h"
#include "engine/UIComponents.h"
#include "core/HostLog.h"

namespace {

// Re-binds shaders, swaps image materials, tints skinned models and reads a scrambled bundle file
// into memory. Re-binding looks up each material's shader again by name and leaves the material as
// it is when the lookup finds nothing. The grey and default materials sit in function-local
// statics, built on first use and then shared by their users, while the glow path builds a new
// material per call. A reset hook at the end of the file drops the two shared ones.
std::shared_ptr<engine::Material>& grayMat() {
  static std::shared_ptr<engine::Material> m;
  return m;
}
std::shared_ptr<engine::Material>& defaultMat() {
  static std::shared_ptr<engine::Material> m;
  return m;
}

std::shared_ptr<engine::Material> materialFor(const char* shaderName) {
  auto shader = engine::Shader::Find(shaderName);
  // A shader that cannot be found by name is created under that name, so the material does not
  // start with the null result of the lookup.
  if (!shader) shader = engine::Shader::Create(shaderName);
  auto material = std::make_shared<engine::Material>(std::move(shader));
  material->name = shaderName;
  return material;
}

template <class G>
void rebindGraphics(engine::GameObject& object) {
  for (G* graphic : object.GetComponentsInChildren<G>(false))
    if (engine::Material* m = engine::GraphicMaterial(*graphic)) AssetUtil::ReplaceShader(m);
}

}  // namespace

std::shared_ptr<engine::Material> AssetUtil::GrayMat() {
  if (!grayMat()) grayMat() = materialFor("Velmor/Image");
  return grayMat();
}

std::shared_ptr<engine::Material> AssetUtil::DefaultMat() {
  if (!defaultMat()) defaultMat() = materialFor("UI/Default");
  return defaultMat();
}

void AssetUtil::ReplaceShader(engine::Material* material) {
  if (!material || !material->shader()) return;
  // The lookup result is tested first, so an unknown name keeps the current shader instead of
  // clearing it.
  if (auto shader = engine::Shader::Find(material->shader()->name())) material->setShader(std::move(shader));
}

void AssetUtil::RefreshShader(engine::GameObject* object) {
  if (!object) return;
  // Re-binding is the same for every user of a material: the shared lists serve.
  for (engine::Renderer* renderer : object->GetComponentsInChildren<engine::Renderer>(false))
    for (const auto& m : renderer->sharedMaterials)
      if (m) ReplaceShader(m.get());
  rebindGraphics<engine::Image>(*object);
  rebindGraphics<engine::SkeletonGraphic>(*object);
}

void AssetUtil::RefreshModelShader(engine::GameObject* object) {
  if (!object) return;
  for (engine::SkinnedMeshRenderer* renderer : object->GetComponentsInChildren<engine::SkinnedMeshRenderer>(false)) {
    for (const auto& m : renderer->materials()) {
      if (!m) continue;
      // A material without a shader skips the lookup but still has its colour reset below.
      if (m->shader()) {
        if (auto shader = engine::Shader::Find(m->shader()->name())) m->setShader(std::move(shader));
        else HostLog::LogOnScreen("没有找到shader:" + m->shader()->name());
      }
      // SetModelColor writes the same property, so a refresh also discards an earlier tint.
      m->SetColor("_Color", engine::Color::white());
    }
  }
}

void AssetUtil::SetModelColor(engine::GameObject* object, float r, float g, float b, float a) {
  if (!object) return;
  for (engine::SkinnedMeshRenderer* renderer : object->GetComponentsInChildren<engine::SkinnedMeshRenderer>(false))
    for (const auto& m : renderer->materials())
      if (m) m->SetColor("_Color", engine::Color(r, g, b, a));
}

void AssetUtil::SetGreyFilterForImage(engine::Image* image, bool isGrey) {
  if (!image) return;
  // Switching grey off hands over a null material, not DefaultMat. Greyed images share one
  // GrayMat, so changing a property on it affects them all.
  engine::SetGraphicMaterial(*image, isGrey ? GrayMat() : nullptr);
}

void AssetUtil::SetGreyFilterForChildren(engine::GameObject* object, bool isGrey) {
  if (!object) return;
  for (engine::Image* image : object->GetComponentsInChildren<engine::Image>(true)) SetGreyFilterForImage(image, isGrey);
  // GetComponent may give null when the object has no image; SetGreyFilterForImage ignores that.
  SetGreyFilterForImage(object->GetComponent<engine::Image>(), isGrey);
}

void AssetUtil::SetImageGlow(engine::Image* image, bool glow, float quality) {
  if (!image) return;
  if (glow) {
    // A material of its own lets each image keep a separate "_Glow". A quality of 5 is stored as
    // 3, -1 as 0, and 1.5 unchanged.
    auto material = materialFor("Velmor/ImageGlow");
    material->SetFloat("_Glow", std::clamp(quality, 0.0f, 3.0f));
    engine::SetGraphicMaterial(*image, std::move(material));
  } else {
    engine::SetGraphicMaterial(*image, materialFor("UI/Default"));
  }
}

std::optional<std::vector<uint8_t>> AssetUtil::GetEncryptAbBytes(const std::string& path) {
  if (!path.ends_with(".varn3d")) {
    HostLog::LogError("file is not assetbundle." + path);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    HostLog::LogError("GetEncryptAbBytes: cannot read " + path);
    return std::nullopt;
  }
  // Stream-buffer iterators copy raw bytes without skipping whitespace, which formatted reads
  // would drop from binary data. An empty file gives an empty vector, not nullopt.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    HostLog::LogError("GetEncryptAbBytes: cannot read " + path);
    return std::nullopt;
  }
  // Forced, so the XOR does not depend on AppConst::IsEncryptAb or on running outside the editor.
  LoadUnit::DoSthCrazy(bytes, true);
  return bytes;
}

void AssetUtil::reset() {
  // Only the cache's reference goes; callers holding the pointer keep their material, and the next
  // GrayMat call builds a new one.
  grayMat().reset();
  defaultMat().reset();
}

const engine::StateReset assetUtilReset(&AssetUtil::reset);
