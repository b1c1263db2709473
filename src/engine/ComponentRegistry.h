// Component types by name, for scene and template files: how to add one to
// an object and how to read each of its fields from JSON.
//
//   ComponentRegistry::instance().add<Text>("Text")
//       .field("text", &Text::text)
//       .field("fontSize", &Text::fontSize);
//
// Field readers accept: bool, int, float, double, string, Vector2/Vector3
// ([x, y(, z)]), Color ([r, g, b(, a)]), enums by name or number
// (enumField), or anything else through custom(). A registry entry has no
// state of its own beyond its readers; register from a setup function, not
// from a static initialiser (static-library objects nobody references are
// dropped by the linker).
//
// Includes nlohmann/json: include it only where components are registered
// or files are read.
#pragma once

#include <functional>
#include <map>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/Math.h"

namespace engine {

using Json = nlohmann::json;

// Each returns false with a reason ("expected a number") when the value does not fit.
bool readValue(const Json& j, bool& out, std::string& why);
bool readValue(const Json& j, int& out, std::string& why);
bool readValue(const Json& j, float& out, std::string& why);
bool readValue(const Json& j, double& out, std::string& why);
bool readValue(const Json& j, std::string& out, std::string& why);
bool readValue(const Json& j, Vector2& out, std::string& why);
bool readValue(const Json& j, Vector3& out, std::string& why);
bool readValue(const Json& j, Color& out, std::string& why);
// [x, y, width, height]; `out` keeps its value when the array does not fit.
bool readValue(const Json& j, Rect& out, std::string& why);

template <class E>
bool readEnum(const Json& j, E& out, const std::vector<std::pair<std::string, E>>& names, std::string& why) {
  if (j.is_string()) {
    for (auto& [name, value] : names)
      if (j.get<std::string>() == name) {
        out = value;
        return true;
      }
  } else if (j.is_number_integer()) {
    for (auto& [name, value] : names)
      if (static_cast<int>(value) == j.get<int>()) {
        out = value;
        return true;
      }
  }
  why = "expected one of";
  for (auto& n : names) why += " \"" + n.first + "\"";
  return false;
}

using FieldReader = std::function<bool(Component&, const Json&, std::string& why)>;

struct ComponentType {
  std::string name;
  std::function<Component*(GameObject&)> add;
  std::map<std::string, FieldReader> fields;
};

template <class T>
class ComponentFields {
 public:
  explicit ComponentFields(ComponentType& type) : type_(type) {}

  // `member` may belong to a base class of T.
  template <class M, class C>
    requires std::is_base_of_v<C, T>
  ComponentFields& field(const std::string& name, M C::*member) {
    type_.fields[name] = [member](Component& c, const Json& j, std::string& why) {
      return readValue(j, static_cast<T&>(c).*member, why);
    };
    return *this;
  }

  template <class E, class C>
    requires std::is_base_of_v<C, T>
  ComponentFields& enumField(const std::string& name, E C::*member, std::vector<std::pair<std::string, E>> names) {
    type_.fields[name] = [member, names = std::move(names)](Component& c, const Json& j, std::string& why) {
      return readEnum(j, static_cast<T&>(c).*member, names, why);
    };
    return *this;
  }

  ComponentFields& custom(const std::string& name, std::function<bool(T&, const Json&, std::string&)> reader) {
    type_.fields[name] = [reader = std::move(reader)](Component& c, const Json& j, std::string& why) {
      return reader(static_cast<T&>(c), j, why);
    };
    return *this;
  }

 private:
  ComponentType& type_;
};

class ComponentRegistry {
 public:
  // With the built-in components registered.
  static ComponentRegistry& instance();

  // Registers (or replaces) the type `name`; chain .field(...) calls on the result.
  template <class T>
  ComponentFields<T> add(const std::string& name) {
    ComponentType& type = types_[name];
    type = ComponentType{};
    type.name = name;
    type.add = [](GameObject& g) -> Component* { return g.AddComponent<T>(); };
    return ComponentFields<T>(type);
  }

  const ComponentType* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  ComponentRegistry() = default;
  std::map<std::string, ComponentType> types_;
};

class Renderer;
// A renderer's "materials": an array of material descriptions (Material.h).
bool readRendererMaterials(Renderer& renderer, const Json& j, std::string& why);

// Camera, Canvas, CanvasScaler, Text, Image, RawImage, CanvasGroup, Mask,
// RectMask2D, Shadow, Outline, AudioSource, Animator, the controls
// (UIRegistry.h), the material holders (MaterialRenderer.h) and the effects
// (particle systems, line renderers, sprite-sheet animators).
void registerBuiltinComponents(ComponentRegistry& registry);

}  // namespace engine
