// The asset classes scripts receive from loads (text assets, sprites,
// textures, audio clips, fonts, materials, shaders, the bundle manifest and
// bundles themselves), and the material and shader helpers of `Util`.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/AssetUtil.h"
#include "assets/BundleObjects.h"
#include "engine/Audio.h"
#include "engine/BundleManifest.h"
#include "engine/Material.h"
#include "engine/Shader.h"
#include "engine/Texture.h"
#include "engine/UIComponents.h"
#include "engine/UISprite.h"
#include "lua/bind/Class.h"

namespace lua {

// Binds each C++ type under the name scripts see, which can differ from the C++ name:
// engine::Texture becomes Texture2D and ObjectBundle becomes AssetBundle. BundleObject is
// registered ahead of the asset classes that name it as their base.
void RegisterAssetClasses(State& state) {
  using assets::BundleObject;
  using engine::Material;
  using engine::Shader;

  // The dimensions are bound as read-only; the name is bound as a plain field.
  Class<engine::Texture>(state, "Texture2D")
      .readonly("width", &engine::Texture::width)
      .readonly("height", &engine::Texture::height)
      .field("name", &engine::Texture::name);

  // The texture is given a getter and no setter, unlike name and pivot, which are bound directly
  // as fields.
  Class<engine::Sprite>(state, "Sprite")
      .field("name", &engine::Sprite::name)
      .field("pivot", &engine::Sprite::pivot)
      .property("texture", [](engine::Sprite& s) { return s.texture; });

  // Common base of the loaded asset wrappers below. They declare it as their base instead of
  // binding name and bytes again.
  Class<BundleObject>(state, "BundleObject")
      .base<engine::Object>()
      .property("name", [](BundleObject& o) { return o.name(); })
      .property("bytes", [](BundleObject& o) { return o.bytes(); });

  // The text is copied into a std::string, so the value handed over does not depend on the asset's
  // own storage.
  Class<assets::TextAsset>(state, "TextAsset")
      .base<BundleObject>()
      .property("text", [](assets::TextAsset& t) { return std::string(t.text()); });

  // The sprite can be null. Reading texture then gives null instead of dereferencing it, so a
  // script can ask for the texture without checking the sprite first.
  Class<assets::SpriteAsset>(state, "SpriteAsset")
      .base<BundleObject>()
      .property("sprite", [](assets::SpriteAsset& s) { return s.sprite; })
      .property("texture", [](assets::SpriteAsset& s) { return s.sprite ? s.sprite->texture : nullptr; });

  // Without a texture the width and height read as 0, so a script that divides by them has to
  // check first.
  Class<assets::TextureAsset>(state, "TextureAsset")
      .base<BundleObject>()
      .property("texture", [](assets::TextureAsset& t) { return t.texture; })
      .property("width", [](assets::TextureAsset& t) { return t.texture ? t.texture->width : 0; })
      .property("height", [](assets::TextureAsset& t) { return t.texture ? t.texture->height : 0; });

  // Hands out the raw pointer held by the asset's smart pointer. That pointer carries no ownership
  // itself; the asset's member does.
  Class<assets::AudioClipAsset>(state, "AudioClipAsset")
      .base<BundleObject>()
      .property("clip", [](assets::AudioClipAsset& a) { return a.clip.get(); });
  // Adds no members of its own; what it offers comes through BundleObject.
  Class<assets::FontAsset>(state, "FontAsset").base<BundleObject>();

  // The lambdas fix the argument of both dependency queries as a std::string path.
  Class<engine::AssetBundleManifest>(state, "AssetBundleManifest")
      .method("GetAllAssetBundles", &engine::AssetBundleManifest::GetAllAssetBundles)
      .method("GetDirectDependencies",
              [](engine::AssetBundleManifest& m, const std::string& path) { return m.GetDirectDependencies(path); })
      .method("GetAllDependencies",
              [](engine::AssetBundleManifest& m, const std::string& path) { return m.GetAllDependencies(path); });

  Class<assets::ManifestAsset>(state, "ManifestAsset")
      .base<BundleObject>()
      .property("manifest", [](assets::ManifestAsset& m) {
        // The asset holds the manifest as a pointer to const, while the bindings of
        // AssetBundleManifest take a non-const reference, hence the cast. The result shares
        // ownership with the asset's pointer, so the manifest stays alive while either exists, and
        // a null manifest stays null.
        return std::const_pointer_cast<engine::AssetBundleManifest>(m.manifest);
      });

  // Declares no base, so unlike the assets loaded from it a bundle has no bytes property; its name
  // is bound separately here.
  Class<assets::ObjectBundle>(state, "AssetBundle")
      .property("name", [](assets::ObjectBundle& b) { return b.name(); })
      .property("isUnloaded", &assets::ObjectBundle::isUnloaded)
      .method("GetAllAssetNames", &assets::ObjectBundle::GetAllAssetNames)
      .method("LoadAsset", [](assets::ObjectBundle& b, const std::string& name) {
        // Scripts pass only a name. The requested type is fixed to Template here, so a script
        // cannot choose another one through this method.
        return b.LoadAsset(name, assets::AssetType::Template);
      })
      .method("Unload", &assets::ObjectBundle::Unload);

  // The application's shaders are kept by the table, so handing out the
  // object itself is safe while it is registered.
  Class<Shader>(state, "Shader")
      .base<engine::Object>()
      .property("name", [](Shader& s) { return s.name(); })
      .method("HasProperty", [](Shader& s, const std::string& name) { return s.HasProperty(name); })
      .method("Find", [](const std::string& name) { return Shader::Find(name).get(); });

  // The color property reads and writes through the material's color accessors, while SetColor and
  // GetColor take the name of a shader property. The shader itself has only a getter here, which
  // returns a raw pointer from the material's shader handle.
  Class<Material>(state, "Material")
      .base<engine::Object>()
      .field("name", &Material::name)
      .property("shader", [](Material& m) { return m.shader().get(); })
      .property("color", &Material::color, &Material::setColor)
      .method("HasProperty", [](Material& m, const std::string& p) { return m.HasProperty(p); })
      .method("SetColor", [](Material& m, const std::string& p, engine::Color c) { m.SetColor(p, c); })
      .method("GetColor", [](Material& m, const std::string& p) { return m.GetColor(p); })
      .method("SetFloat", [](Material& m, const std::string& p, float v) { m.SetFloat(p, v); })
      .method("GetFloat", [](Material& m, const std::string& p) { return m.GetFloat(p); });

  // The material and shader helpers, as members of Util.
  Class<StaticClass<"Util">>(state, "Util")
      .method("RefreshShader", &AssetUtil::RefreshShader)
      .method("ReplaceShader", &AssetUtil::ReplaceShader)
      .method("RefreshModelShader", &AssetUtil::RefreshModelShader)
      .method("SetModelColor", &AssetUtil::SetModelColor)
      .method("SetGreyFilterForChildren", &AssetUtil::SetGreyFilterForChildren)
      .method("SetGreyFilterForImage", &AssetUtil::SetGreyFilterForImage)
      .method("SetImageGlow", &AssetUtil::SetImageGlow)
      .method("GetEncryptAbBytes", &AssetUtil::GetEncryptAbBytes);
}

}  // namespace lua
