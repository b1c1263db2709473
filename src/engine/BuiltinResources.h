// The engine's built-in resources: object templates that ship with the
// engine rather than in a bundle. Today one: "Reporter", the log viewer.
#pragma once

#include <string>

namespace engine {

class GameObject;

class BuiltinResources {
 public:
  // The template of that name (made on first use, kept outside the scene);
  // null for a name the engine does not ship.
  static const GameObject* Load(const std::string& name);
};

}  // namespace engine
