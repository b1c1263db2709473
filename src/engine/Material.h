// Materials: a shader and the values of its properties (colours, floats,
// textures). A property that was never set reads as the shader's default;
// one the shader does not declare reads as clear / 0 / null, and setting it
// keeps the value anyway (a later shader may declare it).
//
// Material description (the *.mat.json assets of a bundle), every key but
// "shader" optional:
//   {"shader": "UI/Default", "color": [1, 1, 1, 1],
//    "colors": {"_TintColor": [1, 0, 0, 1]}, "floats": {"_Glow": 2},
//    "textures": {"_MainTex": "bg"}}
// "color" is "_Color". Textures are kept by name (no pixels here).
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Shader.h"
#include "engine/Texture.h"

namespace engine {

// Materials are held by shared pointers (bundles, renderers, the host's
// caches); shared_from_this finds the owner of one a script hands back.
class Material final : public Object, public std::enable_shared_from_this<Material> {
 public:
  explicit Material(std::shared_ptr<Shader> shader);
  // A new material with the other's shader and values (and name).
  Material(const Material& other);
  Material& operator=(const Material&) = delete;

  // The shader a description names, resolved by the reader's caller.
  using ShaderResolver = std::function<std::shared_ptr<Shader>(const std::string& name)>;
  // Reads a description; null and `error` for bad JSON or a value of the
  // wrong kind. Without a resolver the shader is a new object of that name,
  // outside the application's table (as a bundle's own copy would be).
  static std::shared_ptr<Material> FromJson(std::string_view text, const ShaderResolver& resolve = {},
                                            std::string* error = nullptr);

  std::string name;

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void setShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }

  // Declared by the shader, or given a value on this material.
  bool HasProperty(std::string_view property) const;

  void SetColor(std::string_view property, Color value);
  Color GetColor(std::string_view property) const;
  void SetFloat(std::string_view property, float value);
  float GetFloat(std::string_view property) const;
  void SetTexture(std::string_view property, std::shared_ptr<Texture> texture);
  std::shared_ptr<Texture> GetTexture(std::string_view property) const;

  // Four floats ("_DistortCenter" = (x, y, 0, 0)); unset reads as zeros.
  using Vector4 = std::array<float, 4>;
  void SetVector(std::string_view property, Vector4 value);
  Vector4 GetVector(std::string_view property) const;
  // Where a texture is sampled: offset (0, 0) and scale (1, 1) until set.
  void SetTextureOffset(std::string_view property, Vector2 offset);
  Vector2 GetTextureOffset(std::string_view property) const;
  void SetTextureScale(std::string_view property, Vector2 scale);
  Vector2 GetTextureScale(std::string_view property) const;

  // "_Color".
  Color color() const { return GetColor("_Color"); }
  void setColor(Color value) { SetColor("_Color", value); }

 private:
  std::shared_ptr<Shader> shader_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, Vector2, std::less<>> offsets_;
  std::map<std::string, Vector2, std::less<>> scales_;
};

}  // namespace engine
