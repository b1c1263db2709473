// Shaders as the headless engine keeps them: a name and the properties a
// material of that shader has (colours, floats, textures) with their
// defaults. Nothing is compiled or drawn.
//
// The application's shaders form one table, which Shader::Find searches:
// the built-in ones ("UI/Default", "Velmor/Image", "Velmor/ImageGlow",
// "Standard") and whatever Register adds. A shader that arrives inside a
// bundle is a separate object carrying the same name; it joins the table
// only when registered, which is why objects from bundles re-bind their
// materials to Shader::Find(name).
//
// Shader source (the *.shader assets of a bundle):
//   Shader "Velmor/ImageGlow" {
//     Properties {
//       _Color ("Tint", Color) = (1,1,1,1)
//       _Glow ("Glow", Range(0, 3)) = 0
//       _MainTex ("Texture", 2D) = "white" {}
//     }
//     ...anything else is ignored...
//   }
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

enum class ShaderPropertyType { Color, Float, Texture };

struct ShaderProperty {
  std::string name;  // "_Color"
  ShaderPropertyType type = ShaderPropertyType::Float;
  Color defaultColor = Color::white();
  float defaultFloat = 0;
  std::string defaultTexture;  // "white", "black", ...
};

class Shader final : public Object {
 public:
  // A shader object of its own; not in the application's table.
  static std::shared_ptr<Shader> Create(std::string name, std::vector<ShaderProperty> properties = {});
  // Reads shader source (above); null and `error` when it names no shader
  // or its property block does not parse.
  static std::shared_ptr<Shader> FromSource(std::string_view source, std::string* error = nullptr);

  // The application's shader of that name, or null.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Adds to the application's table, replacing a shader of the same name.
  static void Register(std::shared_ptr<Shader> shader);
  // The table back to the built-in shaders; for tests.
  static void ResetRegistry();

  const std::string& name() const { return name_; }
  const std::vector<ShaderProperty>& properties() const { return properties_; }
  const ShaderProperty* FindProperty(std::string_view name) const;
  bool HasProperty(std::string_view name) const { return FindProperty(name) != nullptr; }

  explicit Shader(std::string name, std::vector<ShaderProperty> properties);

  // Whether the device runs it (a shader for a feature the device lacks is
  // not); every shader here is, unless a test or profile says otherwise.
  bool isSupported = true;

 private:
  std::string name_;
  std::vector<ShaderProperty> properties_;
};

}  // namespace engine
