// Materials and the reader of material descriptions.
#include "engine/Material.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using json = nlohmann::json;

// Takes three or four numbers; alpha stays 1 when left out, so [1, 0, 0] becomes (1, 0, 0, 1).
// `out` is written only on success.
bool readColor(const json& j, Color& out) {
  if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
  float v[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    v[i] = j[i].get<float>();
  }
  out = Color(v[0], v[1], v[2], v[3]);
  return true;
}

// Returns null so that the reader can report and leave in one statement; the caller may pass no
// error string.
std::shared_ptr<Material> fail(std::string* error, std::string why) {
  if (error) *error = "material: " + why;
  return nullptr;
}

}  // namespace

Material::Material(std::shared_ptr<Shader> shader) : shader_(std::move(shader)) {}

// The value maps are copied, so setting a property on the copy leaves the original alone, while
// the shader and the texture objects stay shared. The enable_shared_from_this base starts fresh,
// since the copy gets an owner of its own. A member added to the class must be added to this list
// too, or copies will lose its value.
Material::Material(const Material& other)
    : Object(other),
      std::enable_shared_from_this<Material>(),
      name(other.name),
      shader_(other.shader_),
      colors_(other.colors_),
      floats_(other.floats_),
      textures_(other.textures_),
      vectors_(other.vectors_),
      offsets_(other.offsets_),
      scales_(other.scales_) {}

bool Material::HasProperty(std::string_view property) const {
  if (shader_ && shader_->HasProperty(property)) return true;
  // Having an entry is what counts: a texture set to null still makes the property present.
  // Texture offsets and scales are not looked at.
  return colors_.count(property) || floats_.count(property) || textures_.count(property) || vectors_.count(property);
}

void Material::SetVector(std::string_view property, Vector4 value) {
  // Assigning through find() first: a property set every frame allocates no key.
  if (auto it = vectors_.find(property); it != vectors_.end()) it->second = value;
  else vectors_.emplace(std::string(property), value);
}

Material::Vector4 Material::GetVector(std::string_view property) const {
  // The maps compare with std::less<>, so a string_view is looked up without building a string.
  auto it = vectors_.find(property);
  return it == vectors_.end() ? Vector4{0, 0, 0, 0} : it->second;
}

void Material::SetTextureOffset(std::string_view property, Vector2 offset) {
  if (auto it = offsets_.find(property); it != offsets_.end()) it->second = offset;
  else offsets_.emplace(std::string(property), offset);
}

Vector2 Material::GetTextureOffset(std::string_view property) const {
  auto it = offsets_.find(property);
  return it == offsets_.end() ? Vector2{0, 0} : it->second;
}

void Material::SetTextureScale(std::string_view property, Vector2 scale) {
  if (auto it = scales_.find(property); it != scales_.end()) it->second = scale;
  else scales_.emplace(std::string(property), scale);
}

Vector2 Material::GetTextureScale(std::string_view property) const {
  auto it = scales_.find(property);
  // The unset scale is 1, not 0, so the texture is sampled at its normal size.
  return it == scales_.end() ? Vector2{1, 1} : it->second;
}

void Material::SetColor(std::string_view property, Color value) {
  if (auto it = colors_.find(property); it != colors_.end()) it->second = value;
  else colors_.emplace(std::string(property), value);
}

Color Material::GetColor(std::string_view property) const {
  // The material's own value wins, then the shader's default, and that only if the shader declares
  // the property as a colour. A name declared as a float therefore reads as clear here.
  if (auto it = colors_.find(property); it != colors_.end()) return it->second;
  if (shader_)
    if (auto* p = shader_->FindProperty(property); p && p->type == ShaderPropertyType::Color) return p->defaultColor;
  return Color::clear();
}

void Material::SetFloat(std::string_view property, float value) {
  if (auto it = floats_.find(property); it != floats_.end()) it->second = value;
  else floats_.emplace(std::string(property), value);
}

float Material::GetFloat(std::string_view property) const {
  if (auto it = floats_.find(property); it != floats_.end()) return it->second;
  // As for colours, a default is taken only from a property of the matching type.
  if (shader_)
    if (auto* p = shader_->FindProperty(property); p && p->type == ShaderPropertyType::Float) return p->defaultFloat;
  return 0;
}

void Material::SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
  // Null is stored like any other texture; it does not remove the entry.
  textures_[std::string(property)] = std::move(texture);
}

// There is no fallback to the shader here: an unset texture is null even when the shader declares
// the property.
std::shared_ptr<Texture> Material::GetTexture(std::string_view property) const {
  auto it = textures_.find(property);
  return it == textures_.end() ? nullptr : it->second;
}

// The first problem found ends the read with null, and the partly filled material is dropped with
// its pointer, so a caller never sees half a description.
std::shared_ptr<Material> Material::FromJson(std::string_view text, const ShaderResolver& resolve, std::string* error) {
  // The last argument turns exceptions off; bad text gives a discarded value instead, tested on
  // the next line.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return fail(error, "not valid JSON");
  if (!doc.is_object()) return fail(error, "expected a JSON object");
  // Unknown keys are refused before anything is built, so a misspelling such as "colour" is
  // reported rather than silently ignored.
  for (auto& [key, value] : doc.items()) {
    if (key != "shader" && key != "color" && key != "colors" && key != "floats" && key != "textures" && key != "name")
      return fail(error, "unknown key \"" + key + "\"");
  }
  auto shaderName = doc.find("shader");
  if (shaderName == doc.end() || !shaderName->is_string() || shaderName->get<std::string>().empty())
    return fail(error, "\"shader\" must name a shader");
  const std::string name = shaderName->get<std::string>();
  // An empty resolver must not be called, as std::function would throw. A resolver that returns
  // null ends in the same fallback: a new shader of that name.
  std::shared_ptr<Shader> shader = resolve ? resolve(name) : nullptr;
  if (!shader) shader = Shader::Create(name);
  auto material = std::make_shared<Material>(std::move(shader));
  if (auto it = doc.find("name"); it != doc.end()) {
    if (!it->is_string()) return fail(error, "\"name\" must be text");
    material->name = it->get<std::string>();
  }
  // Applied before "colors", so a "_Color" entry there replaces this value.
  if (auto it = doc.find("color"); it != doc.end()) {
    Color c;
    if (!readColor(*it, c)) return fail(error, "\"color\" must be [r, g, b(, a)]");
    material->setColor(c);
  }
  if (auto it = doc.find("colors"); it != doc.end()) {
    if (!it->is_object()) return fail(error, "\"colors\" must be an object");
    for (auto& [prop, value] : it->items()) {
      Color c;
      if (!readColor(value, c)) return fail(error, "colour " + prop + " must be [r, g, b(, a)]");
      material->SetColor(prop, c);
    }
  }
  if (auto it = doc.find("floats"); it != doc.end()) {
    if (!it->is_object()) return fail(error, "\"floats\" must be an object");
    for (auto& [prop, value] : it->items()) {
      if (!value.is_number()) return fail(error, "float " + prop + " must be a number");
      // Whole numbers are accepted as well: 2 is stored as 2.0.
      material->SetFloat(prop, value.get<float>());
    }
  }
  if (auto it = doc.find("textures"); it != doc.end()) {
    if (!it->is_object()) return fail(error, "\"textures\" must be an object");
    for (auto& [prop, value] : it->items()) {
      if (!value.is_string()) return fail(error, "texture " + prop + " must be a name");
      // Each entry makes a new Texture that is given only a name, so two materials naming "bg"
      // hold two separate objects.
      auto texture = std::make_shared<Texture>();
      texture->name = value.get<std::string>();
      material->SetTexture(prop, std::move(texture));
    }
  }
  return material;
}

}  // namespace engine
